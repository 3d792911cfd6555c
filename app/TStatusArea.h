#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "ArchiveWork.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace zarnovik {

// The strip below the window's controls: while an operation runs, its progress,
// the member being worked on and a Cancel button; afterwards, where the result
// went, with a button that opens that folder.
class TStatusArea : public QWidget {
public:
    explicit TStatusArea(QWidget* parent);

    QProgressBar* ProgressBar;
    QLabel* MemberLabel;
    QPushButton* CancelBtn;
    QLabel* ResultLabel;
    QPushButton* OpenFolderBtn;
    QLabel* WarningLabel;

    // An operation has started; the verb says what it does with each member.
    void ShowWorking(const QString& verb);
    void ShowProgress(const TWorkProgress& progress);
    // The operation ended; the text names the result and the folder holding it.
    void ShowResult(const QString& text, const QString& folder);
    // Beneath a result: what the user should know of it (members read without encryption, a weak scheme). The
    // first few lines are shown, then how many more there are.
    void ShowWarnings(const QStringList& lines);
    void ShowCancelled();
    // Nothing to report: the operation failed and its error box says why.
    void ShowNothing();

    // The folder the open button opens; empty when there is none.
    QString Folder() const { return FFolder; }

private:
    QString FVerb;
    QString FFolder;
};

}  // namespace zarnovik
