#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <QWidget>
#include <functional>

#include "TDirectoryListBox.h"
#include "TFileListBox.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMemo.h"
#include "TOpenDialog.h"

namespace zarnovik {

// The tool's only window: a password and an archive name, a directory tree and a
// file list to pick files from, the selected files, and the two operations.
class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* parent = nullptr);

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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor FWindowColor;
    std::function<QSize()> FOuterSizeSource;
};

// Green (0x008000), the colour of an archive name that names a finished archive.
extern const QColor ArchiveDoneColor;

}  // namespace zarnovik
