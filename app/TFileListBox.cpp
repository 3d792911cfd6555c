#include "TFileListBox.h"

#include <QDir>
#include <QList>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace zarnovik {

namespace {

constexpr int FileItemHeight = 15;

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
    setItemDelegate(new TFixedHeightDelegate(FileItemHeight, this));
}

void TFileListBox::SetDirectory(const QString& path) {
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

}  // namespace zarnovik
