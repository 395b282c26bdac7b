// Progress of long work on a terminal: one status line on standard error that says what runs
// and for how long, redrawn every second by a thread of its own. Shown only when standard
// error is a terminal and the output is not JSON; a script sees nothing of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace fvx::cli {

class Progress {
public:
    // `what` runs now and takes at most `mostS` seconds (0: no bound known); the line appears
    // after `delay` (nothing is shown for work that ends sooner).
    explicit Progress(std::string what, int mostS = 0,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~Progress();  // takes the line away
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The next stage: its own text and bound; the seconds count on from the start.
    void stage(std::string what, int mostS = 0);

private:
    void run(std::chrono::milliseconds delay);
    std::string line() const;  // with mutex_ held

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point stageStart_ = start_;
    std::string what_;
    int mostS_;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace fvx::cli
