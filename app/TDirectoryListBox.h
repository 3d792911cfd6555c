#pragma once

#include <QString>
#include <QTreeWidget>
#include <functional>

class QEvent;
class QPoint;

namespace zarnovik {

// A tree of every directory, from the root down, filled level by level as
// branches open.
class TDirectoryListBox : public QTreeWidget {
public:
    explicit TDirectoryListBox(QWidget* parent);

    // Opens the branches down to the directory and makes it the current item.
    void SetDirectory(const QString& path);
    // The full path of the directory shown at the point (in the control's
    // viewport); empty below the last directory, where there is none.
    QString ItemPathAt(const QPoint& point) const;

    // A mouse button released over the tree, at the point in viewport coordinates.
    std::function<void(int x, int y)> OnMouseUp;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    static void Fill(QTreeWidgetItem* item);
    static QTreeWidgetItem* NewItem(const QString& path, const QString& caption);
};

}  // namespace zarnovik
