#include "ZipEngine.h"

namespace sekvora::zip::detail {

TWorkPool::TWorkPool(unsigned threads) {
    if (threads == 0) threads = 1;
    FWorkers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
}

TWorkPool::~TWorkPool() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FQueue.clear();
    }
    FWake.notify_all();
    for (std::thread& worker : FWorkers) worker.join();
}

void TWorkPool::Push(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(job));
    }
    FWake.notify_one();
}

namespace {
thread_local TWorkPool* tCurrentPool = nullptr;
}

TWorkPool* TWorkPool::Current() {
    return tCurrentPool;
}

void TWorkPool::Work() {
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
        job();
    }
}

}  // namespace sekvora::zip::detail
