#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "cli/text.h"

namespace fvx::cli {
namespace {

bool json = false;
bool diagnosticsShown = false;
FILE* results = stdout;
// Whether the library's last diagnostic ended without a newline.
bool libraryLineOpen = false;
// The status line of long work, drawn by its own thread: the lock keeps it from running into
// another line.
std::mutex statusLock;
bool statusShown = false;

void WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// With statusLock held.
void ClearStatus() {
    if (statusShown)
        WriteAll("\r\033[K");
    statusShown = false;
}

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
    std::lock_guard guard(statusLock);
    ClearStatus();
    WriteAll(PrintableLines(std::string_view(bytes, size)));
    if (size > 0)
        libraryLineOpen = bytes[size - 1] != '\n';
    return static_cast<ssize_t>(size);
}

// With statusLock held: the status line and an open library line are ended, so that the
// next line starts at the left.
void EndLinesLocked() {
    ClearStatus();
    if (libraryLineOpen)
        WriteAll("\n");
    libraryLineOpen = false;
}

void EndLibraryLine() {
    std::fflush(stdout);  // the library's stream: what it holds is written first
    std::lock_guard guard(statusLock);
    EndLinesLocked();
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
bool Verbose() {
    return diagnosticsShown;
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
    std::fflush(stdout);
    std::lock_guard guard(statusLock);
    EndLinesLocked();
    WriteAll("ferrovex: " + message + "\n");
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

void ShowStatus(const std::string& text) {
    std::lock_guard guard(statusLock);
    EndLinesLocked();
    if (text.empty())
        return;
    WriteAll("ferrovex: " + PrintableText(text));
    statusShown = true;
}

void FinishOutput() {
    EndLibraryLine();
    std::fflush(results);
    std::fflush(stderr);
}

}  // namespace fvx::cli
