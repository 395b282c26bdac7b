// Runs the `ferrovex` tool in a lab test and keeps what it printed on each stream apart.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace fvx::lab {

struct CliRun {
    int status = -1;  // exit status, -1 when the tool did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
    std::string both() const { return "stdout:\n" + out + "\nstderr:\n" + err; }
    // Standard output as one JSON document; discarded (is_discarded()) when it is not one.
    nlohmann::json json() const { return nlohmann::json::parse(out, nullptr, false); }
};

// Runs a shell command; its standard output lands in `out`.
inline CliRun RunShell(const std::string& command) {
    CliRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            run.out.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// Runs `ferrovex ARGUMENTS` through the shell, behind an optional prefix (a change of user).
// ARGUMENTS may redirect, for example "scan 2>&1".
inline CliRun RunCli(const std::string& arguments, const std::string& prefix = "") {
    char errPath[] = "/tmp/ferrovex-cli-err-XXXXXX";
    const int errFile = mkstemp(errPath);
    if (errFile < 0)
        return {};
    close(errFile);
    const std::string command = "exec 2>" + std::string(errPath) + "; " + prefix +
                                std::string(FERROVEX_LAB_CLI) + " " + arguments + " </dev/null";
    CliRun run = RunShell(command);
    std::ifstream err(errPath, std::ios::binary);
    std::ostringstream text;
    text << err.rdbuf();
    run.err = text.str();
    std::remove(errPath);
    return run;
}

// Runs `ferrovex ARGUMENTS` on a terminal of its own (script(1) gives it one for standard
// input, output and error), typing `typed` into it; everything it wrote lands in `out`, with
// the terminal's line ends.
inline CliRun RunOnTerminal(const std::string& arguments, const std::string& typed = "",
                            const std::string& prefix = "") {
    const std::string command = "printf '" + typed + "' | " + prefix + "script -qfec '" +
                                std::string(FERROVEX_LAB_CLI) + " " + arguments +
                                "' /dev/null 2>&1";
    return RunShell(command);
}

}  // namespace fvx::lab
