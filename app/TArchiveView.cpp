/*
 * Shows an archive's members as a tree of folders and files, and turns what the user does there
 * into names, patterns and callbacks. Show rebuilds the whole tree from a flat list of member
 * paths, and FolderItem supplies the folder rows that those paths pass through. Each row carries
 * its full path in Qt::UserRole and a folder flag in FolderRole, which the selection and key
 * handling read instead of the shown text. SelectedPatterns is SelectedNames passed through
 * ExactPattern. Dropped files and the Delete key leave through OnFilesDropped and OnDeleteKey,
 * either of which may be unset.
 */
#include "TArchiveView.h"

#include <QDate>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "TMemo.h"
#include "zip/TZCClass.h"

namespace zarnovik {

namespace {

// The order has to match the header labels set in the constructor. Show also counts on the name
// being first: it fits the columns from SizeColumn on to their contents, while the name takes the
// width that is left.
enum TColumn { NameColumn, SizeColumn, PackedColumn, ModifiedColumn, ProtectionColumn, ColumnCount };

// The role holding what a row sorts by in each column; the stored name sits in Qt::UserRole of the name column.
constexpr int SortRole = Qt::UserRole + 1;
constexpr int FolderRole = Qt::UserRole + 2;

// Folders before files, then each column by its value, not by its text ("9 KB" before "10 KB").
class TMemberItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() == nullptr ? NameColumn : treeWidget()->sortColumn();
        const bool folder = data(NameColumn, FolderRole).toBool();
        const bool otherFolder = other.data(NameColumn, FolderRole).toBool();
        if (folder != otherFolder) {
            // Folders lead in either order of sorting.
            const bool ascending = treeWidget() == nullptr || treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            // A descending sort puts the greater row first, so there a folder must count as the
            // greater one: a folder compared with a file gives true when ascending and false when
            // descending.
            return ascending ? folder : otherFolder;
        }
        const QVariant mine = data(column, SortRole);
        const QVariant theirs = other.data(column, SortRole);
        // By now both rows are files or both are folders, so either both hold a number in this
        // column or neither does. Folders, and files in the name and encryption columns, hold none
        // and are compared by text.
        if (mine.typeId() == QMetaType::ULongLong) {
            return mine.toULongLong() < theirs.toULongLong();
        }
        return QString::compare(text(column), other.text(column), Qt::CaseInsensitive) < 0;
    }
};

// Units are powers of 1024 with one decimal, so 1536 bytes show as 1.5 kB, with the decimal sign
// of the locale.
QString SizeText(sekvora::UInt64 bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString LastPart(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

}  // namespace

// The high 16 bits hold the date (7 bits of years since 1980, 4 of month, 5 of day), the low 16
// the time (5 bits of hour, 6 of minute, 5 of seconds halved). 0x5A216000 splits into 0x5A21,
// which is 1 January 2025, and 0x6000, which is 12:00:00.
QString ModifiedText(std::uint32_t dosDateTime) {
    const unsigned date = dosDateTime >> 16;
    const unsigned time = dosDateTime & 0xFFFFu;
    const QDate day(static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 0xF), static_cast<int>(date & 0x1F));
    const QTime clock(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F), static_cast<int>(2 * (time & 0x1F)));
    // A value of 0 means month 0 and day 0, which is no date, so such a member gets an empty cell.
    if (!day.isValid() || !clock.isValid()) {
        return {};
    }
    return QLocale().toString(QDateTime(day, clock), QLocale::ShortFormat);
}

// Puts a backslash before each character that is special in a pattern, the backslash itself
// included: a[1]*.txt becomes a\[1]\*.txt. A closing bracket needs none, as no opening one is left
// active.
QString ExactPattern(const QString& name) {
    QString escaped;
    for (const QChar c : name) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return escaped;
}

TArchiveView::TArchiveView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ArchiveView"));
    setAutoFillBackground(true);
    TitleLabel = new QLabel(this);
    TitleLabel->setObjectName(QStringLiteral("ArchiveTitle"));
    TitleLabel->setTextFormat(Qt::PlainText);
    Members = new QTreeWidget(this);
    Members->setObjectName(QStringLiteral("ArchiveMembers"));
    Members->setColumnCount(ColumnCount);
    Members->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Packed"),
                              QStringLiteral("Modified"), QStringLiteral("Encryption")});
    Members->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Members->setSortingEnabled(true);
    Members->sortByColumn(NameColumn, Qt::AscendingOrder);
    Members->setUniformRowHeights(true);
    Members->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    Members->header()->setStretchLastSection(false);
    // Key presses go to the focused tree, not to this widget around it, so eventFilter has to
    // catch them there.
    Members->installEventFilter(this);

    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    ExtractAllBtn = button("ExtractAllBtn", "E&xtract all");
    ExtractSelectedBtn = button("ExtractSelectedBtn", "Extract s&elected");
    TestBtn = button("TestBtn", "Te&st");
    AddFilesBtn = button("AddFilesBtn", "Add &files");
    DeleteBtn = button("DeleteBtn", "Dele&te");
    CloseBtn = button("CloseArchiveBtn", "C&lose");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {ExtractAllBtn, ExtractSelectedBtn, TestBtn, AddFilesBtn, DeleteBtn}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TitleLabel);
    layout->addWidget(Members, 1);
    layout->addLayout(buttons);
    setTabOrder(Members, ExtractAllBtn);
    setAcceptDrops(true);
}

