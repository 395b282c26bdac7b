#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "cli/text.h"

namespace fvx::cli {
namespace {

bool json = false;
bool diagnosticsShown = false;
FILE* results = stdout;
// Whether the library's last diagnostic ended without a newline.
bool libraryLineOpen = false;

// The library's lines may quote what a device or a file carries (an archive's entry names):
// they reach the terminal the way device texts do, line by line.
std::string PrintableLines(std::string_view bytes) {
    std::string text;
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
        text += PrintableText(bytes.substr(0, end)) + "\n";
        bytes.remove_prefix(end + 1);
    }
    return text + PrintableText(bytes);
}

ssize_t ForwardToStderr(void* /*cookie*/, const char* bytes, size_t size) {
    if (!diagnosticsShown)
        return static_cast<ssize_t>(size);
    const std::string shown = PrintableLines(std::string_view(bytes, size));
    size_t done = 0;
    while (done < shown.size()) {
        const ssize_t n = write(STDERR_FILENO, shown.data() + done, shown.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    if (size > 0)
        libraryLineOpen = bytes[size - 1] != '\n';
    return static_cast<ssize_t>(size);
}

void EndLibraryLine() {
    std::fflush(stdout);
    if (libraryLineOpen) {
        std::fputc('\n', stderr);
        libraryLineOpen = false;
    }
}

}  // namespace

// The library writes through the C stream `stdout`, which glibc lets a program replace: the
// library gets a stream that forwards to standard error, and the tool keeps the original
// stream for its results.
void RouteLibraryDiagnostics() {
    cookie_io_functions_t forward{};
    forward.write = ForwardToStderr;
    FILE* diagnostics = fopencookie(nullptr, "w", forward);
    if (diagnostics == nullptr)
        return;
    std::setvbuf(diagnostics, nullptr, _IOLBF, BUFSIZ);
    results = stdout;
    stdout = diagnostics;
}

void SetLibraryDiagnostics(bool shown) {
    diagnosticsShown = shown;
}

void SetJsonOutput(bool on) {
    json = on;
}
bool JsonOutput() {
    return json;
}
FILE* Results() {
    EndLibraryLine();
    return results;
}

void Say(const std::string& message) {
    EndLibraryLine();
    std::fprintf(stderr, "ferrovex: %s\n", message.c_str());
}

int Fail(ExitStatus status, const std::string& message, const nlohmann::json& extra) {
    Say(message);
    if (json) {
        nlohmann::json document = extra;
        document["error"] = message;
        document["exitStatus"] = static_cast<int>(status);
        PrintJson(document);
    }
    return status;
}

void PrintJson(const nlohmann::json& document) {
    // Device texts are made valid UTF-8 before they get here; replacing keeps a stray byte
    // from ending the tool all the same.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(Results(), "%s\n", text.c_str());
}

void FinishOutput() {
    EndLibraryLine();
    std::fflush(results);
    std::fflush(stderr);
}

}  // namespace fvx::cli
