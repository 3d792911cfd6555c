#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <functional>

class QEvent;
class QKeyEvent;
class QPoint;

namespace zarnovik {

// A tree of every directory, from the root down, filled level by level as
// branches open. An opened branch follows the file system: directories created
// or removed in it appear and go.
class TDirectoryListBox : public QTreeWidget {
public:
    explicit TDirectoryListBox(QWidget* parent);

    // Opens the branches down to the directory and makes it the current item.
    void SetDirectory(const QString& path);
    // The full path of the directory shown at the point (in the control's
    // viewport); empty below the last directory, where there is none.
    QString ItemPathAt(const QPoint& point) const;
    // Lists the subdirectories of an opened branch again, at once.
    void Refresh(const QString& path);

    // A mouse button released over the tree, at the point in viewport coordinates.
    std::function<void(int x, int y)> OnMouseUp;
    // The keyboard moved the highlight to the directory at the path.
    std::function<void(const QString& path)> OnKeyMove;

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Fill(QTreeWidgetItem* item);
    void Forget(QTreeWidgetItem* item);
    static QStringList Subdirectories(const QString& path);
    static QTreeWidgetItem* NewItem(const QString& path, const QString& caption);

    QFileSystemWatcher FWatcher;
    // The opened branches by path: the ones the watcher reports on.
    QHash<QString, QTreeWidgetItem*> FFilled;
};

}  // namespace zarnovik
