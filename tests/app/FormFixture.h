#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMenu>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <ostream>
#include <vector>

#include "app/Dialogs.h"
#include "app/MainForm.h"

// Failures then show texts as texts, not as rows of code units. It must sit
// in QString's own (global) namespace for GoogleTest to find it.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

using zarnovik::TMainForm;

// Large enough that an operation on it is still running when a test's cancel arrives, even on a slow machine.
constexpr int LargeMemberMiB = 256;

// Every test runs in a fresh current directory with the message and error boxes
// replaced by recorders; the window is made on first use, so that a test can
// lay out the directory it starts in first.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FWork.isValid());
        FOldDirectory = QDir::currentPath();
        // A level remembered by an earlier test must not reach this one.
        QSettings(QStringLiteral("zarnovik"), QStringLiteral("zarnovik")).clear();
        ASSERT_TRUE(QDir::setCurrent(FWork.path()));
        FDirectory = QDir::currentPath();
        FOldMessageSink = zarnovik::SetMessageSink([this](const QString& text) { Messages.push_back(text); });
        FOldErrorSink = zarnovik::SetErrorSink([this](const QString& text) { Errors.push_back(text); });
        FOldQuestionSink = zarnovik::SetQuestionSink([this](const QString& text) {
            Questions.push_back(text);
            return ReplaceAnswer;
        });
        FOldFolderSink = zarnovik::SetFolderSink([this](const QString& path) { OpenedFolders.push_back(path); });
        FOldReplaceSink = zarnovik::SetReplaceSink([this](const QString& text) {
            ReplaceQuestions.push_back(text);
            return ReplaceAnswers.empty() ? zarnovik::TReplaceAnswer::cancel : ReplaceAnswers.takeFirst();
        });
        FOldFolderChooserSink = zarnovik::SetFolderChooserSink([this](const QString& proposal) {
            ProposedFolders.push_back(proposal);
            return ChosenFolder;
        });
        FOldFilesChooserSink = zarnovik::SetFilesChooserSink([this] { return ChosenFiles; });
    }

    void TearDown() override {
        FForm.reset();
        zarnovik::SetMessageSink(FOldMessageSink);
        zarnovik::SetErrorSink(FOldErrorSink);
        zarnovik::SetQuestionSink(FOldQuestionSink);
        zarnovik::SetFolderSink(FOldFolderSink);
        zarnovik::SetReplaceSink(FOldReplaceSink);
        zarnovik::SetFolderChooserSink(FOldFolderChooserSink);
        zarnovik::SetFilesChooserSink(FOldFilesChooserSink);
        QDir::setCurrent(FOldDirectory);
    }

    TMainForm& Form() {
        if (!FForm) {
            FForm = std::make_unique<TMainForm>();
        }
        return *FForm;
    }

    // The full path of a new file with the content, relative to the start directory.
    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = FDirectory + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Content that deflate cannot shrink, large enough to keep the worker busy for a while.
    QString WriteLargeFile(const QString& name, int mebibytes = 16) {
        QByteArray content(qsizetype(mebibytes) << 20, Qt::Uninitialized);
        QRandomGenerator generator(15);
        generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        return WriteFile(name, content);
    }

    // The operations end on the worker; their results arrive through the event loop.
    void WaitForWork() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Form().Busy(); }, 120000));
    }
    void Create() {
        Form().CreateBtn->click();
        WaitForWork();
    }
    void Decrypt() {
        Form().DecryptBtn->click();
        WaitForWork();
    }

    void CloseForm() { FForm.reset(); }

    void ShowForm() {
        Form().resize(1000, 900);
        Form().show();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList MemoLines() {
        QStringList lines;
        for (int i = 0; i < Form().Memo2->LineCount(); ++i) {
            lines << Form().Memo2->Line(i);
        }
        return lines;
    }

    void Select(const QStringList& paths, const QString& password) {
        for (const QString& path : paths) {
            Form().Memo2->Append(path);
        }
        Form().PasswordEdit->setText(password);
    }

    void AnswerDialogWith(const QString& path) {
        Form().OpenDialog.SetRunner([path](QWidget*) { return path; });
    }

    // Opens the selected files' context menu with a right click and chooses "Add folder" in it.
    bool ChooseAddFolder() {
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* addFolder = menu->findChild<QAction*>(QStringLiteral("AddFolderAction"));
            ASSERT_NE(addFolder, nullptr);
            EXPECT_EQ(addFolder->text(), QStringLiteral("Add folder"));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(addFolder).center());
            chosen = true;
        });
        const QPoint point(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, Form().Memo2->viewport()->mapToGlobal(point));
        QApplication::sendEvent(Form().Memo2->viewport(), &event);
        return chosen;
    }

    QString FDirectory;
    std::vector<QString> Messages;
    std::vector<QString> Errors;
    std::vector<QString> Questions;
    std::vector<QString> OpenedFolders;
    bool ReplaceAnswer = true;
    // The answers the five-button replace question gives, in turn (cancel once they run out), and what it asked.
    QList<zarnovik::TReplaceAnswer> ReplaceAnswers;
    std::vector<QString> ReplaceQuestions;
    // What the destination and file dialogs answer, and the folders the destination dialog proposed.
    QString ChosenFolder;
    QStringList ChosenFiles;
    std::vector<QString> ProposedFolders;

private:
    QTemporaryDir FWork;
    QString FOldDirectory;
    zarnovik::TMessageSink FOldMessageSink;
    zarnovik::TMessageSink FOldErrorSink;
    zarnovik::TQuestionSink FOldQuestionSink;
    zarnovik::TMessageSink FOldFolderSink;
    zarnovik::TReplaceSink FOldReplaceSink;
    zarnovik::TFolderChooserSink FOldFolderChooserSink;
    zarnovik::TFilesChooserSink FOldFilesChooserSink;
    std::unique_ptr<TMainForm> FForm;
};
