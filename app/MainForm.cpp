/*
 * Builds the main window and turns its clicks, keys and drops into archive operations. A handler
 * checks its input on the interface thread, fills a TZCClass with everything the job needs, and
 * gives it to StartWork together with closures for the job and for its outcome. StartWork locks
 * the inputs and hands the job to FWork; WorkFinished unlocks them, applies one outcome and only
 * then releases the archive, so result closures can still read it. FSelectionHoldsResult marks
 * that Memo2 shows extraction output rather than files to pack. The contents view lies over the
 * lists, and its operations take the archive path from the view and the password from the shared
 * field.
 */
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
#include <QSettings>
#include <QStyle>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "ControlHelpers.h"
#include "Dialogs.h"
#include "Launch.h"
#include "PasswordField.h"
#include "zip/TZCClass.h"

namespace zarnovik {

// A namespace-level const would be private to this source; the extern declaration in the header is
// what gives it external linkage, so the two must stay together.
const QColor ArchiveDoneColor(0x00, 0x80, 0x00);

namespace {

// The leading slash is part of the value because ArchivePathFor appends it straight to a directory
// name.
const QString DefaultArchiveName = QStringLiteral("/encryptedFile.zip");
// Room for the progress row, the member row and the result row.
constexpr int StatusAreaHeight = 84;
// In pixels, between the lower end of the lists and the status area.
constexpr int StatusAreaGap = 8;
// The designed size: below it the password field would shrink to nothing.
constexpr int MinimumWidth = 624;
constexpr int MinimumHeight = 441;
constexpr int AddedGap = 8;

// The levels under "Compression", in the order shown; the last, the designed behaviour, is the default.
struct TLevelChoice {
    // Read with fromLatin1, so captions have to stay within Latin-1.
    const char* Caption;
    int Level;
};
// The level travels as item data of the combo box, so rows may be reordered or added without
// touching CompressionLevel. DefaultLevelChoice is an index into this table and has to follow such
// a change.
constexpr TLevelChoice LevelChoices[] = {{"Store", 0}, {"Fast", 1}, {"Normal", 6}, {"Best", 9}};
// A row index, not a level: row 3 is "Best", level 9. The fallback of 9 in the constructor's
// settings lookup names the same row.
constexpr int DefaultLevelChoice = 3;
const QString LevelSetting = QStringLiteral("compression/level");

// QSettings cannot be copied; returning it by value works because the object is built directly in
// the caller. Callers use it as a temporary, and its destruction at the end of the statement hands
// a changed value on to storage.
QSettings Settings() {
    return QSettings(QStringLiteral("zarnovik"), QStringLiteral("zarnovik"));
}

// Returns the control with its own type, so that creating, naming and placing fit into one
// assignment. Coordinates are relative to the parent. For many controls they are only starting
// values, which FormResize and PlaceAddedControls replace.
template <class TControl>
TControl* Place(TControl* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// The conversions between Qt and archive strings are kept to this pair; both sides are UTF-16, so
// non-ASCII names and passwords pass through unchanged.
sekvora::String ToString(const QString& text) {
    return text.toStdU16String();
}

QString FromString(const sekvora::String& text) {
    return QString::fromStdU16String(text);
}

// What the user is told before reading an archive of another writer: members without encryption, ZipCrypto.
// The listing uses an archive object of its own: an operation ending on the one being worked on would clear a
// cancel that arrived meanwhile.
QStringList ReadingWarnings(const sekvora::String& shownName, const sekvora::String& path) {
    QStringList lines;
    // Lives only for this call. Both callers run it on the worker, before the main operation, so
    // an exception here ends the job before extraction or testing begins.
    sekvora::TZCClass listing(path, {});
    for (const sekvora::String& warning : sekvora::ReadingWarnings(shownName, listing)) {
        lines << FromString(warning);
    }
    return lines;
}

// Qt gives no access to the colour of an active title bar; the palette's accent
// colour softened halfway towards the window colour comes close to it on the
// common desktops and follows the user's theme.
QColor ActiveCaptionColor(const QPalette& palette) {
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // A plain average per channel: a red of 48 in the accent and 240 in the window colour gives
    // (48 + 240) / 2 = 144.
    return QColor((accent.red() + window.red()) / 2, (accent.green() + window.green()) / 2,
                  (accent.blue() + window.blue()) / 2);
}

}  // namespace

// The order matters: fonts come before the labels are measured, every control exists before
// ConnectEvents uses it, and the remembered level is restored before its change signal is
// connected.
TMainForm::TMainForm(QWidget* parent) : QWidget(parent), OpenDialog(this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Zarnovik"));

    QFont formFont = font();
    formFont.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans Condensed")});
    formFont.setPixelSize(12);
    setFont(formFont);
    QPalette formPalette = palette();
    // The accent is mixed with the Window colour still in the palette; running this again on the
    // result would shift the colour further towards the accent.
    formPalette.setColor(QPalette::Window, ActiveCaptionColor(formPalette));
    setPalette(formPalette);
    setAutoFillBackground(true);
    // The controls do not exist yet, while resizeEvent uses them. This is sound because a hidden
    // widget gets its resize event only when it is about to be shown.
    resize(624, 441);

    Label1 = Place(new TLabel(QStringLiteral("Archive password"), this), "Label1", 8, 56, 98, 15);
    Label2 = Place(new TLabel(QStringLiteral("Directory"), this), "Label2", 8, 115, 53, 15);
    Label3 = Place(new TLabel(QStringLiteral("Selected files"), this), "Label3", 336, 115, 75, 15);
    Label4 = Place(new TLabel(QStringLiteral("Archive name"), this), "Label4", 8, 86, 77, 15);
    Label5 = Place(new TLabel(QStringLiteral("File list"), this), "Label5", 16, 304, 38, 15);
    QFont boldFont = formFont;
    boldFont.setBold(true);
    // FormResize positions controls by the width and height of these labels, so they must have
    // their final bold size before the first layout.
    for (TLabel* label : {Label1, Label2, Label3, Label4, Label5}) {
        label->setFont(boldFont);
        label->AutoSize();
    }

    InfoImage = Place(new TImage(this), "InfoImage", 336, 8, 41, 39);
    // The icon is requested at the size of InfoImage, which therefore has to be placed first.
    InfoImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(InfoImage->size()));
    CreateBtn = Place(new QPushButton(QStringLiteral("Create encrypted archive"), this), "CreateBtn", 8, 8, 145, 25);
    DecryptBtn = Place(new QPushButton(QStringLiteral("Decrypt archive"), this), "DecryptBtn", 183, 8, 100, 25);
    PasswordEdit = Place(new QLineEdit(this), "PasswordEdit", 120, 53, 496, 23);
    MakePasswordField(PasswordEdit);
    ArchiveEdit = Place(new QLineEdit(this), "ArchiveEdit", 120, 82, 496, 23);
    // Taken before any operation has coloured the field; ClearBtnClick puts this colour back.
    FWindowColor = Color(ArchiveEdit);
    Memo2 = Place(new TMemo(this), "Memo2", 160, 171, 280, 297);
    DirectoryListBox = Place(new TDirectoryListBox(this), "DirectoryListBox", 8, 136, 336, 105);
    FileListBox = Place(new TFileListBox(this), "FileListBox", 336, 136, 280, 265);
    ClearBtn = Place(new QPushButton(QStringLiteral("Clear form"), this), "ClearBtn", 541, 111, 75, 25);
    StatusArea = new TStatusArea(this);
    OpenArchiveBtn = Place(new QPushButton(QStringLiteral("&Open archive"), this), "OpenArchiveBtn", 291, 8, 100, 25);
    CompressionLabel = Place(new TLabel(QStringLiteral("Co&mpression"), this), "CompressionLabel", 120, 115, 80, 15);
    CompressionLabel->setFont(boldFont);
    CompressionLabel->AutoSize();
    CompressionBox = Place(new QComboBox(this), "CompressionBox", 208, 111, 90, 23);
    for (const TLevelChoice& choice : LevelChoices) {
        CompressionBox->addItem(QString::fromLatin1(choice.Caption), choice.Level);
    }
    // The default is set first and stays when the stored level is not on offer. A stored 1 selects
    // row 1, "Fast"; a stored 5 makes findData return -1, and row 3, "Best", remains.
    CompressionBox->setCurrentIndex(DefaultLevelChoice);
    const int remembered = CompressionBox->findData(Settings().value(LevelSetting, 9).toInt());
    if (remembered >= 0) CompressionBox->setCurrentIndex(remembered);
    // With a buddy, the label's mnemonic Alt+M moves the focus to the combo box.
    CompressionLabel->setBuddy(CompressionBox);
    AddFolderBtn = Place(new QPushButton(QStringLiteral("Add folde&r"), this), "AddFolderBtn", 70, 300, 80, 23);
    ArchiveView = new TArchiveView(this);
    // Hidden explicitly, since children are otherwise shown together with their parent window.
    ArchiveView->hide();
    setMinimumSize(MinimumWidth, MinimumHeight);

