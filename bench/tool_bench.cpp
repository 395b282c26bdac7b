// ferrovex_tool_bench RUNS 'COMMAND A' ['COMMAND B']: whole processes, timed from start to
// exit, A and B in turn (A B A B ...) after one warm-up run of each, so a change of the
// machine's load falls on both alike. Prints min / median / max of each and of A/B pair by
// pair. Each command is split at spaces and started without a shell; its output is discarded.
// bench/run-tool-bench runs it inside the labs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> Words(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Wall time of one run in ms; negative when it could not be started.
double Run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void Print(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("  %-6s %10.3f %10.3f %10.3f  %s\n", what, values.front(),
                values[values.size() / 2], values.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: ferrovex_tool_bench RUNS 'COMMAND A' ['COMMAND B']\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const auto a = Words(argv[2]);
    const auto b = argc >= 4 ? Words(argv[3]) : std::vector<std::string>{};
    if (Run(a) < 0 || (!b.empty() && Run(b) < 0)) {
        std::fprintf(stderr, "ferrovex_tool_bench: a command cannot be started\n");
        return 1;
    }
    std::vector<double> ta, tb, ratio;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(Run(a));
        if (!b.empty()) {
            tb.push_back(Run(b));
            ratio.push_back(ta.back() / tb.back());
        }
    }
    std::printf("%d runs; min / median / max\n", runs);
    Print("A", ta, ("ms  " + std::string(argv[2])).c_str());
    if (!b.empty()) {
        Print("B", tb, ("ms  " + std::string(argv[3])).c_str());
        Print("A/B", ratio, "pair by pair");
    }
    return 0;
}
