/*
 * Adapts Qt widgets to the small set of operations a window's handlers need: text as whole lines,
 * a directory tree read one level at a time, a file list for one directory, and a file dialog with
 * a replaceable runner. User input passes through the Qt base class first and then reaches the
 * owner through a public std::function, which may be left empty. The tree stores the full path of
 * a directory in each item, together with a flag that tells whether its children have been read.
 * The file list stores its directory once and joins it to the selected name on request.
 */
#include "Controls.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <algorithm>
#include <utility>

namespace zarnovik {

namespace {

// Data roles of a tree item: the full path of its directory, and whether Fill has already read its
// subdirectories.
constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;
constexpr int FileItemHeight = 15;

// Fixes the row height whatever the font or style would ask for; the width still comes from the
// base class, so long names keep the room they need.
class TFixedHeightDelegate : public QStyledItemDelegate {
public:
    TFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), FHeight};
    }

private:
    int FHeight;
};

}  // namespace

void SetLeft(QWidget* control, int left) {
    control->move(left, control->y());
}
void SetTop(QWidget* control, int top) {
    control->move(control->x(), top);
}
void SetWidth(QWidget* control, int width) {
    control->resize(width, control->height());
}
void SetHeight(QWidget* control, int height) {
    control->resize(control->width(), height);
}

void SetColor(QLineEdit* edit, const QColor& color) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, color);
    edit->setPalette(palette);
}

QColor Color(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Base);
}

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

void TLabel::AutoSize() {
    // Measures with the font set at the time of the call, so the font has to be set first. The
    // extra pixel leaves a margin beyond the measured advance: a caption measuring 104 in a label
    // 98 wide makes it 105 wide, while one measuring 80 leaves it at 98.
    const QFontMetrics metrics(font());
    resize(std::max(width(), metrics.horizontalAdvance(text()) + 1), std::max(height(), metrics.height()));
}

TImage::TImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Qt delivers the release to the widget that took the press, even when the pointer has since
    // left it. The rect() test therefore lets the user call off a click by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
        OnClick();
    }
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Splits the whole text afresh on each call. An empty box gives no lines, "a\nb\n" gives two, and
// a lone "\n" gives one empty line.
QStringList TMemo::Lines() const {
    const QString text = toPlainText();
    if (text.isEmpty()) {
        return {};
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (text.endsWith(QLatin1Char('\n'))) {
        lines.removeLast();
    }
    return lines;
}

int TMemo::LineCount() const {
    return static_cast<int>(Lines().size());
}

// The index must lie between 0 and LineCount() - 1, since at() does no recovery from one outside
// that range.
QString TMemo::Line(int index) const {
    return Lines().at(index);
}

void TMemo::Append(const QString& line) {
    const QString text = toPlainText();
    QString insertion;
    // Text typed by hand may lack a final line break; without this one the new line would be glued
    // to it. Appending "b" to "a" gives "a\nb\n".
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        insertion += QLatin1Char('\n');
    }
    insertion += line;
    insertion += QLatin1Char('\n');
    // Inserting through a cursor of its own adds at the end wherever the user's cursor stands, and
    // keeps the undo history that setPlainText would reset.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(insertion);
}

void TMemo::Clear() {
    clear();
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Opening a branch is what fills it, so the constructor adds only the root and reads no
    // directory.
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) { Fill(item); });
    addTopLevelItem(NewItem(QDir::rootPath(), QDir::rootPath()));
}

// Makes an unfilled item. The caller must attach it to the tree or to a parent item, which then
// owns it.
QTreeWidgetItem* TDirectoryListBox::NewItem(const QString& path, const QString& caption) {
    auto* item = new QTreeWidgetItem(QStringList{caption});
    item->setData(0, PathRole, path);
    item->setData(0, FilledRole, false);
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    // Whether a directory has subdirectories is found out when it is opened.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void TDirectoryListBox::Fill(QTreeWidgetItem* item) {
    // Each directory is read at most once: closing and reopening a branch does not look for
    // subdirectories added or removed since.
    if (item->data(0, FilledRole).toBool()) {
        return;
    }
    item->setData(0, FilledRole, true);
    const QDir directory(item->data(0, PathRole).toString());
    const QStringList names =
        directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        item->addChild(NewItem(directory.filePath(name), name));
    }
    // From here the children are known, so the arrow goes away when there are none.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Walks from the root one path component at a time: "/usr/share/doc" looks for "usr", then
// "share", then "doc". When a component has no matching item, the walk stops and the deepest
// directory found becomes the current one.
void TDirectoryListBox::SetDirectory(const QString& path) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QTreeWidgetItem* item = topLevelItem(0);
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Filled before the search below, because setExpanded emits no signal for a branch that is
        // already open. When it does emit one, the second Fill returns at once.
        Fill(item);
        item->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && next == nullptr; ++i) {
            if (item->child(i)->text(0) == part) {
                next = item->child(i);
            }
        }
        if (next == nullptr) {
            break;
        }
        item = next;
    }
    item->setExpanded(true);
    setCurrentItem(item);
    scrollToItem(item);
}

QString TDirectoryListBox::ItemPathAt(const QPoint& point) const {
    const QTreeWidgetItem* item = itemAt(point);
    return item == nullptr ? QString() : item->data(0, PathRole).toString();
}

bool TDirectoryListBox::viewportEvent(QEvent* event) {
    // The base class goes first, so the callback finds the tree with the release already handled.
    // OnMouseUp runs for any button, and the point is in the viewport coordinates ItemPathAt
    // expects.
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::MouseButtonRelease && OnMouseUp) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        OnMouseUp(point.x(), point.y());
    }
    return handled;
}

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // A view does not take ownership of its delegate; the parent passed here is what deletes it.
    setItemDelegate(new TFixedHeightDelegate(FileItemHeight, this));
}

void TFileListBox::SetDirectory(const QString& path) {
    // FDirectory and the items must change together, since FileName joins the two. Clearing the
    // list also drops the selection.
    FDirectory = path;
    clear();
    addItems(QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase));
}

QString TFileListBox::FileName() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : QDir(FDirectory).filePath(selected.first()->text());
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (OnDblClick) {
        OnDblClick();
    }
}

TOpenDialog::TOpenDialog(QWidget* parent) : FParent(parent) {
    // An empty runner selects the real dialog, so FRunner is callable from construction on and
    // Execute needs no check.
    SetRunner({});
}

void TOpenDialog::SetRunner(TRunner runner) {
    if (runner) {
        FRunner = std::move(runner);
    } else {
        FRunner = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
    }
}

bool TOpenDialog::Execute() {
    const QString chosen = FRunner(FParent);
    // A cancelled dialog leaves FFileName as it was, so FileName() belongs to the latest call only
    // when that call returned true.
    if (chosen.isEmpty()) {
        return false;
    }
    FFileName = chosen;
    return true;
}

}  // namespace zarnovik
