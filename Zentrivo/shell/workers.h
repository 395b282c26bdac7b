// How page workers share Ferrovex. The library's session state is process-wide and unguarded,
// so only the holder of the worker semaphore talks to it. Refresh requests that pile up while a
// refresh runs collapse into one through the application's pendingRescans. Workers never touch
// widgets: they report through posted or sent messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app_state.h"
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

// A worker's turn at the library, in the one order every worker takes: the worker semaphore
// first, then the library's call bracket. The bracket is closed only when HandleLock opened it:
// a HandleRelease after a refused HandleLock would drive the library's use count below zero, and
// from then on every bracket would be refused. Created and destroyed on the worker's thread.
class LibraryTurn {
public:
    enum Bracket { kWithBracket, kWithoutBracket };
    LibraryTurn(const EntryPoints& library, Bracket bracket);
    ~LibraryTurn();
    LibraryTurn(const LibraryTurn&) = delete;
    LibraryTurn& operator=(const LibraryTurn&) = delete;

    // Opens the bracket now (a turn made without one); does nothing when it is open already.
    void OpenBracket();
    bool bracketOpen() const { return locked_; }

private:
    const EntryPoints& library_;
    bool locked_ = false;
};

// Body of a rescan worker, run on the calling thread: wait for the semaphore, refresh only when
// no newer rescan request waits behind this one, inside the library's call bracket.
// Returns true when the refresh ran.
bool RunRescan(AppState& app, const std::function<void()>& refresh);

// Pauses a worker. Tests replace the pause so that the add flow's waits cost nothing and can be
// checked; the hook is set before any worker starts and reset after they all ended.
void WorkerSleep(int ms);
void SetWorkerSleepHook(std::function<void(int)> hook);

// Starts a detached worker thread; the thread is never waited for or cancelled.
void StartWorker(std::function<void()> work);
void StartRescanWorker(AppState& app, std::function<void()> refresh);

// Worker threads started by StartWorker that have not finished yet.
int LiveWorkers();
// Waits at most timeoutMs for every worker to finish; false when some are still running.
bool WaitForWorkers(int timeoutMs);

// Gives unused heap memory back to the system (the pages' 30 s working-set timer).
void TrimWorkingSet();

}  // namespace zentrivo
