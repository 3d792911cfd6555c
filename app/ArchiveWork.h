#pragma once

#include <QString>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sekvora {
class TZCClass;
}

namespace zarnovik {

// Where a running operation has got to, as the window shows it.
struct TWorkProgress {
    std::uint64_t BytesDone = 0;
    std::uint64_t BytesTotal = 0;
    QString Member;
};

// Runs one archive operation at a time on a worker thread, so that the window
// keeps repainting and answering while it runs. The archive object belongs to
// the work from Start until Release; the interface thread may read it once
// OnFinished has been called, never while the operation runs.
//
// The worker never touches Qt: it leaves its reports in a slot guarded by a
// standard mutex, and the interface thread collects them on a timer and joins
// the worker when it is done. Every hand-over is thus one that a thread
// checker sees, although Qt itself is not built for one.
class TArchiveWork {
public:
    using TOperation = std::function<void(sekvora::TZCClass& archive)>;

    TArchiveWork();
    // Waits for a running operation after asking it to stop: the worker must
    // not outlive the objects it writes to.
    ~TArchiveWork();
    TArchiveWork(const TArchiveWork&) = delete;
    TArchiveWork& operator=(const TArchiveWork&) = delete;

    // Both are called on the interface thread. OnFinished receives the error
    // that ended the operation, or null when it succeeded; Cancelled() tells a
    // stop asked for by the user from a failure.
    std::function<void(const TWorkProgress&)> OnProgress;
    std::function<void(std::exception_ptr error)> OnFinished;

    // Starts the operation on the archive; nothing may be running. Raises std::system_error, with nothing
    // running, when no thread can be made for it.
    void Start(std::unique_ptr<sekvora::TZCClass> archive, TOperation operation);
    // Asks the running operation to stop; it ends with an error and OnFinished.
    void Cancel();
    bool Running() const { return FRunning; }
    // Whether the error given to OnFinished is the one a cancel raises.
    static bool Cancelled(std::exception_ptr error);

    // Called on the worker: runs `task` on the interface thread (a question to the user) and waits for it.
    // Returns false, without running it, when the work is being torn down (the window closes) and nobody
    // is left to answer.
    bool RunOnInterface(const std::function<void()>& task);

    sekvora::TZCClass& Archive() const { return *FArchive; }
    // Frees the archive object of the finished operation.
    void Release();

private:
    // What the worker leaves for the interface thread.
    struct TReport {
        std::uint64_t BytesDone = 0;
        std::uint64_t BytesTotal = 0;
        std::u16string Member;
        bool Fresh = false;
        bool Done = false;
        std::exception_ptr Error;
    };

    void Launch(sekvora::TZCClass* target, TOperation operation);
    void Collect();
    void RunPendingTask();

    std::unique_ptr<sekvora::TZCClass> FArchive;
    std::thread FThread;
    std::mutex FLock;
    TReport FReport;
    // The worker's task for the interface thread, while it waits for it; guarded by FLock.
    const std::function<void()>* FTask = nullptr;
    bool FTaskDone = false;
    bool FClosing = false;
    std::condition_variable FTaskChanged;
    QTimer FCollector;
    bool FRunning = false;
};

}  // namespace zarnovik
