// The window as an archive manager: an archive opened from the desktop or the window, its contents shown,
// extracted in whole or in part where the user says, tested, added to and deleted from, and the traps of the
// packing form that made users fail where they had done nothing wrong.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <map>
#include <string>

#include "FormFixture.h"
#include "app/Launch.h"
#include "app/TStatusArea.h"
#include "zip/TZCClass.h"

namespace {

using zarnovik::TReplaceAnswer;

// Returns the SHA-256 of a file, read through the device so that an archive of several hundred MiB
// need not be held in memory. An unreadable file gives the 9-byte marker, which can never equal a
// 32-byte digest.
QByteArray Digest(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray("<missing>");
}

// Reads a little-endian number by starting at its highest byte: the bytes 34 12 with width 2 give
// 0x12, then 0x1234. The cast keeps a byte of 0x80 or more from being sign-extended over the bits
// already gathered. The caller keeps at + width inside bytes, and width at 4 or less.
std::uint32_t Le(const QByteArray& bytes, qsizetype at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Where each member's stored bytes (salt, verifier, ciphertext, code) lie in the archive, by name.
std::map<QString, std::pair<qsizetype, qsizetype>> MemberData(const QByteArray& zip) {
    std::map<QString, std::pair<qsizetype, qsizetype>> members;
    // The end record closes a ZIP, so the search runs backwards: stored bytes further ahead may
    // hold the same four by chance. Without a record the map stays empty.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0) return members;
    // The end record holds the offset of the central directory at 16 and the number of its entries
    // at 10.
    qsizetype record = Le(zip, end + 16, 4);
    for (std::uint32_t n = Le(zip, end + 10, 2); n > 0; --n) {
        const std::uint32_t nameLength = Le(zip, record + 28, 2);
        const std::uint32_t local = Le(zip, record + 42, 4);
        const QString name = QString::fromUtf8(zip.mid(record + 46, nameLength));
        // The data follows the local header's 30 fixed bytes, its name and its extra field. Both
        // lengths are read from the local header, because its extra field may differ from the
        // central one: a header at 0 with a 5-byte name and 11 extra bytes puts the data at 46.
        // The size comes from the central record, since a local header may leave it to a later
        // descriptor.
        members[name] = {local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2), Le(zip, record + 20, 4)};
        // The next central record starts after the 46 fixed bytes, the name, the extra field and
        // the comment. Leaving one out would make every later read land at the wrong offset.
        record += 46 + nameLength + Le(zip, record + 30, 2) + Le(zip, record + 32, 2);
    }
    return members;
}

// Each member's stored bytes by name: a member copied untouched keeps every one of them, a member
// re-encrypted changes all.
std::map<QString, QByteArray> RawMembers(const QString& path) {
    QFile file(path);
    // An ASSERT cannot be used in a function that returns a value, so an unreadable file is
    // recorded as a failure and the result is an empty map.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray zip = file.readAll();
    std::map<QString, QByteArray> members;
    for (const auto& [name, where] : MemberData(zip)) members[name] = zip.mid(where.first, where.second);
    return members;
}

// Drives the archive view through its real buttons, keys and drops, while the recorders of
// MainFormTest stand in for the dialogs. A test therefore sets ChosenFolder, ChosenFiles or the
// replies before it clicks, and calls WaitForWork before it looks at the files or the result of an
// operation.
class ArchiveViewTest : public MainFormTest {
protected:
    // An archive of "a.txt", "docs/b.txt", "docs/deep/c.txt" and the folder entries of "docs", made by the
    // library itself, so that the window is tested against what the engine writes.
    QString MakeArchive(const QString& name = QStringLiteral("photos.zip"), const QByteArray& large = {}) {
        const QString a = WriteFile(QStringLiteral("src/a.txt"), "alpha");
        WriteFile(QStringLiteral("src/docs/b.txt"), "bravo");
        // An empty large means the default text, so this helper cannot make an empty c.txt.
        WriteFile(QStringLiteral("src/docs/deep/c.txt"), large.isEmpty() ? QByteArray("charlie") : large);
        const QString path = FDirectory + QLatin1Char('/') + name;
        sekvora::TZCClass archive(path.toStdU16String(), u"secret");
        archive.SetDestination(path.toStdU16String());
        // The file and the folder are handed over separately, so the stored names begin at "a.txt"
        // and "docs/" and carry no "src/".
        archive.FileList() = {a.toStdU16String(), (FDirectory + QStringLiteral("/src/docs")).toStdU16String()};
        archive.EncryptZipArchive();
        return path;
    }

