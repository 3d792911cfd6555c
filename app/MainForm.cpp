#include "MainForm.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeySequence>
#include <QPalette>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "ControlHelpers.h"
#include "Dialogs.h"
#include "PasswordField.h"
#include "zip/TZCClass.h"

namespace zarnovik {

const QColor ArchiveDoneColor(0x00, 0x80, 0x00);

namespace {

const QString DefaultArchiveName = QStringLiteral("/encryptedFile.zip");
// Room for the progress row, the member row and the result row.
constexpr int StatusAreaHeight = 84;
constexpr int StatusAreaGap = 8;

template <class TControl>
TControl* Place(TControl* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

sekvora::String ToString(const QString& text) {
    return text.toStdU16String();
}

QString FromString(const sekvora::String& text) {
    return QString::fromStdU16String(text);
}

// Qt gives no access to the colour of an active title bar; the palette's accent
// colour softened halfway towards the window colour comes close to it on the
// common desktops and follows the user's theme.
QColor ActiveCaptionColor(const QPalette& palette) {
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    return QColor((accent.red() + window.red()) / 2, (accent.green() + window.green()) / 2,
                  (accent.blue() + window.blue()) / 2);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), OpenDialog(this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Zarnovik"));

    QFont formFont = font();
    formFont.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans Condensed")});
    formFont.setPixelSize(12);
    setFont(formFont);
    QPalette formPalette = palette();
    formPalette.setColor(QPalette::Window, ActiveCaptionColor(formPalette));
    setPalette(formPalette);
    setAutoFillBackground(true);
    resize(624, 441);

    Label1 = Place(new TLabel(QStringLiteral("Archive password"), this), "Label1", 8, 56, 98, 15);
    Label2 = Place(new TLabel(QStringLiteral("Directory"), this), "Label2", 8, 115, 53, 15);
    Label3 = Place(new TLabel(QStringLiteral("Selected files"), this), "Label3", 336, 115, 75, 15);
    Label4 = Place(new TLabel(QStringLiteral("Archive name"), this), "Label4", 8, 86, 77, 15);
    Label5 = Place(new TLabel(QStringLiteral("File list"), this), "Label5", 16, 304, 38, 15);
    QFont boldFont = formFont;
    boldFont.setBold(true);
    for (TLabel* label : {Label1, Label2, Label3, Label4, Label5}) {
        label->setFont(boldFont);
        label->AutoSize();
    }

    InfoImage = Place(new TImage(this), "InfoImage", 336, 8, 41, 39);
    InfoImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(InfoImage->size()));
    CreateBtn = Place(new QPushButton(QStringLiteral("Create encrypted archive"), this), "CreateBtn", 8, 8, 145, 25);
    DecryptBtn = Place(new QPushButton(QStringLiteral("Decrypt archive"), this), "DecryptBtn", 183, 8, 100, 25);
    PasswordEdit = Place(new QLineEdit(this), "PasswordEdit", 120, 53, 496, 23);
    MakePasswordField(PasswordEdit);
    ArchiveEdit = Place(new QLineEdit(this), "ArchiveEdit", 120, 82, 496, 23);
    FWindowColor = Color(ArchiveEdit);
    Memo2 = Place(new TMemo(this), "Memo2", 160, 171, 280, 297);
    DirectoryListBox = Place(new TDirectoryListBox(this), "DirectoryListBox", 8, 136, 336, 105);
    FileListBox = Place(new TFileListBox(this), "FileListBox", 336, 136, 280, 265);
    ClearBtn = Place(new QPushButton(QStringLiteral("Clear form"), this), "ClearBtn", 541, 111, 75, 25);
    StatusArea = new TStatusArea(this);

    QWidget* tabOrder[] = {CreateBtn, DecryptBtn,       PasswordEdit, ArchiveEdit,
                           Memo2,     DirectoryListBox, FileListBox,  ClearBtn};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    ConnectEvents();

    DirectoryListBox->SetDirectory(QDir::currentPath());
    FileListBox->SetDirectory(QDir::currentPath());

    RunHandler([this] { FormCreate(); });
    PasswordEdit->setFocus();
}

void TMainForm::ConnectEvents() {
    const auto handler = [this](void (TMainForm::*method)()) {
        return [this, method] { RunHandler([this, method] { (this->*method)(); }); };
    };
    connect(CreateBtn, &QPushButton::clicked, this, handler(&TMainForm::CreateBtnClick));
    connect(DecryptBtn, &QPushButton::clicked, this, handler(&TMainForm::DecryptBtnClick));
    connect(ClearBtn, &QPushButton::clicked, this, handler(&TMainForm::ClearBtnClick));
    FileListBox->OnDblClick = handler(&TMainForm::FileListBoxDblClick);
    InfoImage->OnClick = handler(&TMainForm::InfoImageClick);
    DirectoryListBox->OnMouseUp = [this](int x, int y) { RunHandler([this, x, y] { DirectoryListBoxMouseUp(x, y); }); };
    DirectoryListBox->OnKeyMove = [this](const QString& path) { FileListBox->SetDirectory(path); };
    Memo2->OnAddFolder = [this] { AddShownFolder(); };
    connect(StatusArea->CancelBtn, &QPushButton::clicked, this, [this] { CancelWork(); });
    FWork.OnProgress = [this](const TWorkProgress& progress) { StatusArea->ShowProgress(progress); };
    FWork.OnFinished = [this](std::exception_ptr error) { WorkFinished(std::move(error)); };

    // The captions stay as designed, so the two keys are not underlined in them.
    CreateBtn->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    DecryptBtn->setShortcut(QKeySequence(Qt::ALT | Qt::Key_D));
    // Files dropped on the edits would become URL text there; the window adds them to the selection instead.
    PasswordEdit->setAcceptDrops(false);
    ArchiveEdit->setAcceptDrops(false);
    setAcceptDrops(true);
}

TMainForm::~TMainForm() = default;

QSize TMainForm::OuterSize() const {
    return FOuterSizeSource ? FOuterSizeSource() : frameGeometry().size();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RunHandler([this] { FormResize(); });
    PlaceStatusArea();
}

void TMainForm::PlaceStatusArea() {
    const int below = std::max(Memo2->geometry().bottom(), FileListBox->geometry().bottom()) + StatusAreaGap;
    // The resize arithmetic leaves room below the lists for a usual window frame; under a taller one the area rises
    // over the lists' last rows rather than losing its Cancel button below the window's edge.
    const int top = std::max(0, std::min(below, height() - StatusAreaHeight));
    StatusArea->setGeometry(Label1->x(), top, std::max(0, width() - 2 * Label1->x()), StatusAreaHeight);
    StatusArea->raise();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!Busy() && !TMemo::DroppedPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
    if (!Busy() && Memo2->AppendDropped(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TMainForm::FormCreate() {
    setWindowTitle(windowTitle() + QStringLiteral(" 1.0"));
}

void TMainForm::FormResize() {
    const QSize outer = OuterSize();
    const int W = outer.width();
    const int H = outer.height();

    SetWidth(Memo2, W / 2 - 90);
    SetLeft(Memo2, Memo2->width() + 120);
    SetHeight(Memo2, H - Label3->y() - 180);
    SetTop(Memo2, Label3->y() + Label3->height() + 20);
    SetLeft(Label3, Memo2->x());
    SetLeft(Label5, Label1->x());
    SetLeft(ClearBtn, Label3->x() + Label3->width() + 50);
    SetWidth(PasswordEdit, Memo2->width() - PasswordEdit->x() + Label1->x());
    SetWidth(ArchiveEdit, PasswordEdit->width() + Memo2->width() - Label1->x() + 120);
    SetTop(DirectoryListBox, Label2->y() + Label2->height() + 20);
    SetLeft(DirectoryListBox, Label1->x());
    SetWidth(DirectoryListBox, Memo2->width());
    SetHeight(DirectoryListBox, (Memo2->height() - 20) / 2);
    SetTop(Label5, DirectoryListBox->y() + DirectoryListBox->height() + 20);
    SetLeft(FileListBox, Label1->x());
    SetTop(FileListBox, Label5->y() + Label5->height() + 20);
    SetWidth(FileListBox, Memo2->width());
    SetHeight(FileListBox, Memo2->height() - DirectoryListBox->height() - Label5->height() - 40);
    SetLeft(InfoImage, Memo2->x() + Memo2->width() - InfoImage->width());
}

void TMainForm::CreateBtnClick() {
    if (PasswordEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("A password is required"));
        return;
    }
    if (Memo2->LineCount() == 0) {
        ShowMessage(QStringLiteral("No files have been selected"));
        return;
    }
    const QString archivePath = ArchiveEdit->text().isEmpty()
                                    ? FileListBox->Directory() + DefaultArchiveName
                                    : FileListBox->Directory() + QLatin1Char('/') + ArchiveEdit->text();
    if (QFileInfo(archivePath).isFile() &&
        !AskYesNo(archivePath + QStringLiteral(" already exists. Do you want to replace it?"))) {
        return;
    }
    auto archive = std::make_unique<sekvora::TZCClass>(ToString(archivePath), ToString(PasswordEdit->text()));
    for (int i = 0; i < Memo2->LineCount(); ++i) {
        archive->FileList().push_back(ToString(Memo2->Line(i)));
    }
    StartWork(
        QStringLiteral("Packing"), std::move(archive), [](sekvora::TZCClass& a) { a.EncryptZipArchive(); },
        [this, archivePath] {
            ArchiveEdit->setText(archivePath);
            SetColor(ArchiveEdit, ArchiveDoneColor);
            FileListBox->Refresh();
            StatusArea->ShowResult(QStringLiteral("Archive created: ") + archivePath,
                                   QFileInfo(archivePath).absolutePath());
        });
}

void TMainForm::DecryptBtnClick() {
    if (!OpenDialog.Execute()) {
        return;
    }
    const QStringList selection = Memo2->Lines();
    Memo2->Clear();
    if (PasswordEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("A password is required"));
        return;
    }
    const QString archivePath = OpenDialog.FileName();
    auto archive = std::make_unique<sekvora::TZCClass>(ToString(archivePath), ToString(PasswordEdit->text()));
    // Resolved now, so that the folder named afterwards is the one the members went into.
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(FromString(archive->ExtractionFolder())));
    archive->SetExtractionFolder(ToString(folder));
    // Archives of other writers may hold members without encryption or under ZipCrypto: they are read, and the
    // user is told so beneath the result.
    archive->SetRequireEncryption(false);
    auto warnings = std::make_shared<sekvora::TStringList>();
    const sekvora::String shownName = ToString(QFileInfo(archivePath).fileName());
    StartWork(
        QStringLiteral("Extracting"), std::move(archive),
        [warnings, shownName](sekvora::TZCClass& a) {
            *warnings = sekvora::ReadingWarnings(shownName, a.ListZipArchive());
            a.DecryptZipArchive();
        },
        [this, archivePath, folder, warnings] {
            ArchiveEdit->setText(archivePath);
            SetColor(ArchiveEdit, ArchiveDoneColor);
            const sekvora::TStringList& names = FWork.Archive().FileList();
            for (const sekvora::String& name : names) {
                Memo2->Append(QStringLiteral("Extracted: ") + FromString(name));
            }
            Memo2->Append(QString::number(names.size()) + QStringLiteral(" file(s) in archive"));
            QStringList lines;
            for (const sekvora::String& warning : *warnings) lines.append(FromString(warning));
            for (const QString& line : lines) Memo2->Append(line);
            StatusArea->ShowResult(QStringLiteral("Extracted into: ") + folder, folder);
            StatusArea->ShowWarnings(lines);
        },
        [this, selection] {
            for (const QString& line : selection) {
                Memo2->Append(line);
            }
        });
}

void TMainForm::StartWork(const QString& verb, std::unique_ptr<sekvora::TZCClass> archive,
                          TArchiveWork::TOperation operation, std::function<void()> done, std::function<void()> undo) {
    FWorkDone = std::move(done);
    FWorkUndo = std::move(undo);
    FFocusBeforeWork = QApplication::focusWidget();
    SetInputsEnabled(false);
    StatusArea->ShowWorking(verb);
    StatusArea->CancelBtn->setFocus();
    try {
        FWork.Start(std::move(archive), std::move(operation));
    } catch (...) {
        // A worker that cannot be started (no thread left) fails the operation like any other error.
        WorkFinished(std::current_exception());
    }
}

void TMainForm::WorkFinished(std::exception_ptr error) {
    SetInputsEnabled(true);
    if (FFocusBeforeWork) {
        FFocusBeforeWork->setFocus();
    }
    if (error == nullptr) {
        StatusArea->ShowNothing();
        RunHandler(FWorkDone);
    } else if (TArchiveWork::Cancelled(error)) {
        if (FWorkUndo) {
            FWorkUndo();
        }
        StatusArea->ShowCancelled();
    } else {
        StatusArea->ShowNothing();
        RunHandler([&error] { std::rethrow_exception(error); });
    }
    FWorkDone = nullptr;
    FWorkUndo = nullptr;
    FWork.Release();
}

void TMainForm::CancelWork() {
    if (Busy()) {
        StatusArea->CancelBtn->setEnabled(false);
        FWork.Cancel();
    }
}

void TMainForm::SetInputsEnabled(bool enabled) {
    for (QWidget* input : std::initializer_list<QWidget*>{CreateBtn, DecryptBtn, PasswordEdit, ArchiveEdit, Memo2,
                                                          DirectoryListBox, FileListBox, ClearBtn}) {
        input->setEnabled(enabled);
    }
}

void TMainForm::AddShownFolder() {
    Memo2->Append(FileListBox->Directory());
}

void TMainForm::ClearBtnClick() {
    Memo2->Clear();
    SetColor(ArchiveEdit, FWindowColor);
    ArchiveEdit->clear();
    PasswordEdit->clear();
}

void TMainForm::DirectoryListBoxMouseUp(int X, int Y) {
    // Below the last directory there is none to show; the file list keeps the one it shows.
    const QString directory = DirectoryListBox->ItemPathAt(QPoint(X, Y));
    if (directory.isEmpty()) {
        return;
    }
    FileListBox->SetDirectory(directory);
}

void TMainForm::FileListBoxDblClick() {
    Memo2->Append(FileListBox->FileName());
}

void TMainForm::InfoImageClick() {
    ShowMessage(
        QStringLiteral("How to use Zarnovik:\n"
                       "- Click on a directory to display its content\n"
                       "- Double click on a file to add it to the selected File list\n"
                       "- Drop files or folders on the selected File list, or choose Add folder in its menu; "
                       "a folder is packed with everything in it\n"
                       "- Clear all items before performing an operation"));
}

}  // namespace zarnovik
