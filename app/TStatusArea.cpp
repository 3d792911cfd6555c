/*
 * Shows the state of an operation in one of two forms: at work, with bar, member name and Cancel
 * button, or finished, with a result text and perhaps a button for its folder. ShowWorking enters
 * the first and has to precede ShowProgress, which uses the verb it stores and does not make the
 * bar visible itself. ShowResult enters the second, and ShowCancelled and ShowNothing are calls of
 * it. Both forms hide the warnings, so ShowWarnings has to come after ShowResult.
 */
#include "TStatusArea.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Dialogs.h"

namespace zarnovik {

namespace {

// The bar counts in thousandths: an int holds no byte count of a large archive.
constexpr int ProgressSteps = 1000;
// The warning lines that fit beneath a result; the form's log holds every one.
constexpr int ShownWarnings = 3;

}  // namespace

TStatusArea::TStatusArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusArea"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, ProgressSteps);
    MemberLabel = new QLabel(this);
    MemberLabel->setObjectName(QStringLiteral("MemberLabel"));
    // A label otherwise guesses whether its text is rich text; a member name that contains tags
    // has to appear as it is spelt.
    MemberLabel->setTextFormat(Qt::PlainText);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    ResultLabel = new QLabel(this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    ResultLabel->setTextFormat(Qt::PlainText);
    ResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    OpenFolderBtn = new QPushButton(QStringLiteral("Open folder"), this);
    OpenFolderBtn->setObjectName(QStringLiteral("OpenFolderBtn"));
    WarningLabel = new QLabel(this);
    WarningLabel->setObjectName(QStringLiteral("WarningLabel"));
    WarningLabel->setTextFormat(Qt::PlainText);
    WarningLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WarningLabel->setStyleSheet(QStringLiteral("color: #8a4b00;"));
    WarningLabel->setVisible(false);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ProgressBar, 0, 0);
    layout->addWidget(CancelBtn, 0, 1);
    layout->addWidget(MemberLabel, 1, 0, 1, 2);
    layout->addWidget(ResultLabel, 2, 0);
    layout->addWidget(OpenFolderBtn, 2, 1);
    layout->addWidget(WarningLabel, 3, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    // Row 4 holds nothing and takes the spare height, which keeps the other rows together at the
    // top.
    layout->setRowStretch(4, 1);

    // FFolder is read at the click, so the button opens the folder of the latest result.
    QObject::connect(OpenFolderBtn, &QPushButton::clicked, this, [this] { OpenFolder(FFolder); });
    ShowResult(QString(), QString());
}

void TStatusArea::ShowWorking(const QString& verb) {
    FVerb = verb;
    // Until the first report the bar only says that something is going on.
    ProgressBar->setRange(0, 0);
    ProgressBar->setVisible(true);
    MemberLabel->setText(verb);
    MemberLabel->setVisible(true);
    // Enabled on each start, so a button disabled during an earlier run works again.
    CancelBtn->setEnabled(true);
    CancelBtn->setVisible(true);
    ResultLabel->setVisible(false);
    OpenFolderBtn->setVisible(false);
    WarningLabel->setVisible(false);
}

void TStatusArea::ShowProgress(const TWorkProgress& progress) {
    // A report without a member name leaves the previous caption standing.
    if (!progress.Member.isEmpty()) {
        MemberLabel->setText(FVerb + QStringLiteral(": ") + progress.Member);
    }
    // A bar standing at nought looks like a hang; it keeps moving until the first byte is done.
    if (progress.BytesDone == 0 && progress.BytesTotal != 0) {
        return;
    }
    ProgressBar->setRange(0, ProgressSteps);
    // With no bytes to do, as when all files are empty, the bar is full at once, which also avoids
    // dividing by zero. Otherwise 2 of 3 bytes give 666 of 1000 steps, the fraction being cut off.
    const double share = progress.BytesTotal == 0 ? 1.0
                                                  : static_cast<double>(progress.BytesDone) /
                                                        static_cast<double>(progress.BytesTotal);
    ProgressBar->setValue(static_cast<int>(share * ProgressSteps));
}

void TStatusArea::ShowCancelled() {
    ShowResult(QStringLiteral("The operation was cancelled."), QString());
}

void TStatusArea::ShowNothing() {
    ShowResult(QString(), QString());
}

void TStatusArea::ShowResult(const QString& text, const QString& folder) {
    FFolder = folder;
    ProgressBar->setVisible(false);
    MemberLabel->setVisible(false);
    CancelBtn->setVisible(false);
    ResultLabel->setText(text);
    ResultLabel->setVisible(true);
    OpenFolderBtn->setVisible(!folder.isEmpty());
    WarningLabel->setVisible(false);
}

void TStatusArea::ShowWarnings(const QStringList& lines) {
    // When there are too many lines, the last place goes to the count of the rest: 3 lines are all
    // shown, while 4 give two lines and "and 2 more". The label thus never exceeds three entries.
    QStringList shown = lines.mid(0, lines.size() > ShownWarnings ? ShownWarnings - 1 : ShownWarnings);
    if (shown.size() < lines.size()) {
        shown.append(QStringLiteral("and %1 more, listed above").arg(lines.size() - shown.size()));
    }
    WarningLabel->setText(shown.join(QLatin1Char('\n')));
    WarningLabel->setVisible(!lines.isEmpty());
}

}  // namespace zarnovik
