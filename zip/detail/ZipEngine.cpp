/*
 * Runs queued jobs in arrival order on a fixed set of threads, at least one, which sleep on a
 * condition variable while the queue is empty.
 */
#include "ZipEngine.h"

namespace sekvora::zip::detail {

WorkPool::WorkPool(unsigned threads) {
    if (threads == 0) threads = 1;
    FWorkers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        // Clearing destroys unstarted packaged tasks, so their futures report a broken promise
        // instead of leaving a waiter blocked.
        FQueue.clear();
    }
    FWake.notify_all();
    for (std::thread& worker : FWorkers) worker.join();
}

void WorkPool::Push(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(job));
    }
    FWake.notify_one();
}

namespace {
thread_local WorkPool* tCurrentPool = nullptr;
}

WorkPool* WorkPool::Current() {
    return tCurrentPool;
}

void WorkPool::Work() {
    tCurrentPool = this;
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FStopping) return;
            job = std::move(FQueue.front());
            FQueue.pop_front();
        }
        // Runs with the lock released, so the job can itself push.
        job();
    }
}

}  // namespace sekvora::zip::detail
