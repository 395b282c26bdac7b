#include "workers.h"

#include <malloc.h>

#include <chrono>
#include <thread>

namespace zentrivo {

std::atomic<int> pendingRescans{-1};
std::atomic<int> noDeviceNoticeOpen{0};
std::atomic<int> aboutOpen{0};
std::atomic<int> brcmLocal{0};

namespace {
std::atomic<int> liveWorkers{0};
}  // namespace

void CountingSemaphore::Acquire() {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return count_ > 0 && serving_ == ticket; });
    --count_;
    ++serving_;
    changed_.notify_all();
}

bool CountingSemaphore::Release() {
    std::lock_guard lock(mutex_);
    if (count_ >= maximum_) {
        return false;
    }
    ++count_;
    changed_.notify_all();
    return true;
}

int CountingSemaphore::Waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(nextTicket_ - serving_);
}

CountingSemaphore& WorkerSemaphore() {
    static CountingSemaphore semaphore(1, 1);
    return semaphore;
}

bool RunRescan(const EntryPoints& library, const std::function<void()>& refresh) {
    pendingRescans.fetch_add(1);
    WorkerSemaphore().Acquire();
    // Tested while the semaphore is held: 0 means no other rescan request has arrived since.
    const bool latest = pendingRescans.load() == 0;
    if (latest) {
        library.HandleLock();
        refresh();
        library.HandleRelease();
    }
    pendingRescans.fetch_sub(1);
    WorkerSemaphore().Release();
    return latest;
}

void StartWorker(std::function<void()> work) {
    liveWorkers.fetch_add(1);
    std::thread([work = std::move(work)] {
        work();
        liveWorkers.fetch_sub(1);
    }).detach();
}

void StartRescanWorker(const EntryPoints& library, std::function<void()> refresh) {
    StartWorker([library, refresh = std::move(refresh)] { RunRescan(library, refresh); });
}

int LiveWorkers() {
    return liveWorkers.load();
}

bool WaitForWorkers(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
