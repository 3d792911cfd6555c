#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

#include "ArchiveWork.h"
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

    QColor FWindowColor;
    std::function<QSize()> FOuterSizeSource;
    TArchiveWork FWork;
    std::function<void()> FWorkDone;
    std::function<void()> FWorkUndo;
    QPointer<QWidget> FFocusBeforeWork;
};

// Green (0x008000), the colour of an archive name that names a finished archive.
extern const QColor ArchiveDoneColor;

}  // namespace zarnovik
