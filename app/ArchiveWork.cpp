#include "ArchiveWork.h"

#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "foundation/Exception.h"
#include "zip/TZCClass.h"

namespace zarnovik {

TArchiveWork::TArchiveWork() {
    QObject::connect(&FWatcher, &QFutureWatcher<std::exception_ptr>::finished, &FWatcher, [this] { Finish(); });
}

TArchiveWork::~TArchiveWork() {
    if (FRunning) {
        Cancel();
        FWatcher.waitForFinished();
    }
}

void TArchiveWork::Start(std::unique_ptr<sekvora::TZCClass> archive, TOperation operation) {
    FArchive = std::move(archive);
    FRunning = true;
    sekvora::TZCClass* target = FArchive.get();
    // The engine reports on the worker; the report is handed to the interface thread, where the
    // watcher lives, and never touches the archive object there.
    target->SetProgressObserver([this](const sekvora::ArchiveProgress& progress) {
        TWorkProgress report{progress.BytesDone, progress.BytesTotal, QString::fromStdU16String(progress.Member)};
        QMetaObject::invokeMethod(
            &FWatcher, [this, report = std::move(report)] {
                if (FRunning && OnProgress) {
                    OnProgress(report);
                }
            },
            Qt::QueuedConnection);
    });
    FWatcher.setFuture(QtConcurrent::run([target, operation = std::move(operation)]() -> std::exception_ptr {
        try {
            operation(*target);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }));
}

void TArchiveWork::Cancel() {
    if (FRunning) {
        FArchive->Cancel();
    }
}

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

void TArchiveWork::Finish() {
    FRunning = false;
    if (OnFinished) {
        OnFinished(FWatcher.result());
    }
}

}  // namespace zarnovik
