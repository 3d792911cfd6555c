#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QMimeData;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sekvora {
struct ArchiveMemberInfo;
}

namespace zarnovik {

// What an open archive holds, as archive managers show it: its members as a tree of folders, sortable by each
// column, and the operations on them. The view reads nothing itself; the window fills it from the central
// directory and runs the operations its buttons ask for.
class TArchiveView : public QWidget {
public:
    explicit TArchiveView(QWidget* parent);

    QLabel* TitleLabel;
    QTreeWidget* Members;
    QPushButton* ExtractAllBtn;
    QPushButton* ExtractSelectedBtn;
    QPushButton* TestBtn;
    QPushButton* AddFilesBtn;
    QPushButton* DeleteBtn;
    QPushButton* CloseBtn;

    // Shows the members of the archive at `path`, replacing what was shown.
    void Show(const QString& path, const std::vector<sekvora::ArchiveMemberInfo>& members);
    QString ArchivePath() const { return FPath; }
    // Members that are files, not folder entries.
    int FileCount() const { return FFileCount; }

    // The stored names of the selected rows, a folder as its name with a trailing "/"; each is escaped so that
    // the library's member patterns match exactly that name, and what is below it.
    QStringList SelectedPatterns() const;
    // The same rows by their names, for questions and messages.
    QStringList SelectedNames() const;

    // Local files dropped onto the view, to be added to the archive.
    std::function<void(const QStringList& paths)> OnFilesDropped;
    // The Delete key in the member list.
    std::function<void()> OnDeleteKey;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* FolderItem(const QString& folder);

    QString FPath;
    int FFileCount = 0;
};

// A member's stored DOS date and time as the user's locale writes it.
QString ModifiedText(std::uint32_t dosDateTime);
// A stored name written so that a member pattern matches that name only (and what is below a folder).
QString ExactPattern(const QString& name);

}  // namespace zarnovik