    // The designed order, then the added controls.
    QWidget* tabOrder[] = {CreateBtn,   DecryptBtn,     PasswordEdit,   ArchiveEdit,  Memo2,
                           DirectoryListBox, FileListBox, ClearBtn,    OpenArchiveBtn, CompressionBox,
                           AddFolderBtn,     ArchiveView->Members};
    // setTabOrder links just two widgets, so the chain is built from overlapping pairs: first to
    // second, second to third, and so on.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    ConnectEvents();

    DirectoryListBox->SetDirectory(QDir::currentPath());
    FileListBox->SetDirectory(QDir::currentPath());

    // Goes through RunHandler like the event handlers, so an exception in it takes the same route
    // as one from a click.
    RunHandler([this] { FormCreate(); });
    PasswordEdit->setFocus();
}

void TMainForm::ConnectEvents() {
    // Turns a member function into a callback that runs inside RunHandler. The returned closure
    // copies this and the method pointer, because it outlives both this helper and the call to
    // ConnectEvents.
    const auto handler = [this](void (TMainForm::*method)()) {
        return [this, method] { RunHandler([this, method] { (this->*method)(); }); };
    };
    connect(CreateBtn, &QPushButton::clicked, this, handler(&TMainForm::CreateBtnClick));
    connect(DecryptBtn, &QPushButton::clicked, this, handler(&TMainForm::DecryptBtnClick));
    connect(ClearBtn, &QPushButton::clicked, this, handler(&TMainForm::ClearBtnClick));
    FileListBox->OnDblClick = handler(&TMainForm::FileListBoxDblClick);
    InfoImage->OnClick = handler(&TMainForm::InfoImageClick);
    DirectoryListBox->OnMouseUp = [this](int x, int y) { RunHandler([this, x, y] { DirectoryListBoxMouseUp(x, y); }); };
    // Moving by keyboard yields a path directly, whereas a mouse click has to be resolved from its
    // position in DirectoryListBoxMouseUp; both end in the same SetDirectory call.
    DirectoryListBox->OnKeyMove = [this](const QString& path) { FileListBox->SetDirectory(path); };
    Memo2->OnAddFolder = [this] { AddShownFolder(); };
    connect(StatusArea->CancelBtn, &QPushButton::clicked, this, [this] { CancelWork(); });
    connect(AddFolderBtn, &QPushButton::clicked, this, [this] { AddShownFolder(); });
    // Each change is stored at once. The constructor has already restored the remembered level by
    // now, so starting the program does not write the setting back.
    connect(CompressionBox, &QComboBox::currentIndexChanged, this,
            [this] { Settings().setValue(LevelSetting, CompressionLevel()); });
    ConnectArchiveView();
    // FWork knows nothing of the controls; these two callbacks are its way back to the form, and
    // they must be set before the first StartWork.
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

// Members are destroyed before the QWidget base deletes the child controls, so FWork is gone while
// the controls its callbacks refer to still exist.
TMainForm::~TMainForm() = default;

QSize TMainForm::OuterSize() const {
    return FOuterSizeSource ? FOuterSizeSource() : frameGeometry().size();
}

// The order is a dependency chain: FormResize places the lists, PlaceStatusArea reads their lower
// edges, and PlaceAddedControls reads the position of the status area.
void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RunHandler([this] { FormResize(); });
    PlaceStatusArea();
    PlaceAddedControls();
}

void TMainForm::PlaceAddedControls() {
    // Raising the 23 pixel button by 4 centres it on a caption of 15 pixels, (23 - 15) / 2. The
    // horizontal position follows the measured width of Label5.
    AddFolderBtn->move(Label5->x() + Label5->width() + 2 * AddedGap, Label5->y() - 4);
    // QRect's bottom() is the last row inside the rectangle, top + height - 1. For ClearBtn at 111
    // with height 25 that is 135, so the view starts at 139.
    const int top = ClearBtn->geometry().bottom() + AddedGap / 2;
    // The left margin is repeated on the right, and the height ends just above the status area.
    // The bounds at 0 keep a very small window from producing a negative size.
    ArchiveView->setGeometry(Label1->x(), top, std::max(0, width() - 2 * Label1->x()),
                             std::max(0, StatusArea->y() - AddedGap / 2 - top));
}

void TMainForm::PlaceStatusArea() {
    // For a client height of 441 and an outer height of 511, with captions 15 high, the lists end
    // at 365, so below is 373. The limit is 441 - 84 = 357, which wins, and the area covers the
    // last rows. With an outer height of 480 they end at 334, and the area sits at 342.
    const int below = std::max(Memo2->geometry().bottom(), FileListBox->geometry().bottom()) + StatusAreaGap;
    // The resize arithmetic leaves room below the lists for a usual window frame; under a taller one the area rises
    // over the lists' last rows rather than losing its Cancel button below the window's edge.
    const int top = std::max(0, std::min(below, height() - StatusAreaHeight));
    StatusArea->setGeometry(Label1->x(), top, std::max(0, width() - 2 * Label1->x()), StatusAreaHeight);
    // It may overlap the lists, so it has to be on top for its Cancel button to stay clickable.
    StatusArea->raise();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting here is what lets a drop event follow; a drag without usable paths, or one during
    // an operation, is turned down on entry.
    if (!Busy() && !TMemo::DroppedPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
    // Asked again because the state at the drop need not be the one at drag entry.
    if (Busy()) {
        return;
    }
    // One archive dropped on the window opens it; anything else joins the selection.
    const QStringList paths = TMemo::DroppedPaths(event->mimeData());
    if (paths.size() == 1 && IsZipFile(paths.first())) {
        event->acceptProposedAction();
        RunHandler([this, &paths] { OpenArchive(paths.first()); });
        return;
    }
    // Extraction output has to go before the new paths are appended, or its lines would be packed
    // as if they were file names.
    TakeSelectionBack();
    if (Memo2->AppendDropped(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TMainForm::FormCreate() {
    // Appends to the present title, so it must run just once; the constructor makes that call.
    setWindowTitle(windowTitle() + QStringLiteral(" 1.0"));
}

// Memo2 is sized from the outer window size, and nearly everything else is derived from it, so the
// statements must keep their order. At 640x480, with captions at 115 and 15 high, Memo2 becomes
// 230 wide and 185 high at 350,150.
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
    // Ends the field at the right edge of the left column: 230 - 120 + 8 = 118 wide from 120,
    // which reaches 238, as does a 230 wide list starting at 8.
    SetWidth(PasswordEdit, Memo2->width() - PasswordEdit->x() + Label1->x());
    // Ends at the right edge of Memo2 instead: 118 + 230 - 8 + 120 = 460 wide from 120 reaches
    // 580, the same as 350 + 230.
    SetWidth(ArchiveEdit, PasswordEdit->width() + Memo2->width() - Label1->x() + 120);
    SetTop(DirectoryListBox, Label2->y() + Label2->height() + 20);
    SetLeft(DirectoryListBox, Label1->x());
    SetWidth(DirectoryListBox, Memo2->width());
    SetHeight(DirectoryListBox, (Memo2->height() - 20) / 2);
    SetTop(Label5, DirectoryListBox->y() + DirectoryListBox->height() + 20);
    SetLeft(FileListBox, Label1->x());
    SetTop(FileListBox, Label5->y() + Label5->height() + 20);
    SetWidth(FileListBox, Memo2->width());
    // The two lists, the caption between them and two gaps of 20 add up to the height of Memo2, so
    // both columns end level: 82 + 20 + 15 + 20 + 48 = 185.
    SetHeight(FileListBox, Memo2->height() - DirectoryListBox->height() - Label5->height() - 40);
    SetLeft(InfoImage, Memo2->x() + Memo2->width() - InfoImage->width());
}

// Checks run from cheapest to most disruptive: password, selection, then the question about
// replacing. Nothing is built or locked until all of them have passed.
void TMainForm::CreateBtnClick() {
    ShowArchiveView(false);
    if (PasswordEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("A password is required"));
        return;
    }
    // Comes after the password check, so a missing password leaves the extraction output in view.
    // If Memo2 held only such output it is now empty, and the next check stops the operation.
    TakeSelectionBack();
    if (Memo2->LineCount() == 0) {
        ShowMessage(QStringLiteral("No files have been selected"));
        return;
    }
    // Worked out once and captured below, so the question, the archive and the reported result all
    // name the same path.
    const QString archivePath = ArchivePathFor();
    if (QFileInfo(archivePath).isFile() &&
        !AskYesNo(archivePath + QStringLiteral(" already exists. Do you want to replace it?"))) {
        return;
    }
    auto archive = std::make_unique<sekvora::TZCClass>(ToString(archivePath), ToString(PasswordEdit->text()));
    archive->SetCompressionLevel(CompressionLevel());
    // The paths are copied into the archive here, so the worker has no need to read the Memo2
    // control.
    for (int i = 0; i < Memo2->LineCount(); ++i) {
        archive->FileList().push_back(ToString(Memo2->Line(i)));
    }
    StartWork(
        QStringLiteral("Packing"), std::move(archive), [](sekvora::TZCClass& a) { a.EncryptZipArchive(); },
        [this, archivePath] {
            // The field now holds the full path, which makes the next creation target the same
            // archive and ask before replacing it.
            ArchiveEdit->setText(archivePath);
            SetColor(ArchiveEdit, ArchiveDoneColor);
            FileListBox->Refresh();
            StatusArea->ShowResult(QStringLiteral("Archive created: ") + archivePath,
                                   QFileInfo(archivePath).absolutePath());
        });
}

void TMainForm::DecryptBtnClick() {
    // Both designed operations show their selection and result in the lists the contents view covers.
    ShowArchiveView(false);
    if (!OpenDialog.Execute()) {
        return;
    }
    // Kept for the undo closure, which puts these lines back if the user cancels the extraction.
    const QStringList selection = Memo2->Lines();
    Memo2->Clear();
    FSelectionHoldsResult = false;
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
    // Written by the operation on the worker and read by the result closure after it has ended.
    // The two closures are separate objects, hence the shared ownership.
    auto warnings = std::make_shared<QStringList>();
    StartWork(
        QStringLiteral("Extracting"), std::move(archive),
        [warnings, name = ToString(QFileInfo(archivePath).fileName()), path = ToString(archivePath)](sekvora::TZCClass& a) {
            *warnings = ReadingWarnings(name, path);
            a.DecryptZipArchive();
        },
        [this, archivePath, folder, warnings] {
            ArchiveEdit->setText(archivePath);
            SetColor(ArchiveEdit, ArchiveDoneColor);
            // Valid here because WorkFinished calls FWork.Release() only after this closure has
            // run.
            const sekvora::TStringList& names = FWork.Archive().FileList();
            for (const sekvora::String& name : names) {
                Memo2->Append(QStringLiteral("Extracted: ") + FromString(name));
            }
            Memo2->Append(QString::number(names.size()) + QStringLiteral(" file(s) in archive"));
            for (const QString& line : *warnings) Memo2->Append(line);
            // From here on the lines in Memo2 are a report; TakeSelectionBack discards them as
            // soon as something new is selected.
            FSelectionHoldsResult = true;
            StatusArea->ShowResult(QStringLiteral("Extracted into: ") + folder, folder);
            StatusArea->ShowWarnings(*warnings);
        },
        [this, selection] {
            for (const QString& line : selection) {
                Memo2->Append(line);
            }
        });
}

// Takes ownership of the archive and passes it to FWork. Returns without waiting for the job: the
// outcome arrives in WorkFinished, which runs done on success, undo on a cancel and neither on an
// error.
void TMainForm::StartWork(const QString& verb, std::unique_ptr<sekvora::TZCClass> archive,
                          TArchiveWork::TOperation operation, std::function<void()> done, std::function<void()> undo) {
    FWorkDone = std::move(done);
    FWorkUndo = std::move(undo);
    // Must be read before the inputs are disabled, since Qt takes the focus away from a widget
    // that becomes disabled.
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

// The single end of every job, including one that failed to start. The inputs are enabled first
// because a disabled widget cannot take the focus back.
void TMainForm::WorkFinished(std::exception_ptr error) {
    SetInputsEnabled(true);
    // The QPointer is null if no widget had the focus or if that widget has since been deleted.
    if (FFocusBeforeWork) {
        FFocusBeforeWork->setFocus();
    }
    if (error == nullptr) {
        // Clears the progress before the result closure runs; the other way round it would wipe
        // the result just shown.
        StatusArea->ShowNothing();
        RunHandler(FWorkDone);
    } else if (TArchiveWork::Cancelled(error)) {
        if (FWorkUndo) {
            FWorkUndo();
        }
        StatusArea->ShowCancelled();
    } else {
        StatusArea->ShowNothing();
        // Rethrowing inside RunHandler sends a worker's error down the same path as an exception
        // thrown by an event handler.
        RunHandler([&error] { std::rethrow_exception(error); });
    }
    // Dropping the closures also frees what they captured, such as shared warnings and saved
    // selections. The archive goes last, as the result closure reads it.
    FWorkDone = nullptr;
    FWorkUndo = nullptr;
    FWork.Release();
}

void TMainForm::CancelWork() {
    // This is only a request: the button is disabled against repeated clicks, while the inputs
    // stay locked until WorkFinished reports the end of the job.
    if (Busy()) {
        StatusArea->CancelBtn->setEnabled(false);
        FWork.Cancel();
    }
}

void TMainForm::SetInputsEnabled(bool enabled) {
    // StatusArea is left out on purpose of the lock, as its Cancel button has to work during a
    // job. Disabling ArchiveView disables the controls inside it as well. A new input that can
    // start or alter a job belongs in this list.
    for (QWidget* input :
         std::initializer_list<QWidget*>{CreateBtn, DecryptBtn, PasswordEdit, ArchiveEdit, Memo2, DirectoryListBox,
                                         FileListBox, ClearBtn, OpenArchiveBtn, CompressionBox, AddFolderBtn,
                                         ArchiveView}) {
        input->setEnabled(enabled);
    }
}

void TMainForm::AddShownFolder() {
    TakeSelectionBack();
    Memo2->Append(FileListBox->Directory());
}

// To be called before anything is appended to Memo2 as a selection. It does nothing while the
// lines are real choices, so repeated calls keep them.
void TMainForm::TakeSelectionBack() {
    if (FSelectionHoldsResult) {
        Memo2->Clear();
        FSelectionHoldsResult = false;
    }
}

// The archive name field names a file in the folder the file list shows; after a creation it shows the whole
// path, which is taken as it stands. An archive that would land inside a folder being packed goes beside it.
QString TMainForm::ArchivePathFor() const {
    const QString name = ArchiveEdit->text();
    QString path = name.isEmpty() ? FileListBox->Directory() + DefaultArchiveName
                   : QDir::isAbsolutePath(name) ? name
                                                : FileListBox->Directory() + QLatin1Char('/') + name;
    // The comparison below works on text, so both sides are cleaned first; otherwise
    // "/data/x/../docs" would not be recognised as "/data/docs".
    path = QDir::cleanPath(path);
    for (const QString& line : Memo2->Lines()) {
        const QString folder = QDir::cleanPath(line);
        // The added slash limits the match to whole folder names: "/data/docs" does not match
        // "/data/docs2/a.zip". With "/data/docs" selected, "/data/docs/a.zip" becomes
        // "/data/a.zip". Later lines test the moved path, so selecting "/data" as well lifts it
        // once more.
        if (!line.isEmpty() && QFileInfo(folder).isDir() && path.startsWith(folder + QLatin1Char('/'))) {
            path = QFileInfo(folder).absolutePath() + QLatin1Char('/') + QFileInfo(path).fileName();
        }
    }
    return path;
}

int TMainForm::CompressionLevel() const {
    // Reads the data of the row rather than its index: "Normal" is row 2 but yields level 6.
    return CompressionBox->currentData().toInt();
}

void TMainForm::ClearBtnClick() {
    Memo2->Clear();
    // The flag describes the lines in Memo2, so it is reset whenever they are cleared.
    FSelectionHoldsResult = false;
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
    TakeSelectionBack();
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

void TMainForm::ConnectArchiveView() {
    // Like the helper in ConnectEvents, but for arbitrary closures, because several of these
    // actions pass arguments. The body is moved into the returned callback, which keeps it for the
    // life of the connection.
    const auto handler = [this](std::function<void()> body) {
        return [body = std::move(body)] { RunHandler(body); };
    };
    connect(OpenArchiveBtn, &QPushButton::clicked, this, handler([this] { OpenArchiveBtnClick(); }));
    connect(ArchiveView->ExtractAllBtn, &QPushButton::clicked, this, handler([this] { ExtractFromView(false); }));
    connect(ArchiveView->ExtractSelectedBtn, &QPushButton::clicked, this, handler([this] { ExtractFromView(true); }));
    connect(ArchiveView->TestBtn, &QPushButton::clicked, this, handler([this] { TestFromView(); }));
    // The files are chosen before AddFilesToView asks for a password; a cancelled choice gives an
    // empty list, on which it returns silently.
    connect(ArchiveView->AddFilesBtn, &QPushButton::clicked, this, handler([this] { AddFilesToView(ChooseFiles()); }));
    connect(ArchiveView->DeleteBtn, &QPushButton::clicked, this, handler([this] { DeleteFromView(); }));
    connect(ArchiveView->CloseBtn, &QPushButton::clicked, this, [this] { CloseArchiveView(); });
    ArchiveView->OnDeleteKey = [this] { RunHandler([this] { DeleteFromView(); }); };
    ArchiveView->OnFilesDropped = [this](const QStringList& paths) {
        // Drops are refused while a job runs, since this callback would otherwise lead straight to
        // a second StartWork.
        if (!Busy()) RunHandler([this, &paths] { AddFilesToView(paths); });
    };
}

void TMainForm::OpenArchiveBtnClick() {
    if (OpenDialog.Execute()) {
        OpenArchive(OpenDialog.FileName());
    }
}

void TMainForm::OpenArchive(const QString& path) {
    // The view keeps this path for later operations and reloads, so it is made independent of the
    // current directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    sekvora::TZCClass archive(ToString(absolute), {});
    // Listing comes before any change to the view: if it throws, whatever the window was showing
    // stays as it was.
    const std::vector<sekvora::ArchiveMemberInfo> members = archive.ListZipArchive();
    ArchiveView->Show(absolute, members);
    ShowArchiveView(true);
    ArchiveView->Members->setFocus();
}

void TMainForm::OpenPaths(const QStringList& paths) {
    bool opened = false;
    for (const QString& path : paths) {
        if (!opened && IsZipFile(path)) {
            // Set before the attempt, so an archive that fails to open still uses up the one
            // opening. Given a.txt, x.zip and y.zip, x.zip is opened while a.txt and y.zip join
            // the selection.
            opened = true;
            RunHandler([this, &path] { OpenArchive(path); });
        } else {
            TakeSelectionBack();
            Memo2->Append(path);
        }
    }
}

void TMainForm::ShowArchiveView(bool shown) {
    // The view lies over the lists and their captions; the designed controls above it stay in reach.
    for (QWidget* covered : std::initializer_list<QWidget*>{Label2, Label3, Label5, DirectoryListBox, FileListBox,
                                                            Memo2, AddFolderBtn}) {
        covered->setVisible(!shown);
    }
    ArchiveView->setVisible(shown);
    ArchiveView->raise();
    // Raised after the view, so that the status area stays on top where the two meet.
    StatusArea->raise();
}

void TMainForm::CloseArchiveView() {
    ShowArchiveView(false);
    DirectoryListBox->setFocus();
}

void TMainForm::ReloadArchiveView() {
    // Lists the file afresh, which is how added or deleted members come to be reflected; it also
    // moves the focus to the member list.
    OpenArchive(ArchiveView->ArchivePath());
}

bool TMainForm::PasswordGiven() {
    if (!PasswordEdit->text().isEmpty()) {
        return true;
    }
    ShowMessage(QStringLiteral("A password is required"));
    PasswordEdit->setFocus();
    return false;
}

// Builds a new object for each operation with the password typed at that moment. The caller owns
// it, configures it and moves it into StartWork.
std::unique_ptr<sekvora::TZCClass> TMainForm::ViewArchive() const {
    return std::make_unique<sekvora::TZCClass>(ToString(ArchiveView->ArchivePath()), ToString(PasswordEdit->text()));
}

// The extraction asks on its worker, before anything is written; the question itself is put on the interface
// thread, which the worker waits for.
void TMainForm::AskBeforeReplacing(sekvora::TZCClass& archive) {
    archive.SetOverwritePolicy(sekvora::TOverwritePolicy::ask);
    // The reference stays valid because the archive holds this callback itself and lives on the
    // heap: moving its unique_ptr into FWork does not change its address.
    archive.SetOverwriteQuestion([this, &archive](const sekvora::String& member, const sekvora::String& existing) {
        // Starts as cancel, and a question that could not be put counts as cancel too, so no file
        // is replaced without an explicit answer.
        TReplaceAnswer answer = TReplaceAnswer::cancel;
        const bool asked = FWork.RunOnInterface([&] {
            answer = AskReplace(FromString(existing) + QStringLiteral(" already exists.\nReplace it with ") +
                                FromString(member) + QStringLiteral(" from the archive?"));
        });
        using sekvora::TOverwriteChoice;
        switch (asked ? answer : TReplaceAnswer::cancel) {
            case TReplaceAnswer::replace: return sekvora::TOverwriteAnswer{TOverwriteChoice::yes, {}};
            case TReplaceAnswer::skip: return sekvora::TOverwriteAnswer{TOverwriteChoice::no, {}};
            case TReplaceAnswer::replaceAll: return sekvora::TOverwriteAnswer{TOverwriteChoice::all, {}};
            case TReplaceAnswer::skipAll: return sekvora::TOverwriteAnswer{TOverwriteChoice::none, {}};
            case TReplaceAnswer::cancel: break;
        }
        // Reached only for cancel. Cancel() asks the whole operation to stop, and the value
        // returned afterwards is the one used for "skip all", so the existing file is not offered
        // for replacement.
        archive.Cancel();
        return sekvora::TOverwriteAnswer{TOverwriteChoice::none, {}};
    });
}

void TMainForm::ExtractFromView(bool selectedOnly) {
    // An empty pattern list stands for the whole archive. That is why an empty selection must stop
    // below when only selected members are wanted: it would extract everything.
    const QStringList patterns = selectedOnly ? ArchiveView->SelectedPatterns() : QStringList();
    if (selectedOnly && patterns.isEmpty()) {
        ShowMessage(QStringLiteral("No members have been selected"));
        return;
    }
    if (!PasswordGiven()) {
        return;
    }
    const QFileInfo archiveFile(ArchiveView->ArchivePath());
    // Suggests a folder beside the archive, named after it without the last suffix:
    // "/data/set.tar.zip" gives "/data/set.tar".
    const QString folder = ChooseFolder(archiveFile.absolutePath() + QLatin1Char('/') + archiveFile.completeBaseName());
    if (folder.isEmpty()) {
        return;
    }
    auto archive = ViewArchive();
    archive->SetExtractionFolder(ToString(folder));
    sekvora::TStringList selection;
    for (const QString& pattern : patterns) selection.push_back(ToString(pattern));
    archive->SetSelection(selection);
    // Has to be set up before StartWork, which moves the archive out of this function.
    AskBeforeReplacing(*archive);
    archive->SetRequireEncryption(false);
    auto warnings = std::make_shared<QStringList>();
    const int total = ArchiveView->FileCount();
    StartWork(QStringLiteral("Extracting"), std::move(archive),
              [warnings, name = ToString(archiveFile.fileName()), path = ToString(archiveFile.filePath())](
                  sekvora::TZCClass& a) {
                  *warnings = ReadingWarnings(name, path);
                  a.DecryptZipArchive();
              },
              [this, folder, total, warnings] {
                  // The folder is filled in last, so a "%1" or "%2" that happens to occur in its
                  // name is not taken for a placeholder.
                  StatusArea->ShowResult(QStringLiteral("Extracted %1 of %2 members into: %3")
                                             .arg(FWork.Archive().Summary().Members)
                                             .arg(total)
                                             .arg(folder),
                                         folder);
                  StatusArea->ShowWarnings(*warnings);
              });
}

void TMainForm::TestFromView() {
    if (!PasswordGiven()) {
        return;
    }
    auto problems = std::make_shared<std::vector<sekvora::ArchiveMemberProblem>>();
    auto warnings = std::make_shared<QStringList>();
    const QString path = ArchiveView->ArchivePath();
    auto archive = ViewArchive();
    archive->SetRequireEncryption(false);
    StartWork(QStringLiteral("Testing"), std::move(archive),
              [problems, warnings, name = ToString(QFileInfo(path).fileName()), file = ToString(path)](
                  sekvora::TZCClass& a) {
                  *warnings = ReadingWarnings(name, file);
                  *problems = a.CheckZipArchive();
              },
              [this, problems, warnings, path] {
                  const QString folder = QFileInfo(path).absolutePath();
                  if (problems->empty()) {
                      StatusArea->ShowResult(QStringLiteral("Tested %1 members, all intact: %2")
                                                 .arg(FWork.Archive().Summary().Members)
                                                 .arg(path),
                                             folder);
                      StatusArea->ShowWarnings(*warnings);
                      return;
                  }
                  QString text = QStringLiteral("%1 member(s) are damaged or were changed:").arg(problems->size());
                  for (const sekvora::ArchiveMemberProblem& problem : *problems) {
                      text += QStringLiteral("\n") + FromString(problem.Member) + QStringLiteral(": ") +
                              FromString(problem.Reason);
                  }
                  StatusArea->ShowResult(QStringLiteral("%1 damaged member(s) in: %2").arg(problems->size()).arg(path),
                                         folder);
                  StatusArea->ShowWarnings(*warnings);
                  // The status area keeps the count, the box gives each member with its reason. It
                  // comes last, so both status lines are set before it opens.
                  ShowErrorBox(text);
              });
}

void TMainForm::AddFilesToView(const QStringList& paths) {
    // The order keeps a cancelled file choice from leading to a message about the password.
    if (paths.isEmpty() || !PasswordGiven()) {
        return;
    }
    auto archive = ViewArchive();
    for (const QString& path : paths) archive->FileList().push_back(ToString(path));
    archive->SetCompressionLevel(CompressionLevel());
    const QString path = ArchiveView->ArchivePath();
    StartWork(QStringLiteral("Adding"), std::move(archive), [](sekvora::TZCClass& a) { a.AddToZipArchive(); },
              [this, path] {
                  const auto added = FWork.Archive().Summary().Members;
                  // Reloading uses an archive object of its own, and inside its own RunHandler, so
                  // a listing error is handled there and separately from the result of the
                  // addition.
                  RunHandler([this] { ReloadArchiveView(); });
                  StatusArea->ShowResult(QStringLiteral("Added %1 file(s) to: %2").arg(added).arg(path),
                                         QFileInfo(path).absolutePath());
              });
}

void TMainForm::DeleteFromView() {
    // Names are for the question shown to the user; the deletion itself works with
    // SelectedPatterns, fetched once the user has agreed.
    const QStringList names = ArchiveView->SelectedNames();
    if (names.isEmpty()) {
        ShowMessage(QStringLiteral("No members have been selected"));
        return;
    }
    const QString path = ArchiveView->ArchivePath();
    if (!AskYesNo(QStringLiteral("Delete %1 from %2?\nThis cannot be undone.")
                      .arg(names.size() == 1 ? names.first() : QStringLiteral("%1 members").arg(names.size()))
                      .arg(path))) {
        return;
    }
    sekvora::TStringList patterns;
    for (const QString& pattern : ArchiveView->SelectedPatterns()) patterns.push_back(ToString(pattern));
    StartWork(QStringLiteral("Deleting"), ViewArchive(),
              [patterns](sekvora::TZCClass& a) { a.DeleteFromZipArchive(patterns); },
              [this, path] {
                  const auto removed = FWork.Archive().Summary().Members;
                  RunHandler([this] { ReloadArchiveView(); });
                  StatusArea->ShowResult(QStringLiteral("Deleted %1 member(s) from: %2").arg(removed).arg(path),
                                         QFileInfo(path).absolutePath());
              });
}

}  // namespace zarnovik
