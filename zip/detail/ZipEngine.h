#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

// What the archive object hands the engine: how many workers, the cancel request, and where progress goes.
struct EngineControl {
    unsigned Threads = 1;
    // Set by any thread to stop; workers read it between chunks.
    const std::atomic<bool>* CancelRequested = nullptr;
    // On the calling thread: raises the cancellation Exception when a cancel has been asked for.
    std::function<void()> ThrowIfCancelled;
    // On the calling thread, never concurrently with itself.
    std::function<void(UInt64 done, UInt64 total, const String& member)> Progress;

    bool Cancelling() const { return CancelRequested != nullptr && CancelRequested->load(std::memory_order_relaxed); }
};

// Raised inside a worker that saw the cancel request; the calling thread turns it into the object's message.
struct Cancelled {};

// Calls the observer when the member changes and otherwise at most every 100 ms, and always at the end.
class ProgressPacer {
public:
    ProgressPacer(const EngineControl& control, UInt64 total) : FControl(control), FTotal(total) {}

    void Update(UInt64 done, const String& member, bool force = false) {
        if (!FControl.Progress) return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && member == FMember && now - FLast < std::chrono::milliseconds(100)) return;
        FLast = now;
        FMember = member;
        FControl.Progress(done, FTotal, member);
    }

private:
    const EngineControl& FControl;
    UInt64 FTotal;
    String FMember;
    std::chrono::steady_clock::time_point FLast{};
};

// A fixed set of worker threads over one queue. Tasks still queued when the pool dies are dropped; running ones
// are waited for, so a task may refer to anything that outlives the pool.
class WorkPool {
public:
    explicit WorkPool(unsigned threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    unsigned Size() const { return static_cast<unsigned>(FWorkers.size()); }
    // The pool whose worker runs the caller, or null: a task may hand parts of its own work to the pool it runs on,
    // provided it never waits for a part that has not started (the workers may all be waiting so).
    static WorkPool* Current();

    template <class F>
    auto Submit(F task) -> std::future<decltype(task())> {
        using R = decltype(task());
        auto job = std::make_shared<std::packaged_task<R()>>(std::move(task));
        std::future<R> result = job->get_future();
        Push([job] { (*job)(); });
        return result;
    }

private:
    void Push(std::function<void()> job);
    void Work();

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FQueue;
    bool FStopping = false;
    std::vector<std::thread> FWorkers;
};

// Waits for `result` on the calling thread, reporting progress through `tick` and honouring a cancel meanwhile.
template <class T>
T Await(std::future<T>& result, const EngineControl& control, const std::function<void()>& tick) {
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (control.ThrowIfCancelled) control.ThrowIfCancelled();
        if (tick) tick();
    }
    return result.get();
}

}  // namespace sekvora::zip::detail
