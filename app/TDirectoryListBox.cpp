#include "TDirectoryListBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QStringList>
#include <QStyle>

namespace zarnovik {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) { Fill(item); });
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

void TDirectoryListBox::Fill(QTreeWidgetItem* item) {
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
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TDirectoryListBox::SetDirectory(const QString& path) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QTreeWidgetItem* item = topLevelItem(0);
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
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
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::MouseButtonRelease && OnMouseUp) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        OnMouseUp(point.x(), point.y());
    }
    return handled;
}

}  // namespace zarnovik
