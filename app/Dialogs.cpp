/*
 * Shows the window's message, error, question and file choice dialogs, opens folders on the
 * desktop, and runs event handlers so that no exception leaves them. Each box or chooser first
 * looks at its own stored sink: a callable one takes over the call and supplies any answer, an
 * empty one lets the Qt dialog run. The setters swap these sinks, which are process-wide state
 * without a lock. Errors caught around a handler go through the error box, and so reach the error
 * sink too when one is installed.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <exception>
#include <utility>
#include <vector>

#include "foundation/Exception.h"

namespace zarnovik {

namespace {

// One replaceable sink for each kind of box; the kind keeps apart sinks of one type.
enum class TBox { message, error, question, folder, replace, folderChooser, filesChooser };

template <TBox Kind, class TSink>
TSink& Sink() {
    // Created empty on the first call for this pair of kind and type, and kept until the program
    // ends. Messages, errors and folders all use TMessageSink, so without the kind they would
    // share one object.
    static TSink sink;
    return sink;
}

TMessageSink& MessageSink() { return Sink<TBox::message, TMessageSink>(); }
TMessageSink& ErrorSink() { return Sink<TBox::error, TMessageSink>(); }
TQuestionSink& QuestionSink() { return Sink<TBox::question, TQuestionSink>(); }
TMessageSink& FolderSink() { return Sink<TBox::folder, TMessageSink>(); }
TReplaceSink& ReplaceSink() { return Sink<TBox::replace, TReplaceSink>(); }
TFolderChooserSink& FolderChooserSink() { return Sink<TBox::folderChooser, TFolderChooserSink>(); }
TFilesChooserSink& FilesChooserSink() { return Sink<TBox::filesChooser, TFilesChooserSink>(); }

// The cast of the result holds because the box gets standard buttons only, for which exec()
// returns the button's own value.
QMessageBox::StandardButton RunBox(QMessageBox::Icon icon, const QString& text,
                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, QApplication::activeWindow());
    // The text may carry names out of an archive: never let it be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

TReplaceAnswer RunReplaceBox(const QString& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // The order matters: the default button is picked below by index 1 (skip) and the Escape
    // button as the last entry (cancel).
    const std::pair<const char*, TReplaceAnswer> answers[] = {{"&Replace", TReplaceAnswer::replace},
                                                              {"&Skip", TReplaceAnswer::skip},
                                                              {"Replace &all", TReplaceAnswer::replaceAll},
                                                              {"S&kip all", TReplaceAnswer::skipAll},
                                                              {"Cancel", TReplaceAnswer::cancel}};
    std::vector<QAbstractButton*> buttons;
    for (const auto& [caption, answer] : answers) {
        const auto role = answer == TReplaceAnswer::cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.push_back(box.addButton(QString::fromLatin1(caption), role));
    }
    // Keeping the user's file is the answer an unthinking Enter should give.
    box.setDefaultButton(static_cast<QPushButton*>(buttons[1]));
    box.setEscapeButton(buttons.back());
    box.exec();
    // With custom buttons the result of exec() does not name the answer, so the clicked button is
    // looked up by pointer; index i in `buttons` matches index i in `answers`.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) return answers[i].second;
    }
    return TReplaceAnswer::cancel;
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
    // Anything but an explicit Yes counts as no, including Enter on the default button.
    return RunBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void OpenFolder(const QString& path) {
    if (FolderSink()) {
        FolderSink()(path);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowErrorBox(QStringLiteral("No file manager could open ") + path);
    }
}

TReplaceAnswer AskReplace(const QString& text) {
    return ReplaceSink() ? ReplaceSink()(text) : RunReplaceBox(text);
}

QString ChooseFolder(const QString& proposal) {
    if (FolderChooserSink()) {
        return FolderChooserSink()(proposal);
    }
    // The dialog accepts only folders that exist: a proposal still to be made is made for it, and taken away
    // again (while still empty) when the user goes elsewhere.
    const bool made = !QFileInfo::exists(proposal) && QDir().mkpath(proposal);
    QFileDialog dialog(QApplication::activeWindow(), QStringLiteral("Extract to"), proposal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Extract here"));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    const QString folder = chosen ? QDir::cleanPath(dialog.selectedFiles().first()) : QString();
    // A cancelled dialog leaves `folder` empty, which differs from the proposal and so triggers
    // the removal. Both sides are cleaned before comparing: a proposal "/a/b/" and a choice "/a/b"
    // count as the same folder, which then stays.
    if (made && folder != QDir::cleanPath(proposal)) {
        QDir().rmdir(proposal);
    }
    return folder;
}

QStringList ChooseFiles() {
    if (FilesChooserSink()) {
        return FilesChooserSink()();
    }
    return QFileDialog::getOpenFileNames(QApplication::activeWindow(), QStringLiteral("Add files"));
}

TMessageSink SetMessageSink(TMessageSink sink) {
    // The old sink is handed back, so a caller can install its own for a while and later restore
    // the previous one by passing it in again.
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

TReplaceSink SetReplaceSink(TReplaceSink sink) {
    return std::exchange(ReplaceSink(), std::move(sink));
}

TFolderChooserSink SetFolderChooserSink(TFolderChooserSink sink) {
    return std::exchange(FolderChooserSink(), std::move(sink));
}

TFilesChooserSink SetFilesChooserSink(TFilesChooserSink sink) {
    return std::exchange(FilesChooserSink(), std::move(sink));
}

void RunHandler(const std::function<void()>& handler) noexcept {
    // Showing the box may itself fail (out of memory); the window must survive that too.
    try {
        // The inner try turns a failure into a box; the outer one swallows whatever that box or an
        // error sink throws, since an exception leaving a noexcept function would end the program.
        // An empty `handler` throws std::bad_function_call and is reported like other standard
        // exceptions.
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
