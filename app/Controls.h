#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <functional>

class QLineEdit;
class QColor;

namespace zarnovik {

// The controls of the main window as the handlers see them: Qt widgets with the
// few operations the window's logic uses, spelled as that logic reads.

// Geometry as the handlers read and write it: one coordinate at a time.
void SetLeft(QWidget* control, int left);
void SetTop(QWidget* control, int top);
void SetWidth(QWidget* control, int width);
void SetHeight(QWidget* control, int height);

void SetColor(QLineEdit* edit, const QColor& color);
QColor Color(const QLineEdit* edit);

// A caption in the window. It grows to its text where the font in use is wider
// than the one the window was laid out with, so that no caption is cut off; it
// never shrinks below its designed size.
class TLabel : public QLabel {
public:
    TLabel(const QString& caption, QWidget* parent);
    void AutoSize();
};

// The picture; a click on it runs OnClick.
class TImage : public QLabel {
public:
    explicit TImage(QWidget* parent);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Multi-line text as a list of lines. Every appended line ends with a line
// break, so an empty line appended to an empty box still counts as one line.
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent);
    int LineCount() const;
    QString Line(int index) const;
    void Append(const QString& line);
    void Clear();

private:
    QStringList Lines() const;
};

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

// The file-open dialog. The runner asks for a file and answers its full path,
// or an empty text when none was chosen; tests put their own runner in.
class TOpenDialog {
public:
    using TRunner = std::function<QString(QWidget* parent)>;

    explicit TOpenDialog(QWidget* parent);
    bool Execute();
    QString FileName() const { return FFileName; }
    void SetRunner(TRunner runner);

private:
    QWidget* FParent;
    TRunner FRunner;
    QString FFileName;
};

}  // namespace zarnovik
