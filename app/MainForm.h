#pragma once

#include <QColor>
#include <QComboBox>
#include <QStringList>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

#include "ArchiveWork.h"
#include "TArchiveView.h"
#include "TDirectoryListBox.h"
#include "TFileListBox.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TOpenDialog.h"
#include "TStatusArea.h"

namespace zarnovik {

// The tool's only window: a password and an archive name, a directory tree and a
// file list to pick files from, the selected files, and the two operations. The
// operations run on a worker thread; meanwhile the form takes no input and the
// status area below the controls shows the progress.
class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    // Stops a running operation and waits for it.
    ~TMainForm() override;

    // Controls, in the order in which the window declares them.
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TImage* InfoImage;
    QPushButton* CreateBtn;
    QPushButton* DecryptBtn;
    QLineEdit* PasswordEdit;
    QLineEdit* ArchiveEdit;
    TMemo* Memo2;
    TDirectoryListBox* DirectoryListBox;
    TFileListBox* FileListBox;
    QPushButton* ClearBtn;
    TOpenDialog OpenDialog;
    // Below the controls above, outside the designed layout.
    TStatusArea* StatusArea;
    // Around the designed controls: opening an archive to see and work on its contents, the level of the
    // members packed, and a button for the selection's "Add folder".
    QPushButton* OpenArchiveBtn;
    TLabel* CompressionLabel;
    QComboBox* CompressionBox;
    QPushButton* AddFolderBtn;
    // Over the directory tree, the file list and the selection while an archive is open.
    TArchiveView* ArchiveView;

    // Event handlers.
    void FormCreate();
    void FormResize();
    void CreateBtnClick();
    void DecryptBtnClick();
    void ClearBtnClick();
    void DirectoryListBoxMouseUp(int X, int Y);
    void FileListBoxDblClick();
    void InfoImageClick();

    // The window's outer size, frame included, as FormResize reads it. A source
    // set here replaces the window's own size (tests have no window manager).
    QSize OuterSize() const;
    void SetOuterSizeSource(std::function<QSize()> source) { FOuterSizeSource = std::move(source); }

    // Opens the archive in the contents view (the central directory, no password needed).
    void OpenArchive(const QString& path);
    // What `zarnovik FILE...` hands over: the first archive among them opens, every other path is selected.
    void OpenPaths(const QStringList& paths);
    // The level chosen under "Compression": 0 stores, 1, 6 or 9 deflate.
    int CompressionLevel() const;

    // The contents view's operations.
    void OpenArchiveBtnClick();
    void ExtractFromView(bool selectedOnly);
    void TestFromView();
    void AddFilesToView(const QStringList& paths);
    void DeleteFromView();
    void CloseArchiveView();

    // Whether an operation is running.
    bool Busy() const { return FWork.Running(); }
    // Asks the running operation to stop, as the Cancel button does.
    void CancelWork();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectEvents();
    // Runs the operation on the worker; done applies its result once it succeeded, and undo takes back
    // what the handler changed before it started once the user cancelled it.
    void StartWork(const QString& verb, std::unique_ptr<sekvora::TZCClass> archive,
                   TArchiveWork::TOperation operation, std::function<void()> done,
                   std::function<void()> undo = nullptr);
    void WorkFinished(std::exception_ptr error);
    void SetInputsEnabled(bool enabled);
    void PlaceStatusArea();
    void AddShownFolder();
    void ConnectArchiveView();
    void PlaceAddedControls();
    void ShowArchiveView(bool shown);
    void ReloadArchiveView();
    // The selection still lists an extraction's result: the next file chosen starts a new selection.
    void TakeSelectionBack();
    QString ArchivePathFor() const;
    std::unique_ptr<sekvora::TZCClass> ViewArchive() const;
    bool PasswordGiven();
    void AskBeforeReplacing(sekvora::TZCClass& archive);

    QColor FWindowColor;
    std::function<QSize()> FOuterSizeSource;
    TArchiveWork FWork;
    std::function<void()> FWorkDone;
    std::function<void()> FWorkUndo;
    QPointer<QWidget> FFocusBeforeWork;
    bool FSelectionHoldsResult = false;
};

// Green (0x008000), the colour of an archive name that names a finished archive.
extern const QColor ArchiveDoneColor;

}  // namespace zarnovik
