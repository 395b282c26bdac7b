// How page workers share Ferrovex. The library's session state is process-wide and unguarded,
// so only the holder of the worker semaphore talks to it. Refresh requests that pile up while a
// refresh runs collapse into one through pendingRescans. Workers never touch widgets: they
// report through posted or sent messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "binding.h"

namespace zentrivo {

// A counting semaphore with a maximum whose waiters are served in the order they arrived:
// the rescan collapse relies on the last request to arrive being the last one served.
class CountingSemaphore {
public:
    CountingSemaphore(int initial, int maximum) : count_(initial), maximum_(maximum) {}

    void Acquire();
    // False when the count is at its maximum already (the release is refused).
    bool Release();
    int Waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
    const int maximum_;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};

// The process-wide worker semaphore ("statusRescanSem": count 1, maximum 1). The Status page
// creates it when it initialises; the first use creates it just the same.
CountingSemaphore& WorkerSemaphore();

// Rescan workers waiting for or holding the semaphore, minus one; -1 when there are none.
extern std::atomic<int> pendingRescans;

// Process-wide flags shared by the main window, its dialogs and the pages.
extern std::atomic<int> noDeviceNoticeOpen;
extern std::atomic<int> aboutOpen;
extern std::atomic<int> brcmLocal;

// Body of a rescan worker, run on the calling thread: wait for the semaphore, refresh only when
// no newer rescan request waits behind this one, bracketed by HandleLock/HandleRelease.
// Returns true when the refresh ran.
bool RunRescan(const EntryPoints& library, const std::function<void()>& refresh);

// Starts a detached worker thread; the thread is never waited for or cancelled.
void StartWorker(std::function<void()> work);
void StartRescanWorker(const EntryPoints& library, std::function<void()> refresh);

// Worker threads started by StartWorker that have not finished yet.
int LiveWorkers();
// Waits at most timeoutMs for every worker to finish; false when some are still running.
bool WaitForWorkers(int timeoutMs);

// Gives unused heap memory back to the system (the pages' 30 s working-set timer).
void TrimWorkingSet();

}  // namespace zentrivo
