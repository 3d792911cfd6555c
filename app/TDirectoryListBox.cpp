/*
 * Shows the directory tree lazily: a branch reads its subdirectories the first time it expands,
 * through Fill, which also registers it in FFilled and with the watcher. When the watcher reports
 * a change, Refresh looks the path up in FFilled and merges the new listing into the existing
 * children. Forget undoes the registration before an item is deleted, so FFilled and the tree must
 * change together. Mouse releases and key moves are passed to the owner through callbacks.
 */
#include "TDirectoryListBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QStringList>
#include <QStyle>

namespace zarnovik {

namespace {

// Item data under these roles: the full path, and whether Fill has already listed the item's
// children.
constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) { Refresh(path); });
    addTopLevelItem(NewItem(QDir::rootPath(), QDir::rootPath()));
}

QTreeWidgetItem* TDirectoryListBox::NewItem(const QString& path, const QString& caption) {
    auto* item = new QTreeWidgetItem(QStringList{caption});
    item->setData(0, PathRole, path);
    item->setData(0, FilledRole, false);
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    // Whether a directory has subdirectories is found out when it is opened.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

QStringList TDirectoryListBox::Subdirectories(const QString& path) {
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

void TDirectoryListBox::Fill(QTreeWidgetItem* item) {
    if (item->data(0, FilledRole).toBool()) {
        return;
    }
    // Set before listing and not reset in this class, so collapsing and reopening a branch lists
    // nothing again; later changes come through Refresh.
    item->setData(0, FilledRole, true);
    const QString path = item->data(0, PathRole).toString();
    const QDir directory(path);
    for (const QString& name : Subdirectories(path)) {
        item->addChild(NewItem(directory.filePath(name), name));
    }
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    FFilled.insert(path, item);
    FWatcher.addPath(path);
}

// Drops the whole subtree's registrations, children first. It must run while the item still
// exists, or FFilled would keep pointers to deleted items.
void TDirectoryListBox::Forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) {
        Forget(item->child(i));
    }
    const QString path = item->data(0, PathRole).toString();
    if (FFilled.remove(path) > 0) {
        FWatcher.removePath(path);
    }
}

void TDirectoryListBox::Refresh(const QString& path) {
    QTreeWidgetItem* item = FFilled.value(path);
    if (item == nullptr) {
        return;
    }
    // Both lists are sorted alike, so the children that remain are a subsequence of the new names:
    // drop the ones that went, then slot the new ones in, keeping every remaining branch as it was.
    const QStringList names = Subdirectories(path);
    const QSet<QString> present(names.begin(), names.end());
    // Counting down keeps the indexes still to be visited valid after a removal.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        if (!present.contains(item->child(i)->text(0))) {
            Forget(item->child(i));
            delete item->takeChild(i);
        }
    }
    const QDir directory(path);
    for (int i = 0; i < names.size(); ++i) {
        // With children a, c and names a, b, c, position 1 holds c instead of b, so b goes in
        // there and c matches at position 2.
        if (i >= item->childCount() || item->child(i)->text(0) != names[i]) {
            item->insertChild(i, NewItem(directory.filePath(names[i]), names[i]));
        }
    }
}

void TDirectoryListBox::SetDirectory(const QString& path) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QTreeWidgetItem* item = topLevelItem(0);
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Fill runs first so that the children exist to be searched; the expansion signal then
        // finds the item already filled.
        Fill(item);
        item->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && next == nullptr; ++i) {
            if (item->child(i)->text(0) == part) {
                next = item->child(i);
            }
        }
        // A missing part ends the walk at the deepest directory found: for /srv/data/old without
        // old, data becomes current.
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

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    // Only compared as a pointer, to tell a real move from a key that left the highlight in place.
    const QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(event);
    QTreeWidgetItem* after = currentItem();
    if (after != nullptr && after != before && OnKeyMove) {
        OnKeyMove(after->data(0, PathRole).toString());
    }
}

bool TDirectoryListBox::viewportEvent(QEvent* event) {
    const bool handled = QTreeWidget::viewportEvent(event);
    // The viewport's events reach this filter even while the tree is disabled, which Qt leaves to the widget itself.
    if (event->type() == QEvent::MouseButtonRelease && OnMouseUp && isEnabled()) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        OnMouseUp(point.x(), point.y());
    }
    return handled;
}

}  // namespace zarnovik