    // Finds a row by the stored name kept in its user data, not by the text shown: the folder
    // displayed as "docs" is looked up as "docs/". A name without a row records a failure and
    // gives null, so callers that use the pointer at once rely on the row being there.
    QTreeWidgetItem* Row(const QString& storedName) {
        for (QTreeWidgetItemIterator it(Form().ArchiveView->Members); *it != nullptr; ++it) {
            if ((*it)->data(0, Qt::UserRole).toString() == storedName) return *it;
        }
        ADD_FAILURE() << "no row for " << storedName.toStdString();
        return nullptr;
    }

    // Clears first, so that the selection afterwards is made by these names alone and nothing is
    // left from an earlier step.
    void SelectRows(const QStringList& storedNames) {
        Form().ArchiveView->Members->clearSelection();
        for (const QString& name : storedNames) Row(name)->setSelected(true);
    }

    QString ResultText() { return Form().StatusArea->ResultLabel->text(); }

    static std::unique_ptr<QMimeData> Drag(const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }

    // Sends the enter before the drop, because Qt gives a drop to the widget that accepted the
    // drag. Both events only point to the data, which lives until the synchronous sendEvent calls
    // have returned. A drop may start work on the worker, for which the caller has to wait.
    void Drop(QWidget* target, const QStringList& paths) {
        const auto data = Drag(paths);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
};

// A file called "list" really exists here, so its cases show that a command word wins in first
// place but counts as a path after another path. One missing path refuses the whole line, and so
// does a line without arguments.
TEST(WindowPathsTest, OnlyExistingPathsThatNameNoCommandOpenTheWindow) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile(QStringLiteral("list")).open(QIODevice::WriteOnly);
    QFile(QStringLiteral("notes.dat")).open(QIODevice::WriteOnly);
    struct TCase {
        std::vector<std::string> args;
        bool window;
    } cases[] = {{{"zarnovik"}, false},          {{"zarnovik", "notes.dat"}, true},
                 {{"zarnovik", "list"}, false},  {{"zarnovik", "notes.dat", "missing.zip"}, false},
                 {{"zarnovik", "-h"}, false},    {{"zarnovik", "frobnicate"}, false},
                 {{"zarnovik", "notes.dat", "list"}, true}};
    for (TCase& c : cases) {
        std::vector<char*> argv;
        // The pointers lead into the strings of c.args, which must stay unchanged until
        // WindowPaths has returned. data() has to be writable for char*, hence the loop over
        // non-const cases.
        for (std::string& a : c.args) argv.push_back(a.data());
        const auto paths = zarnovik::WindowPaths(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(paths.has_value(), c.window) << c.args.back();
        // The argument was relative, the result is absolute, and the first path given stays first.
        if (paths) EXPECT_EQ(paths->first(), dir.path() + QStringLiteral("/notes.dat"));
    }
}

TEST_F(ArchiveViewTest, AnArchiveGivenAsArgumentShowsItsMembersAndOtherPathsAreSelected) {
    const QString archive = MakeArchive(QStringLiteral("photos.backup"));  // a ZIP by its bytes, not its name
    const QString plain = WriteFile(QStringLiteral("notes.txt"), "n");
    EXPECT_TRUE(zarnovik::IsZipFile(archive));
    EXPECT_FALSE(zarnovik::IsZipFile(plain));

    Form().OpenPaths({plain, archive});
    EXPECT_TRUE(Errors.empty());
    // isHidden() tells the view's own state even though this window is never shown; isVisible()
    // would be false for every child of it.
    EXPECT_FALSE(Form().ArchiveView->isHidden());
    EXPECT_EQ(MemoLines(), QStringList{plain});
    QTreeWidget* members = Form().ArchiveView->Members;
    ASSERT_EQ(members->topLevelItemCount(), 2);
    EXPECT_EQ(members->topLevelItem(0)->text(0), QStringLiteral("docs"));  // folders first
    EXPECT_EQ(members->topLevelItem(1)->text(0), QStringLiteral("a.txt"));
    EXPECT_EQ(Row(QStringLiteral("docs/deep/c.txt"))->parent(), Row(QStringLiteral("docs/deep/")));
    EXPECT_EQ(Row(QStringLiteral("a.txt"))->text(4), QStringLiteral("AES-256 AE-2"));
    EXPECT_FALSE(Row(QStringLiteral("a.txt"))->text(3).isEmpty());
    // Only files count: the rows of "docs" and "docs/deep" are left out.
    EXPECT_EQ(Form().ArchiveView->FileCount(), 3);

    // Sorting by size puts the larger file first in descending order, folders still leading.
    members->sortByColumn(1, Qt::DescendingOrder);
    QTreeWidgetItem* docs = Row(QStringLiteral("docs/"));
    ASSERT_EQ(docs->childCount(), 2);
    // The other child is the file b.txt. Simply reversing the ascending order would put it ahead
    // of the folder.
    EXPECT_EQ(docs->child(0)->text(0), QStringLiteral("deep"));

    // Enter opens and closes a folder row.
    members->setCurrentItem(docs);
    // The state is read first, so the test does not depend on whether the view starts with its
    // folders open.
    const bool expanded = docs->isExpanded();
    QTest::keyClick(members, Qt::Key_Return);
    EXPECT_NE(docs->isExpanded(), expanded);
}

TEST_F(ArchiveViewTest, ExtractSelectedWritesExactlyTheRowsAndFoldersChosenWhereTheUserSays) {
    const QString archive = MakeArchive();
    Form().OpenArchive(archive);
    // A chosen folder row stands for what lies below it: "docs/deep/" brings c.txt, while b.txt,
    // one level up, must stay out.
    SelectRows({QStringLiteral("a.txt"), QStringLiteral("docs/deep/")});
    ChosenFolder = FDirectory + QStringLiteral("/out");

    // Without a password nothing is asked and the password field says what is missing.
    Form().ArchiveView->ExtractSelectedBtn->click();
    EXPECT_EQ(Messages, std::vector<QString>{QStringLiteral("A password is required")});
    // The folder recorder was never called, so the password is checked before the user is asked
    // for a destination.
    EXPECT_TRUE(ProposedFolders.empty());

    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Form().ArchiveView->ExtractSelectedBtn->click();
    WaitForWork();
    // The streamed text is evaluated only when the expectation fails, and then Errors has a front.
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    // The proposal is the archive's path without its extension: "photos.zip" gives the folder
    // "photos" beside it.
    EXPECT_EQ(ProposedFolders, std::vector<QString>{FDirectory + QStringLiteral("/photos")});
    EXPECT_EQ(ReadFile(ChosenFolder + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(ChosenFolder + QStringLiteral("/docs/deep/c.txt")), "charlie");
    EXPECT_FALSE(QFile::exists(ChosenFolder + QStringLiteral("/docs/b.txt")));
    EXPECT_EQ(ResultText(), QStringLiteral("Extracted 2 of 3 members into: ") + ChosenFolder);
    EXPECT_EQ(Form().StatusArea->Folder(), ChosenFolder);

    // A cancelled destination dialog extracts nothing.
    ChosenFolder.clear();
    Form().ArchiveView->ExtractAllBtn->click();
    // There is no wait before this check: the click must not have started any work.
    EXPECT_FALSE(Form().Busy());
    EXPECT_FALSE(QFile::exists(FDirectory + QStringLiteral("/photos")));
}

TEST_F(ArchiveViewTest, TheReplaceQuestionsFiveAnswersDecideForTheFilesInTheWay) {
    const QString archive = MakeArchive();
    // Only a.txt and docs/b.txt are in the way, in that order, so at most two questions can come.
    // An answer for all files, or a cancel, ends the asking after the first. Had a case too few
    // answers, the recorder would reply with cancel and the question count would show it.
    struct TCase {
        QList<TReplaceAnswer> answers;
        std::size_t asked;
        QByteArray a, b;  // a.txt and docs/b.txt afterwards
        bool cancelled;
    } cases[] = {
        {{TReplaceAnswer::replace, TReplaceAnswer::skip}, 2, "alpha", "mine b", false},
        {{TReplaceAnswer::skip, TReplaceAnswer::replace}, 2, "mine a", "bravo", false},
        {{TReplaceAnswer::replaceAll}, 1, "alpha", "bravo", false},
        {{TReplaceAnswer::skipAll}, 1, "mine a", "mine b", false},
        {{TReplaceAnswer::cancel}, 1, "mine a", "mine b", true},
    };
    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Form().OpenArchive(archive);
    for (const TCase& c : cases) {
        // The distance of c from the start of the table is its index, so each case gets a folder
        // of its own, "out0" to "out4". This works only because the loop takes c by reference.
        ChosenFolder = FDirectory + QStringLiteral("/out%1").arg(&c - cases);
        // WriteFile expects a name relative to FDirectory, so that prefix and its slash are cut
        // off: "/w/out0" under "/w" becomes "out0".
        WriteFile(ChosenFolder.mid(FDirectory.size() + 1) + QStringLiteral("/a.txt"), "mine a");
        WriteFile(ChosenFolder.mid(FDirectory.size() + 1) + QStringLiteral("/docs/b.txt"), "mine b");
        ReplaceAnswers = c.answers;
        // The recorder only ever appends, so without this the count would include the questions of
        // earlier cases.
        ReplaceQuestions.clear();
        Form().ArchiveView->ExtractAllBtn->click();
        WaitForWork();
        EXPECT_EQ(ReplaceQuestions.size(), c.asked);
        EXPECT_EQ(ReadFile(ChosenFolder + QStringLiteral("/a.txt")), c.a);
        EXPECT_EQ(ReadFile(ChosenFolder + QStringLiteral("/docs/b.txt")), c.b);
        // Nothing is written before every question is answered: a cancel leaves the folder as it was.
        EXPECT_EQ(QFile::exists(ChosenFolder + QStringLiteral("/docs/deep/c.txt")), !c.cancelled);
    }
    EXPECT_TRUE(Errors.empty());
    // The list was cleared for each case, so this is the question of the last one, whose folder
    // ChosenFolder still names.
    EXPECT_TRUE(ReplaceQuestions.front().startsWith(ChosenFolder + QStringLiteral("/a.txt already exists")));
}

TEST_F(ArchiveViewTest, TheChosenLevelReachesTheWriterAndIsRemembered) {
    // A run of equal bytes shrinks well, so a deflating level has no reason to leave it stored.
    const QString file = WriteFile(QStringLiteral("text.txt"), QByteArray(4096, 'z'));
    // Lists with an empty password, as names and methods can be read without one. In ZIP, method 0
    // is stored and 8 is deflated.
    const auto methodOf = [](const QString& path) {
        sekvora::TZCClass archive(path.toStdU16String(), {});
        return archive.ListZipArchive().front().Method;
    };
    EXPECT_EQ(Form().CompressionBox->currentText(), QStringLiteral("Best"));
    Form().CompressionBox->setCurrentIndex(Form().CompressionBox->findText(QStringLiteral("Store")));
    Select({file}, QStringLiteral("secret"));
    Create();
    EXPECT_EQ(methodOf(FDirectory + QStringLiteral("/encryptedFile.zip")), 0);

    // Destroys the window; the next Form() builds a new one, which can know the level only from
    // the saved settings. SetUp clears those, so the "Best" seen above was the true default.
    CloseForm();
    EXPECT_EQ(Form().CompressionLevel(), 0);
    Form().CompressionBox->setCurrentIndex(Form().CompressionBox->findText(QStringLiteral("Fast")));
    Form().ArchiveEdit->setText(QStringLiteral("fast.zip"));
    Select({file}, QStringLiteral("secret"));
    Create();
    EXPECT_EQ(methodOf(FDirectory + QStringLiteral("/fast.zip")), 8);
}

TEST_F(ArchiveViewTest, AddAndDeleteLeaveTheOtherMembersByteForByte) {
    const QString archive = MakeArchive();
    const auto before = RawMembers(archive);
    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Form().OpenArchive(archive);

    ChosenFiles = {WriteFile(QStringLiteral("new.txt"), "new one")};
    Form().ArchiveView->AddFilesBtn->click();
    WaitForWork();
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    auto after = RawMembers(archive);
    ASSERT_EQ(after.count(QStringLiteral("new.txt")), 1u);
    // With the new member taken out, the comparison of the whole maps also catches a member that
    // was lost or renamed.
    after.erase(QStringLiteral("new.txt"));
    EXPECT_EQ(after, before);
    EXPECT_NE(Row(QStringLiteral("new.txt")), nullptr);  // the view shows the result

    // The Delete key asks, and a No keeps everything.
    SelectRows({QStringLiteral("docs/deep/")});
    // Despite its name, ReplaceAnswer is the recorder's reply to every yes/no question, this one
    // about deleting included.
    ReplaceAnswer = false;
    QTest::keyClick(Form().ArchiveView->Members, Qt::Key_Delete);
    EXPECT_EQ(Questions.size(), 1u);
    // The extra member is new.txt from the step before. A No starts no work, so there is nothing
    // to wait for.
    EXPECT_EQ(RawMembers(archive).size(), before.size() + 1);
    ReplaceAnswer = true;
    SelectRows({QStringLiteral("docs/deep/")});
    QTest::keyClick(Form().ArchiveView->Members, Qt::Key_Delete);
    WaitForWork();
    auto left = RawMembers(archive);
    EXPECT_EQ(left.count(QStringLiteral("docs/deep/c.txt")), 0u);
    EXPECT_EQ(left.at(QStringLiteral("a.txt")), before.at(QStringLiteral("a.txt")));
    EXPECT_EQ(left.at(QStringLiteral("docs/b.txt")), before.at(QStringLiteral("docs/b.txt")));
    EXPECT_EQ(ResultText(), QStringLiteral("Deleted 1 member(s) from: ") + archive);
}

TEST_F(ArchiveViewTest, ACancelDuringEachNewOperationLeavesArchiveAndDestinationAsBefore) {
    const QString archive = [this] {
        // 256 << 20 makes 268,435,456 bytes, filled below as a quarter as many 32-bit words.
        // Random content cannot be deflated away, and the fixed seed gives the same archive in
        // each run.
        QByteArray large(qsizetype(LargeMemberMiB) << 20, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(large.data()), large.size() / 4);
        return MakeArchive(QStringLiteral("big.zip"), large);
    }();
    const QByteArray original = Digest(archive);
    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Form().OpenArchive(archive);
    ChosenFolder = FDirectory + QStringLiteral("/dest");
    ChosenFiles = {WriteLargeFile(QStringLiteral("more.bin"))};
    ReplaceAnswer = true;
    // Each operation has the large member to work through: a cancel cannot come too late.
    const auto cancelled = [&](QPushButton* button) {
        // Deleting "docs/" would take the large member out and leave almost nothing to copy;
        // deleting a.txt keeps it in the archive that has to be rewritten.
        SelectRows({button == Form().ArchiveView->DeleteBtn ? QStringLiteral("a.txt") : QStringLiteral("docs/")});
        button->click();
        // Checked straight after the click, before the event loop can deliver a result, so the
        // cancel that follows meets a running operation.
        EXPECT_TRUE(Form().Busy());
        Form().StatusArea->CancelBtn->click();
        WaitForWork();
        EXPECT_EQ(Form().StatusArea->ResultLabel->text(), QStringLiteral("The operation was cancelled."));
        EXPECT_EQ(Digest(archive), original);
        // A folder that was never created counts as empty too, so an operation that does not
        // extract passes here as well.
        EXPECT_TRUE(QDir(ChosenFolder).isEmpty()) << button->objectName().toStdString();
    };
    // All four run on the same open archive, so each also shows that the cancel before it left the
    // window usable.
    for (QPushButton* button : {Form().ArchiveView->ExtractAllBtn, Form().ArchiveView->TestBtn,
                                Form().ArchiveView->AddFilesBtn, Form().ArchiveView->DeleteBtn}) {
        cancelled(button);
    }
    // A cancel is reported in the status area and must not raise an error box.
    EXPECT_TRUE(Errors.empty());
}

TEST_F(ArchiveViewTest, DropsOpenAnArchiveSelectFilesAndAddToTheOpenArchive) {
    const QString archive = MakeArchive();
    const QString plain = WriteFile(QStringLiteral("notes.txt"), "n");
    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Drop(&Form(), {plain});
    EXPECT_EQ(MemoLines(), QStringList{plain});
    EXPECT_TRUE(Form().ArchiveView->isHidden());

    Drop(&Form(), {archive});
    EXPECT_FALSE(Form().ArchiveView->isHidden());
    // The target decides: the same file dropped on the form was only selected, dropped on the open
    // view it is added to the archive.
    Drop(Form().ArchiveView, {plain});
    WaitForWork();
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(RawMembers(archive).count(QStringLiteral("notes.txt")), 1u);
    Form().ArchiveView->CloseBtn->click();
    EXPECT_TRUE(Form().ArchiveView->isHidden());
    // The designed operations show their lists again: an open view would hide the selection they use.
    Drop(&Form(), {archive});
    ASSERT_FALSE(Form().ArchiveView->isHidden());
    Form().CreateBtnClick();
    WaitForWork();
    EXPECT_TRUE(Form().ArchiveView->isHidden());
    // In a window that is not shown no child is visible, so the first half can only be tested when
    // the form is.
    EXPECT_TRUE(Form().Memo2->isVisible() || !Form().isVisible());
}

TEST_F(ArchiveViewTest, TestNamesEveryDamagedMember) {
    const QString archive = MakeArchive();
    // One byte of each of two members' ciphertext changed (past salt and verifier): their codes no longer match.
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const auto members = MemberData(bytes);
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("docs/b.txt")}) {
        // An AES-256 member starts with 16 bytes of salt and 2 of verifier, so offset 18 is the
        // first byte of ciphertext. The verifier stays intact and the password is still accepted;
        // only the authentication code can reveal the change.
        bytes[members.at(name).first + 18] = static_cast<char>(bytes[members.at(name).first + 18] ^ 1);
    }
    // readAll left the position at the end, where a write would append. From 0 the same number of
    // bytes replaces the old ones exactly.
    file.seek(0);
    file.write(bytes);
    // Closing flushes the buffered bytes before the window reads the archive.
    file.close();
    Form().PasswordEdit->setText(QStringLiteral("secret"));
    Form().OpenArchive(archive);
    Form().ArchiveView->TestBtn->click();
    WaitForWork();
    EXPECT_EQ(ResultText(), QStringLiteral("2 damaged member(s) in: ") + archive);
    // One box names both members, each on a line of its own, rather than one box per member.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors.front().contains(QStringLiteral("\na.txt: "))) << Errors.front().toStdString();
    EXPECT_TRUE(Errors.front().contains(QStringLiteral("\ndocs/b.txt: ")));
}

// The traps of the packing form: each ended in a failure although the user had done nothing wrong.
TEST_F(ArchiveViewTest, AFileChosenAfterAnExtractionStartsANewSelection) {
    const QString file = WriteFile(QStringLiteral("a.txt"), "a");
    Select({file}, QStringLiteral("secret"));
    Create();
    AnswerDialogWith(FDirectory + QStringLiteral("/encryptedFile.zip"));
    Decrypt();
    // The list now holds result lines instead of paths, which is the state the next choice has to
    // cope with.
    ASSERT_TRUE(MemoLines().first().startsWith(QStringLiteral("Extracted: ")));
    Form().FileListBox->setCurrentRow(0);
    Form().FileListBox->item(0)->setSelected(true);
    Form().FileListBoxDblClick();
    // One line means the results were replaced. Had they stayed, Create would have taken them for
    // files to pack.
    EXPECT_EQ(MemoLines().size(), 1);
    Form().ArchiveEdit->setText(QStringLiteral("again.zip"));
    Create();
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_TRUE(QFile::exists(FDirectory + QStringLiteral("/again.zip")));
}

TEST_F(ArchiveViewTest, AnArchiveNamedInsideTheFolderBeingPackedIsWrittenBesideIt) {
    WriteFile(QStringLiteral("site/index.html"), "<p>");
    const QString folder = FDirectory + QStringLiteral("/site");
    // With the list inside the folder being packed, a bare archive name would land in that folder.
    Form().FileListBox->SetDirectory(folder);
    Select({folder}, QStringLiteral("secret"));
    Create();
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/encryptedFile.zip")));
    EXPECT_EQ(Form().ArchiveEdit->text(), FDirectory + QStringLiteral("/encryptedFile.zip"));
    sekvora::TZCClass archive(Form().ArchiveEdit->text().toStdU16String(), {});
    const auto members = archive.ListZipArchive();  // the page, not the archive itself
    ASSERT_EQ(members.size(), 1u);
    // The stored name starts with the packed folder's own name, not with the path leading to it.
    EXPECT_EQ(members.front().Name, u"site/index.html");
}

TEST_F(ArchiveViewTest, QuestionsDefaultToKeepingTheUsersFiles) {
    // The real boxes, answered by Enter and Escape as an unthinking user would.
    const auto oldQuestion = zarnovik::SetQuestionSink({});
    const auto oldReplace = zarnovik::SetReplaceSink({});
    const auto press = [](Qt::Key key) {
        // AskYesNo and AskReplace block, so the key press is queued beforehand and runs inside the
        // dialog's own event loop. It waits up to 5 seconds for the box to become active. Each
        // press serves one box and has to be armed again before the next question.
        QTimer::singleShot(0, [key] {
            QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            QTest::keyClick(QApplication::activeModalWidget(), key);
        });
    };
    press(Qt::Key_Return);
    EXPECT_FALSE(zarnovik::AskYesNo(QStringLiteral("Replace it?")));
    press(Qt::Key_Return);
    EXPECT_EQ(zarnovik::AskReplace(QStringLiteral("Replace it?")), TReplaceAnswer::skip);
    press(Qt::Key_Escape);
    EXPECT_EQ(zarnovik::AskReplace(QStringLiteral("Replace it?")), TReplaceAnswer::cancel);
    zarnovik::SetQuestionSink(oldQuestion);
    zarnovik::SetReplaceSink(oldReplace);
}

TEST_F(ArchiveViewTest, TheWindowKeepsItsDesignedSizeAndEveryListShowsWhereTheFocusIs) {
    EXPECT_GE(Form().minimumWidth(), 624);
    EXPECT_GE(Form().minimumHeight(), 441);
    WriteFile(QStringLiteral("x.txt"), "x");
    // The form was already made by the size checks above, before x.txt existed, so its list has to
    // be read again.
    Form().FileListBox->Refresh();
    // Qt gives keyboard focus only within an active window, so the Tab test needs the form really
    // shown.
    ShowForm();
    Form().DirectoryListBox->setFocus();
    QTest::keyClick(Form().DirectoryListBox, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Form().FileListBox);
    EXPECT_NE(Form().FileListBox->currentItem(), nullptr);
    // The list marks a current row to show the focus, but selects nothing: tabbing through must
    // not choose a file.
    EXPECT_TRUE(Form().FileListBox->selectedItems().isEmpty());

    // "Add folder" has a button of its own beside the file list.
    Form().AddFolderBtn->click();
    // With no file selected, the button adds the directory the lists stand in.
    EXPECT_EQ(MemoLines(), QStringList{FDirectory});
}

}  // namespace
