/*
 * Runs one archive operation on a worker thread and carries its progress, questions and outcome
 * back to the thread that owns the timer. The worker writes into FReport under FLock, and each
 * timer tick copies that report out and raises the callbacks. A question goes the other way: the
 * worker blocks in RunOnInterface until a tick has run its task. The archive stays owned here
 * after the finish, until Release or the next Start.
 */
#include "ArchiveWork.h"

#include <utility>

#include "foundation/Exception.h"
#include "zip/TZCClass.h"

namespace zarnovik {

namespace {

// Often enough for a smooth bar, seldom enough to cost nothing.
constexpr int CollectIntervalMs = 50;

}  // namespace

TArchiveWork::TArchiveWork() {
    FCollector.setInterval(CollectIntervalMs);
    QObject::connect(&FCollector, &QTimer::timeout, [this] { Collect(); });
}

TArchiveWork::~TArchiveWork() {
    if (FThread.joinable()) {
        Cancel();
        {
            const std::lock_guard<std::mutex> guard(FLock);
            // A worker waiting in RunOnInterface needs this thread to run its task, so without the
            // flag the join would never return.
            FClosing = true;
        }
        FTaskChanged.notify_all();
        FThread.join();
    }
}

bool TArchiveWork::RunOnInterface(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(FLock);
    if (FClosing) {
        return false;
    }
    // Only a pointer is kept; the caller's function outlives it because this call blocks until the
    // wait ends.
    FTask = &task;
    FTaskDone = false;
    FTaskChanged.wait(lock, [this] { return FTaskDone || FClosing; });
    const bool ran = FTaskDone;
    FTask = nullptr;
    return ran;
}

void TArchiveWork::RunPendingTask() {
    const std::function<void()>* task = nullptr;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // A finished task stays in FTask until the worker wakes and clears it; the second test
        // keeps it from running twice.
        if (FTask == nullptr || FTaskDone) {
            return;
        }
        task = FTask;
    }
    // A question box runs its own event loop: no second collection may start inside it.
    FCollector.stop();
    (*task)();
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FTaskDone = true;
    }
    FTaskChanged.notify_all();
    FCollector.start();
}

void TArchiveWork::Start(std::unique_ptr<sekvora::TZCClass> archive, TOperation operation) {
    FArchive = std::move(archive);
    FReport = TReport();
    FTask = nullptr;
    FClosing = false;
    FRunning = true;
    sekvora::TZCClass* target = FArchive.get();
    target->SetProgressObserver([this](const sekvora::ArchiveProgress& progress) {
        const std::lock_guard<std::mutex> guard(FLock);
        FReport.BytesDone = progress.BytesDone;
        FReport.BytesTotal = progress.BytesTotal;
        FReport.Member = progress.Member;
        FReport.Fresh = true;
    });
    try {
        Launch(target, std::move(operation));
    } catch (...) {
        // No thread to finish it: the work never ran, and the form must not wait for it.
        FRunning = false;
        FArchive.reset();
        throw;
    }
    FCollector.start();
}

void TArchiveWork::Launch(sekvora::TZCClass* target, TOperation operation) {
    FThread = std::thread([this, target, operation = std::move(operation)] {
        std::exception_ptr error;
        try {
            operation(*target);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard<std::mutex> guard(FLock);
        // Error and Done change under one lock, so Collect never sees a finished report without
        // its error.
        FReport.Error = std::move(error);
        FReport.Done = true;
    });
}

void TArchiveWork::Collect() {
    RunPendingTask();
    TReport report;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        report = FReport;
        FReport.Fresh = false;
    }
    if (report.Fresh && OnProgress) {
        OnProgress({report.BytesDone, report.BytesTotal, QString::fromStdU16String(report.Member)});
    }
    if (!report.Done) {
        return;
    }
    FCollector.stop();
    FThread.join();
    // The thread is joined and the work marked idle before the callback, so OnFinished can call
    // Start again.
    FRunning = false;
    if (OnFinished) {
        OnFinished(report.Error);
    }
}

void TArchiveWork::Cancel() {
    if (FRunning) {
        FArchive->Cancel();
    }
}

// Needs a non-null error, which is rethrown to reach its message.
bool TArchiveWork::Cancelled(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const sekvora::Exception& e) {
        return e.Message() == sekvora::kCancelledMessage;
    } catch (...) {
        return false;
    }
}

void TArchiveWork::Release() {
    FArchive.reset();
}

}  // namespace zarnovik
