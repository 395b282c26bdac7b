/*
 * Keeps one status line on standard error current from a thread of its own. The constructor starts
 * `run` only when standard error is a terminal and output is not JSON. `run` waits out `delay`,
 * then redraws `line()` each second until the destructor sets `stop_` under `mutex_` and wakes it.
 * `stage` swaps the text and bound under that same mutex, so the thread never reads them
 * half-changed.
 */
#include "cli/progress.h"

#include <unistd.h>

#include "cli/output.h"

namespace fvx::cli {

Progress::Progress(std::string what, int mostS, std::chrono::milliseconds delay)
    : what_(std::move(what)), mostS_(mostS) {
    if (isatty(STDERR_FILENO) != 0 && !JsonOutput())
        thread_ = std::thread([this, delay] { run(delay); });
}

Progress::~Progress() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ShowStatus("");
}

void Progress::stage(std::string what, int mostS) {
    std::lock_guard guard(mutex_);
    what_ = std::move(what);
    mostS_ = mostS;
    stageStart_ = std::chrono::steady_clock::now();
}

std::string Progress::line() const {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = duration_cast<seconds>(now - start_).count();
    std::string text = what_ + "... " + std::to_string(elapsed) + " s";
    if (mostS_ > 0) {
        const auto inStage = duration_cast<seconds>(now - stageStart_).count();
        // Clamped at zero: with `mostS_` 30 and 45 s already in the stage, the line reads "0 s
        // left", not -15.
        const auto left = mostS_ > inStage ? mostS_ - inStage : 0;
        text += ", at most " + std::to_string(left) + " s left";
    }
    return text;
}

void Progress::run(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // The predicate is true only if the destructor asked to stop during the delay, so work that
    // ends sooner shows nothing.
    if (wake_.wait_for(lock, delay, [this] { return stop_; }))
        return;
    do {
        ShowStatus(line());
    } while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; }));
}

}  // namespace fvx::cli
