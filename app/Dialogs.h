#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zarnovik {

// The modal boxes of the window, and the handler guard that stands in for the
// toolkit's default error handling. Each box goes through a replaceable sink so
// that tests can observe what would be shown without a display.
using TMessageSink = std::function<void(const QString& text)>;
using TQuestionSink = std::function<bool(const QString& text)>;

// A modal box with the text and an OK button, centred over the active window.
void ShowMessage(const QString& text);
// The error box: the message of an error that left an event handler.
void ShowErrorBox(const QString& text);

// A modal box with the text and Yes and No buttons, No the default; true when Yes was chosen.
bool AskYesNo(const QString& text);
// Opens the folder in the desktop's file manager.
void OpenFolder(const QString& path);

// The answers to "replace this file?" while extracting from the contents view; the box's default is `skip`,
// and Escape answers `cancel`.
enum class TReplaceAnswer { replace, skip, replaceAll, skipAll, cancel };
using TReplaceSink = std::function<TReplaceAnswer(const QString& text)>;
TReplaceAnswer AskReplace(const QString& text);

// A folder dialog that starts at `proposal`, which need not exist yet; the chosen folder, or an empty text.
using TFolderChooserSink = std::function<QString(const QString& proposal)>;
QString ChooseFolder(const QString& proposal);

// A dialog for files to add to an archive; the chosen paths, or none.
using TFilesChooserSink = std::function<QStringList()>;
QStringList ChooseFiles();

// Install a sink in place of the real box (or file manager); an empty sink
// restores the real one. Each returns the sink that was installed before.
TMessageSink SetMessageSink(TMessageSink sink);
TMessageSink SetErrorSink(TMessageSink sink);
TQuestionSink SetQuestionSink(TQuestionSink sink);
TMessageSink SetFolderSink(TMessageSink sink);
TReplaceSink SetReplaceSink(TReplaceSink sink);
TFolderChooserSink SetFolderChooserSink(TFolderChooserSink sink);
TFilesChooserSink SetFilesChooserSink(TFilesChooserSink sink);

// Runs an event handler. An exception that leaves it is shown in the error box
// and goes no further, so the window keeps working; this is the only place
// where the errors of an operation are caught.
void RunHandler(const std::function<void()>& handler) noexcept;

}  // namespace zarnovik
