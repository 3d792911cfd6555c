/*
 * Shows messages, errors and questions, and opens folders, sending each request to an installed
 * sink if there is one and to the real box or desktop service otherwise. The sinks are
 * process-wide state kept in function-local statics, and the setters swap them and hand back the
 * old one so that a caller can restore it. RunHandler sits on top: it runs a callback and turns
 * whatever it throws into a call of ShowErrorBox, so errors take the same route through the sinks.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <exception>
#include <utility>

#include "foundation/Exception.h"

namespace zarnovik {

namespace {

// Returns a reference so that one function serves both to call the sink and to replace it. The
// static is built on first use, which makes it ready however early a caller comes.
TMessageSink& MessageSink() {
    static TMessageSink sink;
    return sink;
}

TMessageSink& ErrorSink() {
    static TMessageSink sink;
    return sink;
}

TQuestionSink& QuestionSink() {
    static TQuestionSink sink;
    return sink;
}

TMessageSink& FolderSink() {
    static TMessageSink sink;
    return sink;
}

QMessageBox::StandardButton RunBox(QMessageBox::Icon icon, const QString& text,
                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, QApplication::activeWindow());
    // The text may carry names out of an archive: never let it be read as markup.
    box.setTextFormat(Qt::PlainText);
    // exec() blocks in an event loop of its own until the box closes, then returns the value of
    // the button chosen.
    return static_cast<QMessageBox::StandardButton>(box.exec());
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

bool AskYesNo(const QString& text) {
    if (QuestionSink()) {
        return QuestionSink()(text);
    }
    // Any result other than Yes counts as a refusal.
    return RunBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void OpenFolder(const QString& path) {
    if (FolderSink()) {
        FolderSink()(path);
        return;
    }
    // fromLocalFile keeps characters such as '#' and '?' part of the path, where parsing it as a
    // URL would cut it there. A failure goes through ShowErrorBox and so reaches an installed
    // error sink.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowErrorBox(QStringLiteral("No file manager could open ") + path);
    }
}

TMessageSink SetMessageSink(TMessageSink sink) {
    return std::exchange(MessageSink(), std::move(sink));
}

TMessageSink SetErrorSink(TMessageSink sink) {
    return std::exchange(ErrorSink(), std::move(sink));
}

TQuestionSink SetQuestionSink(TQuestionSink sink) {
    return std::exchange(QuestionSink(), std::move(sink));
}

TMessageSink SetFolderSink(TMessageSink sink) {
    return std::exchange(FolderSink(), std::move(sink));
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

}  // namespace zarnovik
