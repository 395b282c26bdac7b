// The user-interface thread's heartbeat, shared by the Zentrivo benchmarks.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zentrivo_bench {

inline long long ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Measures the longest gap between the ticks of a 2 ms timer on the user-interface thread, and
// the most processor time the thread used between two ticks: the part of a stall that is the
// thread's own work, not the machine's other load keeping it from running.
// ZENTRIVO_BENCH_TRACE set: each gap over 8 ms is printed on standard error.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (now - last_ > 8 && qEnvironmentVariableIsSet("ZENTRIVO_BENCH_TRACE")) {
                std::fprintf(stderr, "stall %lld ms ending at %lld ms\n", now - last_, now);
            }
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            const long long cpu = ThreadCpuNs();
            longestBusyNs_ = std::max(longestBusyNs_, cpu - lastCpu_);
            lastCpu_ = cpu;
        });
    }
    void Start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        longestBusyNs_ = 0;
        lastCpu_ = ThreadCpuNs();
        timer_.start(2);
    }
    void Stop() { timer_.stop(); }
    bool active() const { return timer_.isActive(); }
    qint64 longestMs() const { return longest_; }
    double longestBusyCpuMs() const { return static_cast<double>(longestBusyNs_) / 1e6; }
    double elapsedMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    long long lastCpu_ = 0;
    long long longestBusyNs_ = 0;
};

}  // namespace zentrivo_bench
