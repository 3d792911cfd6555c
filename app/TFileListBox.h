#pragma once

#include <QFileSystemWatcher>
#include <QListWidget>
#include <QString>
#include <QTimer>
#include <functional>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;

namespace zarnovik {

// The files of one directory, sorted by name, hidden ones included. The list
// follows the directory: files created or removed there appear and go.
class TFileListBox : public QListWidget {
public:
    explicit TFileListBox(QWidget* parent);

    void SetDirectory(const QString& path);
    QString Directory() const { return FDirectory; }
    // Lists the directory again now, keeping the selected file where it remains.
    void Refresh();
    // The full path of the selected file; empty when none is selected.
    QString FileName() const;

    // A double click anywhere on the list, on a file or not; Enter on a selected file.
    std::function<void()> OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString FDirectory;
    QFileSystemWatcher FWatcher;
    // A burst of changes (an archive being written) is listed once.
    QTimer FRefreshTimer;
};

}  // namespace zarnovik
