#pragma once

#include <QListWidget>
#include <QString>
#include <functional>

class QMouseEvent;

namespace zarnovik {

// The files of one directory, sorted by name, hidden ones included.
class TFileListBox : public QListWidget {
public:
    explicit TFileListBox(QWidget* parent);

    void SetDirectory(const QString& path);
    QString Directory() const { return FDirectory; }
    // The full path of the selected file; empty when none is selected.
    QString FileName() const;

    // A double click anywhere on the list, on a file or not.
    std::function<void()> OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString FDirectory;
};

}  // namespace zarnovik
