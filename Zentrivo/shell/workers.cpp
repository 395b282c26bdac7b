/*
 * Serialises library work done on detached worker threads. WorkerSemaphore hands out turns
 * strictly in arrival order, and LibraryTurn holds one turn for a scope and can also take the
 * library's handle lock. RunRescan uses a shared counter to decide whether a queued rescan still
 * runs its refresh. A live-worker count lets shutdown wait for threads, and WorkerSleep routes
 * delays through a replaceable hook.
 */
#include "workers.h"

#include <malloc.h>

#include <chrono>
#include <thread>

namespace zentrivo {

namespace {
std::atomic<int> liveWorkers{0};
}  // namespace

void CountingSemaphore::Acquire() {
    std::unique_lock lock(mutex_);
    // Each caller takes a ticket and waits until a count is free and its ticket is being served,
    // so turns go first come, first served. notify_all wakes every waiter because only the holder
    // of the next ticket may go on.
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return count_ > 0 && serving_ == ticket; });
    --count_;
    ++serving_;
    changed_.notify_all();
}

bool CountingSemaphore::Release() {
    std::lock_guard lock(mutex_);
    // A release beyond maximum_ is refused and reported as false rather than raising the count.
    if (count_ >= maximum_) {
        return false;
    }
    ++count_;
    changed_.notify_all();
    return true;
}

int CountingSemaphore::Waiting() const {
    std::lock_guard lock(mutex_);
    // Tickets issued but not yet served, that is, threads still blocked in Acquire.
    return static_cast<int>(nextTicket_ - serving_);
}

CountingSemaphore& WorkerSemaphore() {
    static CountingSemaphore semaphore(1, 1);
    return semaphore;
}

LibraryTurn::LibraryTurn(const EntryPoints& library, Bracket bracket) : library_(library) {
    WorkerSemaphore().Acquire();
    if (bracket == kWithBracket) {
        OpenBracket();
    }
}

void LibraryTurn::OpenBracket() {
    if (!locked_) {
        // Refused when a call outside the semaphore is running (the start-up query, the System
        // page's workers); the exports still count themselves, so the work goes on unbracketed.
        locked_ = library_.HandleLock() == 1;
    }
}

LibraryTurn::~LibraryTurn() {
    // Released in reverse order of taking: the handle lock first, then the turn.
    if (locked_) {
        library_.HandleRelease();
    }
    WorkerSemaphore().Release();
}

bool RunRescan(AppState& app, const std::function<void()>& refresh) {
    std::atomic<int>& pendingRescans = app.pendingRescans;
    pendingRescans.fetch_add(1);
    bool latest = false;
    {
        LibraryTurn turn(app.library, LibraryTurn::kWithoutBracket);
        // Tested while the semaphore is held: 0 means no other rescan request has arrived since.
        latest = pendingRescans.load() == 0;
        if (latest) {
            turn.OpenBracket();
            // The refresh runs inside the turn and under the bracket when it was granted; the
            // return value tells the caller whether it ran.
            refresh();
        }
        pendingRescans.fetch_sub(1);
    }
    return latest;
}

namespace {
std::mutex sleepHookMutex;
std::function<void(int)> sleepHook;
}  // namespace

void WorkerSleep(int ms) {
    std::function<void(int)> hook;
    {
        std::lock_guard lock(sleepHookMutex);
        // The hook is copied under the mutex and called outside it, so a slow hook never blocks
        // SetWorkerSleepHook.
        hook = sleepHook;
    }
    if (hook) {
        hook(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetWorkerSleepHook(std::function<void(int)> hook) {
    std::lock_guard lock(sleepHookMutex);
    sleepHook = std::move(hook);
}

void StartWorker(std::function<void()> work) {
    // Counted before the thread starts, so WaitForWorkers cannot miss a worker that has not begun
    // yet.
    liveWorkers.fetch_add(1);
    std::thread([work = std::move(work)] {
        work();
        liveWorkers.fetch_sub(1);
    }).detach();
}

void StartRescanWorker(AppState& app, std::function<void()> refresh) {
    // app is captured by reference and must outlive the worker.
    StartWorker([&app, refresh = std::move(refresh)] { RunRescan(app, refresh); });
}

int LiveWorkers() {
    return liveWorkers.load();
}

bool WaitForWorkers(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms; with timeoutMs 0 it returns true only when no worker is live.
    while (liveWorkers.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TrimWorkingSet() {
    malloc_trim(0);
}

}  // namespace zentrivo
