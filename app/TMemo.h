#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <functional>

class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace zarnovik {

// Multi-line text as a list of lines. Every appended line ends with a line
// break, so an empty line appended to an empty box still counts as one line.
// Files and folders dropped on it are appended as their local paths, one per
// line; other drops from outside are refused, so no URL text lands in the list.
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent);
    int LineCount() const;
    QString Line(int index) const;
    QStringList Lines() const;
    void Append(const QString& line);
    void Clear();

    // The local files and folders a drag carries; empty when it carries none.
    static QStringList DroppedPaths(const QMimeData* data);
    // Appends the dropped paths; false when the drag carries none.
    bool AppendDropped(const QMimeData* data);

    // The "Add folder" entry of the context menu was chosen.
    std::function<void()> OnAddFolder;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool FromHere(const QDropEvent* event) const;
    void AnswerForeignDrag(QDragMoveEvent* event) const;
};

}  // namespace zarnovik
