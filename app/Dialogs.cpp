#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <utility>

#include "foundation/Exception.h"

namespace zarnovik {

namespace {

TMessageSink& MessageSink() {
    static TMessageSink sink;
    return sink;
}

TMessageSink& ErrorSink() {
    static TMessageSink sink;
    return sink;
}

void RunBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, QApplication::activeWindow());
    // The text may carry names out of an archive: never let it be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void ShowMessage(const QString& text) {
    if (MessageSink()) {
        MessageSink()(text);
        return;
    }
    RunBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text) {
    if (ErrorSink()) {
        ErrorSink()(text);
        return;
    }
    RunBox(QMessageBox::Critical, text);
}

TMessageSink SetMessageSink(TMessageSink sink) {
    return std::exchange(MessageSink(), std::move(sink));
}

TMessageSink SetErrorSink(TMessageSink sink) {
    return std::exchange(ErrorSink(), std::move(sink));
}

void RunHandler(const std::function<void()>& handler) noexcept {
    // Showing the box may itself fail (out of memory); the window must survive that too.
    try {
        try {
            handler();
        } catch (const sekvora::Exception& e) {
            ShowErrorBox(QString::fromStdU16String(e.Message()));
        } catch (const std::exception& e) {
            ShowErrorBox(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowErrorBox(QStringLiteral("Unknown error"));
        }
    } catch (...) {
    }
}

TBusyCursor::TBusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The operation holds the thread until it ends: let the new pointer reach the
    // display first, without taking in clicks or keys meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TBusyCursor::~TBusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace zarnovik
