/*
 * Lists the files of one directory and keeps the list in step with it. SetDirectory lists at once
 * and then watches the directory; a reported change only starts FRefreshTimer, whose timeout calls
 * Refresh. Refresh rebuilds all rows and puts the selection and scroll position back. Double
 * clicks and Enter both end in OnDblClick, after which FileName gives the selected file's path.
 */
#include "TFileListBox.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace zarnovik {

namespace {

constexpr int FileItemHeight = 15;
constexpr int RefreshDelayMs = 100;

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

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // The view does not take ownership of a delegate, so the list is made its parent.
    setItemDelegate(new TFixedHeightDelegate(FileItemHeight, this));
    FRefreshTimer.setSingleShot(true);
    FRefreshTimer.setInterval(RefreshDelayMs);
    connect(&FRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
    // Each change starts the delay anew, so the listing comes 100 ms after the last change of a
    // burst.
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FRefreshTimer.start(); });
}

void TFileListBox::SetDirectory(const QString& path) {
    // QFileSystemWatcher warns when asked to remove an empty list of paths.
    if (!FWatcher.directories().isEmpty()) {
        FWatcher.removePaths(FWatcher.directories());
    }
    FDirectory = path;
    // Emptied first so that Refresh finds no current item; otherwise a file of the same name in
    // the new directory would be selected.
    clear();
    Refresh();
    if (QFileInfo(path).isDir()) {
        FWatcher.addPath(path);
    }
}

void TFileListBox::Refresh() {
    // A listing made now covers a pending one, including one still due for the previous directory.
    FRefreshTimer.stop();
    const QString selected = currentItem() == nullptr ? QString() : currentItem()->text();
    const int scrolled = verticalScrollBar()->value();
    clear();
    addItems(QDir(FDirectory).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase));
    const QList<QListWidgetItem*> found = findItems(selected, Qt::MatchExactly);
    if (!selected.isEmpty() && !found.isEmpty()) {
        setCurrentItem(found.first());
    }
    // Comes last, because making an item current may scroll the list to it.
    verticalScrollBar()->setValue(scrolled);
}

QString TFileListBox::FileName() const {
    // Asks for the selection, not the current row, since focusInEvent can make a row current that
    // nobody selected.
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : QDir(FDirectory).filePath(selected.first()->text());
}

void TFileListBox::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !selectedItems().isEmpty() && OnDblClick) {
        OnDblClick();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TFileListBox::focusInEvent(QFocusEvent* event) {
    // Without a current row a focused list draws no mark at all; the first row shows where the keys will act,
    // selecting nothing, so a double click still adds only what the user picked.
    if (currentItem() == nullptr && count() > 0) {
        setCurrentRow(0, QItemSelectionModel::NoUpdate);
    }
    QListWidget::focusInEvent(event);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    // Runs even when no file is selected, so the handler must expect an empty FileName().
    if (OnDblClick) {
        OnDblClick();
    }
}

}  // namespace zarnovik