void TArchiveView::Show(const QString& path, const std::vector<sekvora::ArchiveMemberInfo>& members) {
    FPath = path;
    FFileCount = 0;
    TitleLabel->setText(QStringLiteral("Contents of ") + path);
    // With sorting on, rows would be moved while they are being filled in. Turning it on again
    // after the loop sorts once, by the column and order the header still shows, so the user's
    // choice outlasts a new listing.
    Members->setSortingEnabled(false);
    Members->clear();
    for (const sekvora::ArchiveMemberInfo& member : members) {
        QString name = QString::fromStdU16String(member.Name);
        // A directory entry only makes sure that its row exists; files listed earlier may have
        // created it already. It is not counted as a file, and a name made of slashes alone gives
        // no row.
        if (member.IsDirectory) {
            while (name.endsWith(QLatin1Char('/'))) name.chop(1);
            if (!name.isEmpty()) FolderItem(name);
            continue;
        }
        ++FFileCount;
        // Everything before the last slash: a/b/c.txt gives a/b, and a name without a slash gives
        // an empty text, which puts the file at the top level.
        const QString folder = name.section(QLatin1Char('/'), 0, -2);
        QTreeWidgetItem* parent = folder.isEmpty() ? Members->invisibleRootItem() : FolderItem(folder);
        auto* item = new TMemberItem(parent);
        item->setText(NameColumn, LastPart(name));
        item->setData(NameColumn, Qt::UserRole, name);
        item->setData(NameColumn, FolderRole, false);
        item->setText(SizeColumn, SizeText(member.UncompressedSize));
        item->setData(SizeColumn, SortRole, QVariant::fromValue<qulonglong>(member.UncompressedSize));
        item->setText(PackedColumn, SizeText(member.CompressedSize));
        item->setData(PackedColumn, SortRole, QVariant::fromValue<qulonglong>(member.CompressedSize));
        item->setText(ModifiedColumn, ModifiedText(member.DosDateTime));
        // The year sits in the highest bits and the seconds in the lowest, so comparing the raw
        // numbers compares the times.
        item->setData(ModifiedColumn, SortRole, QVariant::fromValue<qulonglong>(member.DosDateTime));
        item->setText(ProtectionColumn, QString::fromStdU16String(sekvora::EncryptionName(member)));
        for (int column : {SizeColumn, PackedColumn}) item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    Members->setSortingEnabled(true);
    Members->expandToDepth(0);
    for (int column = SizeColumn; column < ColumnCount; ++column) Members->resizeColumnToContents(column);
    if (Members->topLevelItemCount() > 0) {
        // Gives the keyboard a row to start from without selecting it, so SelectedNames stays
        // empty until the user picks something.
        Members->setCurrentItem(Members->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    }
}

// Walks down from the root one path part at a time, reusing a folder row or adding it, and returns
// the last one. For a/b in an empty tree it adds a, then b below it; a later a/c adds only c.
// Archives need not hold entries for their folders, so files call this too.
QTreeWidgetItem* TArchiveView::FolderItem(const QString& folder) {
    QTreeWidgetItem* parent = Members->invisibleRootItem();
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += path.isEmpty() ? part : QLatin1Char('/') + part;
        QTreeWidgetItem* found = nullptr;
        for (int i = 0; i < parent->childCount() && found == nullptr; ++i) {
            QTreeWidgetItem* child = parent->child(i);
            // The flag keeps a file from being taken for a folder of the same name. Names are
            // matched with regard to case.
            if (child->data(NameColumn, FolderRole).toBool() && child->text(NameColumn) == part) found = child;
        }
        if (found == nullptr) {
            found = new TMemberItem(parent);
            found->setText(NameColumn, part);
            // The trailing slash tells a folder from a file in SelectedNames and in the patterns
            // made from it.
            found->setData(NameColumn, Qt::UserRole, path + QLatin1Char('/'));
            found->setData(NameColumn, FolderRole, true);
        }
        parent = found;
    }
    return parent;
}

QStringList TArchiveView::SelectedNames() const {
    QStringList names;
    for (const QTreeWidgetItem* item : Members->selectedItems()) {
        names << item->data(NameColumn, Qt::UserRole).toString();
    }
    // The selection comes in no dependable order; sorting makes the result the same however the
    // rows were picked. Files inside a selected folder are not added, as the folder's own name
    // stands for them.
    names.sort();
    return names;
}

QStringList TArchiveView::SelectedPatterns() const {
    QStringList patterns;
    for (const QString& name : SelectedNames()) {
        patterns << ExactPattern(name);
    }
    return patterns;
}

void TArchiveView::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only where the drag was accepted, so a drag without local files ends
    // here.
    if (!TMemo::DroppedPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TArchiveView::dropEvent(QDropEvent* event) {
    const QStringList paths = TMemo::DroppedPaths(event->mimeData());
    if (!paths.isEmpty() && OnFilesDropped) {
        event->acceptProposedAction();
        OnFilesDropped(paths);
    }
}

bool TArchiveView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Members && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps the key from the tree. With no handler set, Delete goes on to the
        // tree like other keys.
        if (key->key() == Qt::Key_Delete && OnDeleteKey) {
            OnDeleteKey();
            return true;
        }
        QTreeWidgetItem* current = Members->currentItem();
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter opens or closes a folder row; on a file it passes through to the tree.
        if (enter && current != nullptr && current->data(NameColumn, FolderRole).toBool()) {
            current->setExpanded(!current->isExpanded());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zarnovik
