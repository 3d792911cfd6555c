/*
 * Drives the main window through its widgets and handlers and compares what the user would see
 * with what lands on disk. A typical test writes source files under FDirectory, fills the
 * selection (Memo2) and the password, starts a creation or an extraction, waits for the background
 * work, and then reads the window and the files back. Message boxes, errors, replace questions and
 * opened folders are read from the lists Messages, Errors, Questions and OpenedFolders, which keep
 * growing within a test, so a test that loops clears what it compares. The answer for the file
 * dialog has to be set before Decrypt is pressed. Later tests cover long operations: progress,
 * cancelling, closing the window, and input that must be ignored meanwhile.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "FormFixture.h"
#include "app/ControlHelpers.h"
#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "zip/TZCClass.h"

using zarnovik::TMainForm;

namespace {

// The text colour the archive name field takes once a creation or an extraction has succeeded;
// tests compare it with the colour read from the field beforehand.
const QColor Green(0x00, 0x80, 0x00);

// The files and the folder are made before the first use of Form(), and the file list is read
// without waiting, so what it shows is the directory as it stood at the start.
TEST_F(MainFormTest, StartsWithVersionCaptionTabOrderAndCurrentDirectory) {
    WriteFile(QStringLiteral("b.txt"), "b");
    WriteFile(QStringLiteral("A.txt"), "a");
    WriteFile(QStringLiteral(".hidden"), "h");
    QDir().mkdir(QStringLiteral("sub"));

    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Zarnovik 1.0"));
    EXPECT_EQ(Form().PasswordEdit->echoMode(), QLineEdit::Password);

    // The focus chain holds the scroll areas' inner widgets too; only the order of the controls counts.
    const std::vector<QWidget*> designed = {Form().CreateBtn,   Form().DecryptBtn, Form().PasswordEdit,
                                            Form().ArchiveEdit, Form().Memo2,      Form().DirectoryListBox,
                                            Form().FileListBox, Form().ClearBtn};
    // Qt's focus chain is a ring, so following nextInFocusChain() from CreateBtn comes back to
    // CreateBtn and ends the loop. Filtering on the designed controls drops the inner widgets but
    // keeps the order, so a control that is missing or out of place makes the two vectors differ.
    std::vector<QWidget*> chain;
    QWidget* widget = Form().CreateBtn;
    do {
        if (std::find(designed.begin(), designed.end(), widget) != designed.end()) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != Form().CreateBtn);
    EXPECT_EQ(chain, designed);

    // The window opens with the password to type, and the keyboard walks the designed order, through the
    // selected files too.
    Form().show();
    Form().activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks below mean something only after activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    EXPECT_EQ(QApplication::focusWidget(), Form().PasswordEdit);
    // Stops one short of the end because each step looks at designed[i + 1]; with eight controls i
    // runs from 0 to 6. The step from Memo2 also shows that Tab leaves the memo instead of being
    // typed into it.
    for (std::size_t i = 0; i + 1 < designed.size(); ++i) {
        designed[i]->setFocus();
        QTest::keyClick(designed[i], Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), designed[i + 1]) << designed[i]->objectName().toStdString();
    }
    // An untouched selection counts as zero lines, although a Qt text document holds one empty
    // block even when nothing is in it.
    EXPECT_EQ(Form().Memo2->LineCount(), 0);

    EXPECT_EQ(Form().FileListBox->Directory(), FDirectory);
    // Three entries and not four: the folder sub is left to the tree, while the hidden file is
    // listed like the others.
    ASSERT_EQ(Form().FileListBox->count(), 3);
    EXPECT_EQ(Form().FileListBox->item(0)->text(), QStringLiteral(".hidden"));
    EXPECT_EQ(Form().FileListBox->item(1)->text(), QStringLiteral("A.txt"));
    EXPECT_EQ(Form().FileListBox->item(2)->text(), QStringLiteral("b.txt"));
    EXPECT_EQ(Form().FileListBox->sizeHintForRow(0), 15);
    ASSERT_NE(Form().DirectoryListBox->currentItem(), nullptr);
    // The tree keeps the full path of a row in Qt::UserRole; the visible text is only the name.
    EXPECT_EQ(Form().DirectoryListBox->currentItem()->data(0, Qt::UserRole).toString(), FDirectory);
}

TEST_F(MainFormTest, ControlsStartWithTheirNamesCaptionsAndPlaces) {
    TMainForm& form = Form();
    struct Case {
        QWidget* control;
        const char* name;
        const char* caption;
        QRect place;
    };
    // Labels have a table of their own because their size is checked as a minimum, while the
    // controls in the second table must match their rectangle exactly.
    const Case labels[] = {
        {form.Label1, "Label1", "Archive password", {8, 56, 98, 15}},
        {form.Label2, "Label2", "Directory", {8, 115, 53, 15}},
        {form.Label3, "Label3", "Selected files", {336, 115, 75, 15}},
        {form.Label4, "Label4", "Archive name", {8, 86, 77, 15}},
        {form.Label5, "Label5", "File list", {16, 304, 38, 15}},
    };
    const Case others[] = {
        {form.InfoImage, "InfoImage", "", {336, 8, 41, 39}},
        {form.CreateBtn, "CreateBtn", "Create encrypted archive", {8, 8, 145, 25}},
        {form.DecryptBtn, "DecryptBtn", "Decrypt archive", {183, 8, 100, 25}},
        {form.PasswordEdit, "PasswordEdit", "", {120, 53, 496, 23}},
        {form.ArchiveEdit, "ArchiveEdit", "", {120, 82, 496, 23}},
        {form.Memo2, "Memo2", "", {160, 171, 280, 297}},
        {form.DirectoryListBox, "DirectoryListBox", "", {8, 136, 336, 105}},
        {form.FileListBox, "FileListBox", "", {336, 136, 280, 265}},
        {form.ClearBtn, "ClearBtn", "Clear form", {541, 111, 75, 25}},
    };
    // Reads the caption through whichever base class has one. Edits and lists match neither cast
    // and yield a null QString, which compares equal to the empty caption in the table.
    const auto caption = [](QWidget* control) {
        if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
        return QString();
    };
    // SCOPED_TRACE adds the control's name to a failure message; without it a failing row could
    // not be told from its neighbours.
    for (const Case& c : labels) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), QLatin1String(c.name));
        EXPECT_EQ(caption(c.control), QLatin1String(c.caption));
        EXPECT_TRUE(c.control->font().bold());
        // A wider font than the designed one may grow a label; nothing shrinks it.
        EXPECT_EQ(c.control->pos(), c.place.topLeft());
        EXPECT_GE(c.control->width(), c.place.width());
        EXPECT_GE(c.control->height(), c.place.height());
    }
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), QLatin1String(c.name));
        EXPECT_EQ(caption(c.control), QLatin1String(c.caption));
        EXPECT_EQ(c.control->geometry(), c.place);
    }
    EXPECT_FALSE(form.InfoImage->pixmap().isNull());
}

TEST_F(MainFormTest, FormResizeLaysOutAMaximisedWindow) {
    TMainForm& form = Form();
    // The labels as designed, whatever the width of the font in use.
    form.Label1->setGeometry(8, 56, 98, 15);
    form.Label2->setGeometry(8, 115, 53, 15);
    form.Label3->setGeometry(336, 115, 75, 15);
    form.Label5->setGeometry(16, 304, 38, 15);
    // Replaces the outer window size that FormResize works from, so the expected numbers hold on a
    // screen of any size and without showing the window.
    form.SetOuterSizeSource([] { return QSize(1920, 1050); });

    form.FormResize();

    // The numbers follow from 1920 x 1050: the width is 1920 / 2 - 90 = 870 and the height is 1050
    // - 115 - 180 = 755, where 115 is the top of Label3. The memo therefore ends at x = 1860 and y
    // = 905.
    EXPECT_EQ(form.Memo2->geometry(), QRect(990, 150, 870, 755));
    // The left column shares the memo's top and width. The tree ends at 150 + 367 = 517, Label5
    // follows 20 lower at 537, the file list starts at 537 + 15 + 20 = 572, and its height of 333
    // brings it to 905, level with the memo's lower edge.
    EXPECT_EQ(form.DirectoryListBox->geometry(), QRect(8, 150, 870, 367));
    EXPECT_EQ(form.Label5->geometry().topLeft(), QPoint(8, 537));
    EXPECT_EQ(form.FileListBox->geometry(), QRect(8, 572, 870, 333));
    EXPECT_EQ(form.Label3->x(), 990);
    // The fields end where the columns end: 120 + 758 = 878 is the right edge of the left column
    // (8 + 870), and 120 + 1740 = 1860 is that of the memo. InfoImage ends there too, at 1819 + 41
    // = 1860, and ClearBtn starts 50 past the end of Label3, which is 990 + 75 = 1065.
    EXPECT_EQ(form.PasswordEdit->width(), 758);
    EXPECT_EQ(form.ArchiveEdit->width(), 1740);
    EXPECT_EQ(form.ClearBtn->x(), 1115);
    EXPECT_EQ(form.InfoImage->x(), 1819);
}

TEST_F(MainFormTest, ResizingTheWindowRunsFormResize) {
    TMainForm& form = Form();
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The layout is based on the outer size, window frame included, so the expectation reads
    // frameGeometry() and not size(). Where the platform adds no frame, the width is 1000 / 2 - 90
    // = 410. The top of Label3 is read from the form for the height because the test does not fix
    // it.
    EXPECT_EQ(form.Memo2->width(), form.frameGeometry().width() / 2 - 90);
    EXPECT_EQ(form.Memo2->height(), form.frameGeometry().height() - form.Label3->y() - 180);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainFormTest, CreateRefusesAnEmptyPasswordOrSelection) {
    const QString file = WriteFile(QStringLiteral("a.txt"), "content");
    struct Case {
        QStringList selection;
        QString password;
        QString message;
    };
    // Each case lacks exactly one of the two things a creation needs, so the message that appears
    // can be put down to that one.
    const Case cases[] = {
        {{file}, QString(), QStringLiteral("A password is required")},
        {{}, QStringLiteral("secret"), QStringLiteral("No files have been selected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Both lists have to be emptied for each round: Messages is compared as a whole, and
        // Select adds to the memo, so the file of the first case would otherwise count as a
        // selection in the second.
        Messages.clear();
        Form().Memo2->Clear();
        Select(c.selection, c.password);
        Create();
        EXPECT_EQ(Messages, std::vector<QString>{c.message});
        EXPECT_TRUE(Errors.empty());
        // A refusal must come before anything is written: a.txt is still the only file, and the
        // name field has not been filled in.
        EXPECT_EQ(QDir(FDirectory).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});
        EXPECT_TRUE(Form().ArchiveEdit->text().isEmpty());
    }
}

TEST_F(MainFormTest, CreateWritesIntoTheFileListsDirectoryAndNamesTheArchive) {
    // The source lies in src while the file list shows FDirectory, so the two places an archive
    // could go to differ and the test can tell which one is used.
    const QString file = WriteFile(QStringLiteral("src/a.txt"), "first member");
    // Read before any operation, since it is the colour the field has to return to after a clear
    // and to keep after a failure.
    const QColor windowColour = zarnovik::Color(Form().ArchiveEdit);

    Select({file}, QStringLiteral("secret"));
    Create();
    // With the name field left empty, the archive gets the default name in the directory the file
    // list shows, not next to the source file.
    const QString defaultArchive = FDirectory + QStringLiteral("/encryptedFile.zip");
    // The streamed text is evaluated only when the expectation fails, that is when Errors has an
    // entry, so front() is not called on an empty vector here or in the later checks of this form.
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_TRUE(QFile::exists(defaultArchive));
    EXPECT_EQ(Form().ArchiveEdit->text(), defaultArchive);
    EXPECT_EQ(zarnovik::Color(Form().ArchiveEdit), Green);

    // A bare name is joined to the directory of the file list at the moment of pressing. After the
    // switch to src, a.zip becomes FDirectory/src/a.zip, and the field then shows that full path.
    Form().ArchiveEdit->setText(QStringLiteral("a.zip"));
    Form().FileListBox->SetDirectory(FDirectory + QStringLiteral("/src"));
    Form().CreateBtnClick();
    WaitForWork();
    const QString named = FDirectory + QStringLiteral("/src/a.zip");
    EXPECT_TRUE(QFile::exists(named));
    EXPECT_EQ(Form().ArchiveEdit->text(), named);

    // Pressed again, the full path the name field now shows is taken as it stands, not joined to the directory
    // a second time: the same archive is asked about and replaced.
    Create();
    EXPECT_TRUE(Errors.empty());
    // One question in total also shows that the two earlier creations, whose archives did not
    // exist yet, asked nothing.
    EXPECT_EQ(Questions, std::vector<QString>{named + QStringLiteral(" already exists. Do you want to replace it?")});
    EXPECT_EQ(Form().ArchiveEdit->text(), named);
    EXPECT_EQ(zarnovik::Color(Form().ArchiveEdit), Green);
    // An operation must leave no override cursor behind, or the pointer would keep its busy shape
    // over the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A blank line among the selected files is an empty path, and the creation fails on it.
    Form().ClearBtnClick();
    EXPECT_EQ(zarnovik::Color(Form().ArchiveEdit), windowColour);
    // No row of the file list is chosen at this point, so the double-click handler appends an
    // empty line; Select then adds the file below it.
    Form().FileListBoxDblClick();
    Select({file}, QStringLiteral("secret"));
    ASSERT_EQ(MemoLines(), (QStringList{QString(), file}));
    Create();
    EXPECT_EQ(Errors.size(), 1u);
    // The field was emptied by the clear above. A failed creation must neither fill in a name nor
    // turn the field green, as both are signs of success.
    EXPECT_TRUE(Form().ArchiveEdit->text().isEmpty());
    EXPECT_EQ(zarnovik::Color(Form().ArchiveEdit), windowColour);
}

TEST_F(MainFormTest, DecryptListsAndExtractsWhatCreateWrote) {
    // A short member, a long one that compresses well, and a binary one. The last needs its
    // explicit length of 4: it begins with a zero byte, so a QByteArray built from the pointer
    // alone would be empty.
    const QByteArray contents[] = {"one", QByteArray(100000, 'x'), QByteArray("\x00\x01\x02\xff", 4)};
    const QStringList names = {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.bin")};
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << WriteFile(QStringLiteral("src/") + names[i], contents[i]);
    }
    Select(files, QStringLiteral("pass word"));
    Form().CreateBtnClick();
    WaitForWork();
    const QString archive = Form().ArchiveEdit->text();
    Form().ClearBtnClick();

    // A line that belongs to no archive: the exact comparison below proves that an extraction
    // empties the memo before it writes its report.
    Form().Memo2->Append(QStringLiteral("left over"));
    Form().PasswordEdit->setText(QStringLiteral("pass word"));
    AnswerDialogWith(archive);
    Decrypt();

    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    // The members are reported in the order in which they were selected, and the line with the
    // count comes last.
    EXPECT_EQ(MemoLines(),
              (QStringList{QStringLiteral("Extracted: one.txt"), QStringLiteral("Extracted: two.txt"),
                           QStringLiteral("Extracted: three.bin"), QStringLiteral("3 file(s) in archive")}));
    EXPECT_EQ(Form().ArchiveEdit->text(), archive);
    EXPECT_EQ(zarnovik::Color(Form().ArchiveEdit), Green);
    // Extraction writes to the folder temp below FDirectory. The members carry bare file names, so
    // the src part of the source paths does not come back.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(FDirectory + QStringLiteral("/temp/") + names[i]), contents[i]) << i;
    }
}

TEST_F(MainFormTest, DecryptChangesNothingWhenCancelledAndRefusesAnEmptyPassword) {
    const QString file = WriteFile(QStringLiteral("a.txt"), "content");
    Select({file}, QStringLiteral("secret"));
    Form().CreateBtnClick();
    WaitForWork();
    const QString archive = Form().ArchiveEdit->text();

    // An empty path stands for a file dialog that was cancelled. The selection and the archive
    // name from the creation must then stay as they are.
    AnswerDialogWith(QString());
    Form().DecryptBtnClick();
    WaitForWork();
    EXPECT_EQ(MemoLines(), QStringList{file});
    EXPECT_EQ(Form().ArchiveEdit->text(), archive);

    Form().PasswordEdit->clear();
    AnswerDialogWith(archive);
    Form().DecryptBtnClick();
    WaitForWork();
    // Comparing the whole vector also shows that the cancelled dialog before it brought up no
    // message.
    EXPECT_EQ(Messages, std::vector<QString>{QStringLiteral("A password is required")});
    // Unlike a cancelled dialog, a refusal after an archive has been chosen leaves the selection
    // empty. It still comes before any output, so the temp folder is not made.
    EXPECT_EQ(Form().Memo2->LineCount(), 0);
    EXPECT_FALSE(QDir(QStringLiteral("temp")).exists());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainFormTest, AFailedExtractionLeavesTheSelectionCleared) {
    const QString file = WriteFile(QStringLiteral("a.txt"), "content");
    Select({file}, QStringLiteral("secret"));
    Form().CreateBtnClick();
    WaitForWork();
    const QString archive = Form().ArchiveEdit->text();
    Form().ClearBtnClick();

    // The selection is filled again so that there is something to lose: the check below would pass
    // on an empty memo whatever the extraction did.
    Select({file}, QStringLiteral("wrong"));
    AnswerDialogWith(archive);
    Decrypt();
    // The error names the member that failed. A failed extraction does not put the selection back,
    // whereas a cancelled one does, as ACancelledExtractionGivesTheSelectionBack checks.
    EXPECT_EQ(Errors, std::vector<QString>{QStringLiteral("Code verification FAILED in a.txt")});
    EXPECT_EQ(Form().Memo2->LineCount(), 0);
    EXPECT_TRUE(Form().ArchiveEdit->text().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, ClearEmptiesTheFormAfterAnOperation) {
    const QString file = WriteFile(QStringLiteral("a.txt"), "content");
    const QColor windowColour = zarnovik::Color(Form().ArchiveEdit);
    Select({file}, QStringLiteral("secret"));
    Form().CreateBtnClick();
    WaitForWork();
    ASSERT_EQ(zarnovik::Color(Form().ArchiveEdit), Green);

    // Uses the button's own click() and not the handler, so the connection between the two is
    // covered as well.
    Form().ClearBtn->click();
    EXPECT_EQ(Form().Memo2->LineCount(), 0);
    EXPECT_TRUE(Form().ArchiveEdit->text().isEmpty());
    EXPECT_TRUE(Form().PasswordEdit->text().isEmpty());
    EXPECT_EQ(zarnovik::Color(Form().ArchiveEdit), windowColour);
}

TEST_F(MainFormTest, DoubleClickAppendsTheSelectedFileOrAnEmptyLine) {
    WriteFile(QStringLiteral("a.txt"), "a");
    WriteFile(QStringLiteral("b.txt"), "b");
    TMainForm& form = Form();
    // Tall enough that two rows leave free space in the list; the empty point is taken 5 pixels
    // above the lower edge of the viewport, and the assertion below makes sure no row reaches it.
    form.resize(1000, 900);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const QPoint emptyArea(5, form.FileListBox->viewport()->height() - 5);
    ASSERT_EQ(form.FileListBox->itemAt(emptyArea), nullptr);
    // Qt does not emit itemDoubleClicked for a point without an item, so the empty line expected
    // here cannot come from that signal. Mouse events of an item view arrive at its viewport,
    // hence the target.
    QTest::mouseDClick(form.FileListBox->viewport(), Qt::LeftButton, {}, emptyArea);
    // Rows are sorted by name, so row 1 is b.txt. The handler is called directly this time and
    // takes the current row.
    form.FileListBox->setCurrentRow(1);
    form.FileListBoxDblClick();

    EXPECT_EQ(MemoLines(), (QStringList{QString(), FDirectory + QStringLiteral("/b.txt")}));
}

TEST_F(MainFormTest, ASelectedFileNameKeepsItsNoBreakSpace) {
    const QString file = WriteFile(QStringLiteral("no\u00A0break.txt"), "content");
    // A second file whose name differs only in having an ordinary space.
    // QTextDocument::toPlainText() turns U+00A0 into such a space, and a path read that way would
    // name this file and pack it without an error. Only the member name and the content checked
    // below would show the mix-up.
    WriteFile(QStringLiteral("no break.txt"), "another file");
    const QList<QListWidgetItem*> items = Form().FileListBox->findItems(QFileInfo(file).fileName(), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    Form().FileListBox->setCurrentItem(items.front());
    ASSERT_EQ(Form().FileListBox->FileName(), file);
    Form().FileListBoxDblClick();
    EXPECT_EQ(MemoLines(), QStringList{file});

    // The password is set directly instead of through Select, so that the path in the memo remains
    // the one the double click put there.
    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Create();
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();

    AnswerDialogWith(Form().ArchiveEdit->text());
    Decrypt();
    EXPECT_EQ(MemoLines(),
              (QStringList{QStringLiteral("Extracted: no\u00A0break.txt"), QStringLiteral("1 file(s) in archive")}));
    EXPECT_EQ(ReadFile(FDirectory + QStringLiteral("/temp/no\u00A0break.txt")), QByteArray("content"));
}

TEST_F(MainFormTest, MouseUpOnTheTreeShowsThatDirectoryAndNothingBelowTheLast) {
    WriteFile(QStringLiteral("sub/inner.txt"), "i");
    TMainForm& form = Form();
    QTreeWidgetItem* current = form.DirectoryListBox->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->childCount(), 1);

    // The handler takes a position in the coordinates of the tree's viewport, which are the ones
    // visualItemRect() returns.
    const QPoint onSub = form.DirectoryListBox->visualItemRect(current->child(0)).center();
    form.DirectoryListBoxMouseUp(onSub.x(), onSub.y());
    EXPECT_EQ(form.FileListBox->Directory(), FDirectory + QStringLiteral("/sub"));
    ASSERT_EQ(form.FileListBox->count(), 1);

    // Collapsing leaves only the top rows, so a point three row heights below the first can lie
    // under the last one. A release there must keep the current directory instead of falling back
    // to some nearby row.
    form.DirectoryListBox->collapseAll();
    const QRect root = form.DirectoryListBox->visualItemRect(form.DirectoryListBox->topLevelItem(0));
    form.DirectoryListBoxMouseUp(root.center().x(), root.bottom() + 3 * root.height());
    EXPECT_EQ(form.FileListBox->Directory(), FDirectory + QStringLiteral("/sub"));
    EXPECT_EQ(form.FileListBox->count(), 1);

    // The same handler on the row itself, to show that the release before it was ignored because
    // of its position and not because the tree had stopped reacting.
    form.DirectoryListBoxMouseUp(root.center().x(), root.center().y());
    EXPECT_EQ(form.FileListBox->Directory(), QDir::rootPath());
}

TEST_F(MainFormTest, InformationMessageHoldsTheHints) {
    Form().InfoImageClick();
    ASSERT_EQ(Messages.size(), 1u);
    const QStringList lines = Messages.front().split(QLatin1Char('\n'));
    const QStringList hints = {QStringLiteral("- Click on a directory to display its content"),
                               QStringLiteral("- Double click on a file to add it to the selected File list"),
                               QStringLiteral("- Drop files or folders on the selected File list, or choose Add "
                                              "folder in its menu; a folder is packed with everything in it"),
                               QStringLiteral("- Clear all items before performing an operation")};
    // indexOf() gives -1 for a missing line. Starting at -1 with a strict comparison therefore
    // covers presence and order at once: a missing first hint fails as -1 > -1, and one that
    // stands above its predecessor fails as well. A hint has to match a whole line.
    qsizetype previous = -1;
    for (const QString& hint : hints) {
        const qsizetype at = lines.indexOf(hint);
        EXPECT_GT(at, previous) << hint.toStdString();
        previous = at;
    }
}

}  // namespace

namespace {

TEST_F(MainFormTest, ALongCreationRunsOffTheInterfaceThreadAndTakesNoInputMeanwhile) {
    const QString large = WriteLargeFile(QStringLiteral("src/large.bin"));
    ShowForm();
    TMainForm& form = Form();
    Select({large}, QStringLiteral("secret"));
    const QString archive = FDirectory + QStringLiteral("/encryptedFile.zip");
    const QString listed = form.FileListBox->Directory();
    QTreeWidgetItem* shown = form.DirectoryListBox->currentItem();
    ASSERT_NE(shown, nullptr);
    // The click further down needs a child row to aim at, here src. The row is expanded because a
    // hidden one has no rectangle to click in.
    ASSERT_GT(shown->childCount(), 0);
    form.DirectoryListBox->expandItem(shown);

    int ticksWhileBusy = 0;
    QTimer timer;
    // Counts only the ticks that fire while the operation runs. If the work blocked the interface
    // thread, no timer event could be delivered in that time and the count would stay 0.
    QObject::connect(&timer, &QTimer::timeout, [&] { ticksWhileBusy += form.Busy() ? 1 : 0; });
    timer.start(1);

    QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
    // Must hold right after the click: it shows that the handler has returned while the work is
    // still going on. Without it the checks on disabled controls would say nothing.
    ASSERT_TRUE(form.Busy());
    for (QWidget* input :
         std::initializer_list<QWidget*>{form.CreateBtn, form.DecryptBtn, form.PasswordEdit, form.ArchiveEdit,
                                         form.Memo2, form.DirectoryListBox, form.FileListBox, form.ClearBtn}) {
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    }
    // isVisible() is false for a child of a window that is not shown, which is why this test needs
    // ShowForm() first.
    EXPECT_TRUE(form.StatusArea->CancelBtn->isVisible());
    EXPECT_TRUE(form.StatusArea->CancelBtn->isEnabled());
    // Clicks and keys meanwhile: none of them may act now or once the operation has ended.
    QTest::mouseClick(form.ClearBtn, Qt::LeftButton);
    QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
    QTest::keyClick(form.PasswordEdit, Qt::Key_X);
    QTest::keyClick(form.CreateBtn, Qt::Key_C, Qt::AltModifier);
    QTest::mouseClick(form.DirectoryListBox->viewport(), Qt::LeftButton, {},
                      form.DirectoryListBox->visualItemRect(shown->child(0)).center());
    WaitForWork();
    timer.stop();

    // The expectations from here on answer the input above one by one: Clear would have emptied
    // the memo, the password and the archive name, the X key would have lengthened the password,
    // and the click on the tree would have moved the file list to src.
    EXPECT_GT(ticksWhileBusy, 0);
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(MemoLines(), QStringList{large});
    EXPECT_EQ(form.PasswordEdit->text(), QStringLiteral("secret"));
    EXPECT_EQ(form.ArchiveEdit->text(), archive);
    EXPECT_EQ(zarnovik::Color(form.ArchiveEdit), Green);
    EXPECT_TRUE(form.CreateBtn->isEnabled() && form.ClearBtn->isEnabled() && form.Memo2->isEnabled());
    EXPECT_EQ(form.StatusArea->ProgressBar->value(), form.StatusArea->ProgressBar->maximum());
    EXPECT_EQ(form.StatusArea->ResultLabel->text(), QStringLiteral("Archive created: ") + archive);
    // The new archive must already be listed when the work has ended; this is checked without
    // waiting for a change notice from the file system.
    EXPECT_FALSE(form.FileListBox->findItems(QStringLiteral("encryptedFile.zip"), Qt::MatchExactly).isEmpty());
    EXPECT_EQ(form.FileListBox->Directory(), listed) << "the click on the disabled tree was acted on";
}

TEST_F(MainFormTest, ReplacingAnArchiveIsAskedAndACancelLeavesTheEarlierOne) {
    const QString small = WriteFile(QStringLiteral("src/a.txt"), "earlier");
    const QString large = WriteLargeFile(QStringLiteral("src/large.bin"));
    ShowForm();
    TMainForm& form = Form();
    Select({small}, QStringLiteral("secret"));
    Create();
    const QString archive = FDirectory + QStringLiteral("/encryptedFile.zip");
    const QByteArray earlier = ReadFile(archive);
    ASSERT_TRUE(Questions.empty());
    // Hidden entries are included so that a scratch file left by the cancelled creation would show
    // up in the comparison at the end.
    const QStringList entries = QDir(FDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    form.Memo2->Append(large);
    // The successful creation put the full path into the field. A short name is set again so that
    // the last checks can tell whether a cancelled run rewrites it.
    form.ArchiveEdit->setText(QStringLiteral("encryptedFile.zip"));
    ReplaceAnswer = false;
    QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
    // With the answer no, nothing is started at all. The question shows the full path although
    // only a short name was entered.
    EXPECT_FALSE(form.Busy());
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(Questions.front().startsWith(archive)) << Questions.front().toStdString();

    ReplaceAnswer = true;
    QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
    ASSERT_TRUE(form.Busy());
    // Pressed right after the start; the large member added to the selection keeps the work from
    // being over by then.
    QTest::mouseClick(form.StatusArea->CancelBtn, Qt::LeftButton);
    WaitForWork();

    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    // Agreeing to the replacement must not cost the earlier archive until the new one is complete:
    // after the cancel its bytes are the same as before.
    EXPECT_EQ(ReadFile(archive), earlier);
    EXPECT_EQ(QDir(FDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
    // The full path is filled in only on success, so a cancelled run leaves the name as entered
    // and the same creation can be started again.
    EXPECT_EQ(form.ArchiveEdit->text(), QStringLiteral("encryptedFile.zip"));
    EXPECT_EQ(MemoLines(), (QStringList{small, large}));
    EXPECT_EQ(form.StatusArea->ResultLabel->text(), QStringLiteral("The operation was cancelled."));
    EXPECT_TRUE(form.CreateBtn->isEnabled());
}

TEST_F(MainFormTest, ClosingTheWindowDuringACreationStopsItAndLeavesNothing) {
    const QString large = WriteLargeFile(QStringLiteral("large.bin"));
    Select({large}, QStringLiteral("secret"));
    QTest::mouseClick(Form().CreateBtn, Qt::LeftButton);
    ASSERT_TRUE(Form().Busy());
    CloseForm();
    // The directory is read straight after CloseForm(), with no WaitForWork() in between, so the
    // work and its clean-up have to be over once the window is closed. Hidden entries are listed
    // to catch a scratch file.
    EXPECT_EQ(QDir(FDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("large.bin")});
}

TEST_F(MainFormTest, ACancelledExtractionGivesTheSelectionBack) {
    // The cancel lands while the large member is extracted at the latest, before the extraction can end.
    const QString large = WriteLargeFile(QStringLiteral("src/large.bin"));
    const QString small = WriteFile(QStringLiteral("src/small.txt"), "small");
    ShowForm();
    TMainForm& form = Form();
    // The large file goes first, so that it is also the first member to be extracted and the
    // cancel finds it unfinished.
    Select({large, small}, QStringLiteral("secret"));
    Create();
    AnswerDialogWith(form.ArchiveEdit->text());

    QTest::mouseClick(form.DecryptBtn, Qt::LeftButton);
    ASSERT_TRUE(form.Busy());
    // The selection disappears from the memo as soon as the extraction starts, so the lines found
    // after the cancel have been put back.
    EXPECT_EQ(form.Memo2->LineCount(), 0);
    QTest::mouseClick(form.StatusArea->CancelBtn, Qt::LeftButton);
    WaitForWork();

    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(MemoLines(), (QStringList{large, small}));
    EXPECT_EQ(form.StatusArea->ResultLabel->text(), QStringLiteral("The operation was cancelled."));
}

TEST_F(MainFormTest, AnExtractionNamesItsFolderWhichTheButtonOpens) {
    const QString file = WriteFile(QStringLiteral("src/a.txt"), "content");
    ShowForm();
    TMainForm& form = Form();
    Select({file}, QStringLiteral("secret"));
    Create();
    AnswerDialogWith(form.ArchiveEdit->text());
    Decrypt();

    const QString folder = FDirectory + QStringLiteral("/temp");
    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/a.txt")), QByteArray("content"));
    EXPECT_EQ(form.StatusArea->ResultLabel->text(), QStringLiteral("Extracted into: ") + folder);
    EXPECT_EQ(form.StatusArea->ProgressBar->value(), form.StatusArea->ProgressBar->maximum());
    // The button has to be visible before it is clicked; the click must then pass on the same
    // folder the result line names.
    ASSERT_TRUE(form.StatusArea->OpenFolderBtn->isVisible());
    QTest::mouseClick(form.StatusArea->OpenFolderBtn, Qt::LeftButton);
    EXPECT_EQ(OpenedFolders, std::vector<QString>{folder});
    // The status area sits below the designed controls and overlaps none of them.
    EXPECT_GT(form.StatusArea->y(), form.Memo2->geometry().bottom());
    EXPECT_GT(form.StatusArea->y(), form.FileListBox->geometry().bottom());
    EXPECT_LE(form.StatusArea->geometry().bottom(), form.rect().bottom());
}

TEST_F(MainFormTest, AnArchiveOfAnotherWriterWithoutAesIsReadAndTheStatusAreaSaysWhatItIs) {
    // Another writer's archive, made by 7-Zip: a ZipCrypto member ("sealed, weakly", password "secret"), then one
    // added without a password. Committed, so that the window test starts no child process.
    QFile::copy(QStringLiteral(SEKVORA_APP_TEST_DATA_DIR "/zipcrypto-and-plain.zip"),
                FDirectory + QStringLiteral("/legacy.zip"));
    ShowForm();
    TMainForm& form = Form();
    form.PasswordEdit->setText(QStringLiteral("secret"));
    AnswerDialogWith(FDirectory + QStringLiteral("/legacy.zip"));
    Decrypt();

    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(ReadFile(FDirectory + QStringLiteral("/temp/a.txt")), QByteArray("sealed, weakly"));
    EXPECT_EQ(ReadFile(FDirectory + QStringLiteral("/temp/photo.jpg")), QByteArray("anyone's"));
    // Two separate warnings: one for the member that carries no password, one for the weak scheme
    // of the archive as a whole. Neither stops the extraction, and both members are written.
    const QStringList warnings = {
        QStringLiteral("photo.jpg is not encrypted: anyone could have changed it"),
        QStringLiteral("legacy.zip uses ZipCrypto, a password scheme that protects little: re-pack it with AES "
                       "(zarnovik create)")};
    EXPECT_TRUE(form.StatusArea->WarningLabel->isVisible());
    EXPECT_EQ(form.StatusArea->WarningLabel->text(), warnings.join(QLatin1Char('\n')));
    // The warnings close the report in the memo, so only the last two lines are compared; the
    // status area shows the same two joined by a line break.
    EXPECT_EQ(MemoLines().mid(MemoLines().size() - 2), warnings);
    EXPECT_LE(form.StatusArea->geometry().bottom(), form.rect().bottom());
}

// Delivers a drag and its drop to the widget as the window would.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint point(target->width() / 2, target->height() / 2);
    // The enter event has to come first, as in a real drag: QApplication delivers the drop to the
    // widget that accepted the enter. The mime data may live on the stack because sendEvent()
    // returns only after the event has been handled.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter means that no drop would follow, so this counts as a refusal of the whole
    // drag.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(MainFormTest, DroppedFilesAndFoldersBecomeLocalPathsAndNothingElseComesIn) {
    // The space in the name shows that the URL is turned back into a plain path: its encoded form
    // would have %20 there.
    const QString file = WriteFile(QStringLiteral("a b.txt"), "a");
    QDir().mkdir(QStringLiteral("folder"));
    const QString folder = FDirectory + QStringLiteral("/folder");
    TMainForm& form = Form();

    EXPECT_FALSE(Drop(form.Memo2->viewport(), {QUrl(QStringLiteral("https://example.org/a.txt"))}));
    EXPECT_EQ(form.Memo2->LineCount(), 0);

    // In a mixed drop the local entries are taken and the web address is skipped without refusing
    // the rest. The trailing slash of the folder is removed, so it reads like a folder added in
    // another way.
    EXPECT_TRUE(Drop(form.Memo2->viewport(), {QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/")),
                                              QUrl::fromLocalFile(folder + QLatin1Char('/'))}));
    EXPECT_EQ(MemoLines(), (QStringList{file, folder}));

    // Elsewhere on the window the same: the edits leave their drops to the window, which adds them.
    EXPECT_FALSE(form.PasswordEdit->acceptDrops());
    EXPECT_FALSE(form.ArchiveEdit->acceptDrops());
    EXPECT_TRUE(Drop(&form, {QUrl::fromLocalFile(file)}));
    EXPECT_FALSE(Drop(&form, {QUrl(QStringLiteral("ftp://example.org/x"))}));
    // The same file stands in the list twice: a drop appends and does not look for duplicates.
    EXPECT_EQ(MemoLines(), (QStringList{file, folder, file}));
    EXPECT_TRUE(form.PasswordEdit->text().isEmpty());
}

TEST_F(MainFormTest, AddFolderInTheSelectionsMenuAddsTheFolderTheFileListShows) {
    WriteFile(QStringLiteral("sub/a.txt"), "a");
    ShowForm();
    TMainForm& form = Form();
    // Nothing is chosen in the list itself; the folder added is the one whose content it shows.
    form.FileListBox->SetDirectory(FDirectory + QStringLiteral("/sub"));

    EXPECT_TRUE(ChooseAddFolder());
    EXPECT_EQ(MemoLines(), QStringList{FDirectory + QStringLiteral("/sub")});
}

TEST_F(MainFormTest, TheTreeAndTheFileListFollowTheFileSystem) {
    WriteFile(QStringLiteral("a.txt"), "a");
    TMainForm& form = Form();
    QTreeWidgetItem* current = form.DirectoryListBox->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->childCount(), 0);
    // Reads the children through the item fetched at the start, so that item has to survive the
    // updates: a tree that rebuilt this row would leave the pointer dangling.
    const auto childNames = [current] {
        QStringList names;
        for (int i = 0; i < current->childCount(); ++i) {
            names << current->child(i)->text(0);
        }
        return names;
    };

    // Made in the order m, b and expected as b, m, so a tree that only appended new folders would
    // fail.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("m")));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("b")));
    WriteFile(QStringLiteral("later.txt"), "l");
    // Changes in the file system reach the window through the event loop some time later.
    // qWaitFor() processes events until the condition holds or its time is up, where a direct
    // comparison would come too early.
    EXPECT_TRUE(QTest::qWaitFor([&] { return childNames() == QStringList{QStringLiteral("b"), QStringLiteral("m")}; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FileListBox->count() == 2; }));
    EXPECT_EQ(form.FileListBox->item(1)->text(), QStringLiteral("later.txt"));

    // Only one of the two folders goes, so the update has to remove the right row and keep the
    // other.
    ASSERT_TRUE(QDir().rmdir(QStringLiteral("b")));
    ASSERT_TRUE(QFile::remove(QStringLiteral("a.txt")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return childNames() == QStringList{QStringLiteral("m")}; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FileListBox->count() == 1; }));
}

TEST_F(MainFormTest, TheKeyboardAddsFilesWalksTheTreeAndNeverTypesShortcutsIntoThePassword) {
    WriteFile(QStringLiteral("a.txt"), "a");
    WriteFile(QStringLiteral("sub/inner.txt"), "i");
    ShowForm();
    TMainForm& form = Form();

    form.FileListBox->setFocus();
    form.FileListBox->setCurrentRow(0);
    QTest::keyClick(form.FileListBox, Qt::Key_Return);
    EXPECT_EQ(MemoLines(), QStringList{FDirectory + QStringLiteral("/a.txt")});

    form.DirectoryListBox->setFocus();
    // One step down from the current directory is its only child, sub. Moving with the keys must
    // update the file list just as a release of the mouse does.
    QTest::keyClick(form.DirectoryListBox, Qt::Key_Down);
    EXPECT_EQ(form.FileListBox->Directory(), FDirectory + QStringLiteral("/sub"));
    ASSERT_EQ(form.FileListBox->count(), 1);
    QTest::keyClick(form.DirectoryListBox, Qt::Key_Up);
    EXPECT_EQ(form.FileListBox->Directory(), FDirectory);

    // Alt+C is the create button's key: it runs the handler and types nothing.
    form.PasswordEdit->setFocus();
    QTest::keyClicks(form.PasswordEdit, QStringLiteral("pw"));
    // With the memo empty, Alt+C ends in a message instead of starting an archive, and that
    // message proves that the shortcut reached the create handler.
    form.Memo2->Clear();
    QTest::keyClick(form.PasswordEdit, Qt::Key_C, Qt::AltModifier);
    // A second Alt combination, which must not leave a letter in the password either.
    QTest::keyClick(form.PasswordEdit, Qt::Key_Q, Qt::AltModifier);
    // A button's key presses it a moment later, as a click would look.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Messages.empty(); }));
    EXPECT_EQ(form.PasswordEdit->text(), QStringLiteral("pw"));
    EXPECT_EQ(Messages, std::vector<QString>{QStringLiteral("No files have been selected")});

    // The toggle inside the field shows the password and masks it again.
    auto* toggle = form.PasswordEdit->findChild<QAction*>(QStringLiteral("ShowPasswordAction"));
    ASSERT_NE(toggle, nullptr);
    QToolButton* button = nullptr;
    // QLineEdit shows an action as a tool button of its own making, so the button is found by the
    // action it carries. Clicking it tests what the user would press, not just the action.
    for (QToolButton* candidate : form.PasswordEdit->findChildren<QToolButton*>()) {
        if (candidate->defaultAction() == toggle) button = candidate;
    }
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Password);
}

// Large enough that the engine, on every core, reports several times within the one member.

// Watches the status area while an operation runs: a fast timer that must keep firing, and every value the
// bar takes strictly between its start and its end, with the member line shown at that moment.
class TProgressWatch {
public:
    // The form has to outlive the watch, which keeps a reference to it. Both lambdas capture this,
    // so the object must stay where it was built.
    explicit TProgressWatch(TMainForm& form) : FForm(form) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Ticks += FForm.Busy() ? 1 : 0; });
        FTimer.start(1);
        const QProgressBar* bar = form.StatusArea->ProgressBar;
        FConnection = QObject::connect(bar, &QProgressBar::valueChanged, [this, bar](int value) {
            // The end values are left out because they appear in any run: 0 at the start and the
            // maximum at the end. Only a value between them shows that progress was reported while
            // the work was under way.
            if (FForm.Busy() && value > 0 && value < bar->maximum()) {
                ++Inside;
                MemberInside = FForm.StatusArea->MemberLabel->text();
            }
        });
    }
    // The bar lives on after the watch, and its connection has no context object that would end
    // it. Without the disconnect, the next change of value would write into a destroyed object.
    // The timer needs no such step, since it is a member and its connection goes with it.
    ~TProgressWatch() { QObject::disconnect(FConnection); }
    // A copy would have counters of its own while the connections went on writing to the first
    // object.
    TProgressWatch(const TProgressWatch&) = delete;
    TProgressWatch& operator=(const TProgressWatch&) = delete;

    // Timer events delivered while the form was busy; 0 means that the interface thread did not
    // get to run.
    int Ticks = 0;
    int Inside = 0;
    // The member line at the latest counted value; it stays empty if Inside is 0.
    QString MemberInside;

private:
    TMainForm& FForm;
    QTimer FTimer;
    QMetaObject::Connection FConnection;
};

// SHA-256 of the content as hex text, so large files can be compared without holding two of them
// in memory. If the file cannot be opened or read, the result is a text that is not hex and
// therefore differs from any real digest.
QByteArray FileDigest(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray("<missing>");
}

TEST_F(MainFormTest, TheBarAndTheMemberLineMoveWithinOneLargeMember) {
    const QString large = WriteLargeFile(QStringLiteral("src/large.bin"), LargeMemberMiB);
    ShowForm();
    TMainForm& form = Form();
    Select({large}, QStringLiteral("secret"));
    const QProgressBar* bar = form.StatusArea->ProgressBar;
    // The watch is built before the click, so that no early value is missed, and destroyed on
    // return, so the creation and the extraction are counted separately.
    const auto runWatched = [&](QPushButton* start, const QString& memberLine) {
        TProgressWatch watch(form);
        QTest::mouseClick(start, Qt::LeftButton);
        WaitForWork();
        EXPECT_GT(watch.Ticks, 0);
        // The archive has a single member, so a value between the two ends can only have been
        // reported from within it.
        EXPECT_GT(watch.Inside, 0);
        EXPECT_EQ(watch.MemberInside, memberLine);
        EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
        EXPECT_EQ(bar->value(), bar->maximum());
    };

    runWatched(form.CreateBtn, QStringLiteral("Packing: large.bin"));
    AnswerDialogWith(form.ArchiveEdit->text());
    runWatched(form.DecryptBtn, QStringLiteral("Extracting: large.bin"));
    EXPECT_EQ(FileDigest(FDirectory + QStringLiteral("/temp/large.bin")), FileDigest(large));
}

TEST_F(MainFormTest, CancelWithinALargeMemberStopsItAndLeavesTheWindowAsBefore) {
    const QString small = WriteFile(QStringLiteral("src/small.txt"), "small");
    const QString large = WriteLargeFile(QStringLiteral("src/large.bin"), LargeMemberMiB);
    ShowForm();
    TMainForm& form = Form();
    // The small file comes first, so by the time the large one is named there is already finished
    // work that a cancel has to deal with.
    Select({small, large}, QStringLiteral("secret"));
    Create();
    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    const QString archive = form.ArchiveEdit->text();
    // Digests stand in for the contents here: the archive holds the large member and would be
    // costly to keep in memory for the comparison.
    const QByteArray earlier = FileDigest(archive);
    // The name again, as a user would type it to replace the archive.
    form.ArchiveEdit->setText(QStringLiteral("encryptedFile.zip"));
    const QColor colour = zarnovik::Color(form.ArchiveEdit);
    const auto entries = [](const QString& path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList before = entries(FDirectory);
    const QProgressBar* bar = form.StatusArea->ProgressBar;

    // The cancel lands as soon as the member line names the large member, the last one: only a stop within it
    // ends the work before the bar reaches its end and before the member is complete.
    const auto cancelInside = [&](QPushButton* start) {
        QTest::mouseClick(start, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The line reads "Packing: large.bin" or "Extracting: large.bin", so the shared
                // ending serves both directions. The second condition ends the wait at once if the
                // work finishes early, instead of using up the two minutes.
                return form.StatusArea->MemberLabel->text().endsWith(QStringLiteral(": large.bin")) || !form.Busy();
            },
            120000));
        // A failed ASSERT in a lambda leaves only the lambda; the test itself goes on with the
        // checks after the call.
        ASSERT_TRUE(form.Busy()) << "ended before the member line named the large member";
        QTest::mouseClick(form.StatusArea->CancelBtn, Qt::LeftButton);
        WaitForWork();
        EXPECT_LT(bar->value(), bar->maximum());
        EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
        EXPECT_EQ(form.StatusArea->ResultLabel->text(), QStringLiteral("The operation was cancelled."));
        EXPECT_TRUE(form.CreateBtn->isEnabled() && form.DecryptBtn->isEnabled() && form.Memo2->isEnabled());
        EXPECT_EQ(form.ArchiveEdit->text(), QStringLiteral("encryptedFile.zip"));
        EXPECT_EQ(zarnovik::Color(form.ArchiveEdit), colour);
        EXPECT_EQ(MemoLines(), (QStringList{small, large}));
    };

    cancelInside(form.CreateBtn);
    // The replacement was cancelled midway: the earlier archive is unchanged, and the directory
    // holds the same entries as before, hidden ones included.
    EXPECT_EQ(FileDigest(archive), earlier);
    EXPECT_EQ(entries(FDirectory), before);

    AnswerDialogWith(archive);
    cancelInside(form.DecryptBtn);
    // The small member may be done; nothing of the large one, not even a scratch file, is left.
    const QStringList extracted = entries(FDirectory + QStringLiteral("/temp"));
    EXPECT_TRUE(extracted.isEmpty() || extracted == QStringList{QStringLiteral("small.txt")})
        << extracted.join(u' ').toStdString();
}

TEST_F(MainFormTest, AFolderInTheSelectionIsPackedWithItsContentsAndExtractsAsATree) {
    WriteFile(QStringLiteral("photos/a.txt"), "a");
    WriteFile(QStringLiteral("photos/2024/b.txt"), "b");
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("photos/empty")));
    const QString folder = FDirectory + QStringLiteral("/photos");
    // Written in sorted order, as both lists compared with it are sorted first: "2" comes before
    // "a", and "a" before "e". The empty folder is a member of its own, marked by the trailing
    // slash.
    const QStringList members = {QStringLiteral("photos/2024/b.txt"), QStringLiteral("photos/a.txt"),
                                 QStringLiteral("photos/empty/")};
    ShowForm();
    TMainForm& form = Form();

    enum class Way { Typed, Dropped, Added };
    // Added has to stay last: it leaves its archive inside photos, and a later round would pack
    // that file as a fourth member.
    for (const Way way : {Way::Typed, Way::Dropped, Way::Added}) {
        SCOPED_TRACE(static_cast<int>(way));
        QTest::mouseClick(form.ClearBtn, Qt::LeftButton);
        // Removes the output of the round before, so that the files checked at the end can only
        // come from this one.
        QDir(FDirectory + QStringLiteral("/temp")).removeRecursively();
        // Added moves the list into the folder, and the directory shown decides where the archive
        // goes, so each round starts again from FDirectory.
        form.FileListBox->SetDirectory(FDirectory);
        switch (way) {
            case Way::Typed:
                form.Memo2->setFocus();
                QTest::keyClicks(form.Memo2, folder);
                break;
            case Way::Dropped:
                ASSERT_TRUE(Drop(form.Memo2->viewport(), {QUrl::fromLocalFile(folder)}));
                break;
            case Way::Added:
                // The archive then goes into the very folder being packed.
                form.FileListBox->SetDirectory(folder);
                ASSERT_TRUE(ChooseAddFolder());
                break;
        }
        ASSERT_EQ(MemoLines(), QStringList{folder});
        QTest::keyClicks(form.PasswordEdit, QStringLiteral("secret"));
        QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
        WaitForWork();
        ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
        const QString archive = form.ArchiveEdit->text();

        QStringList stored;
        // Reads the member names from the archive through the engine itself, so a mistake in the
        // window's report cannot hide one in the archive. In the Added round the three names also
        // prove that the archive did not pack itself.
        for (const sekvora::ArchiveMemberInfo& member :
             sekvora::TZCClass(archive.toStdU16String(), u"secret").ListZipArchive()) {
            stored << QString::fromStdU16String(member.Name);
        }
        stored.sort();
        EXPECT_EQ(stored, members);

        AnswerDialogWith(archive);
        QTest::mouseClick(form.DecryptBtn, Qt::LeftButton);
        WaitForWork();
        ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
        QStringList lines = MemoLines();
        ASSERT_FALSE(lines.isEmpty());
        // Takes the count off the end so that only member lines remain. The empty folder is
        // counted too, which makes three with two real files.
        EXPECT_EQ(lines.takeLast(), QStringLiteral("3 file(s) in archive"));
        for (QString& line : lines) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("Extracted: "))) << line.toStdString();
            line.remove(0, QStringLiteral("Extracted: ").size());
        }
        lines.sort();
        EXPECT_EQ(lines, members);
        const QString tree = FDirectory + QStringLiteral("/temp/photos");
        EXPECT_EQ(ReadFile(tree + QStringLiteral("/a.txt")), QByteArray("a"));
        EXPECT_EQ(ReadFile(tree + QStringLiteral("/2024/b.txt")), QByteArray("b"));
        // The empty folder has no content to check; that it exists as a directory shows its member
        // was not skipped or written as a file.
        EXPECT_TRUE(QFileInfo(tree + QStringLiteral("/empty")).isDir());
    }
}

}  // namespace
