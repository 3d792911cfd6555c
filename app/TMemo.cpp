#include "TMemo.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <memory>

namespace zarnovik {

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes on to the next control, as it does from every other one; typed
    // into the box it would only put a tab into a path.
    setTabChangesFocus(true);
}

QStringList TMemo::Lines() const {
    // The raw text, not the plain text: the plain text turns a no-break space,
    // which a file name may hold, into a space and so names another file.
    QString text = document()->toRawText();
    if (text.isEmpty()) {
        return {};
    }
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    QStringList lines = text.split(QChar::ParagraphSeparator);
    // A final line break ends the last line; it does not start another.
    if (text.endsWith(QChar::ParagraphSeparator)) {
        lines.removeLast();
    }
    return lines;
}

int TMemo::LineCount() const {
    return static_cast<int>(Lines().size());
}

QString TMemo::Line(int index) const {
    return Lines().at(index);
}

void TMemo::Append(const QString& line) {
    const QString text = toPlainText();
    QString insertion;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        insertion += QLatin1Char('\n');
    }
    insertion += line;
    insertion += QLatin1Char('\n');
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(insertion);
}

void TMemo::Clear() {
    clear();
}

QStringList TMemo::DroppedPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            // A folder's URL ends in a slash; the list shows it as a path without one.
            paths << QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
        }
    }
    return paths;
}

bool TMemo::AppendDropped(const QMimeData* data) {
    const QStringList paths = DroppedPaths(data);
    for (const QString& path : paths) {
        Append(path);
    }
    return !paths.isEmpty();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    QAction* addFolder = menu->addAction(QStringLiteral("Add folder"));
    addFolder->setObjectName(QStringLiteral("AddFolderAction"));
    addFolder->setEnabled(static_cast<bool>(OnAddFolder));
    if (menu->exec(event->globalPos()) == addFolder) {
        OnAddFolder();
    }
}

bool TMemo::FromHere(const QDropEvent* event) const {
    return event->source() == this || event->source() == viewport();
}

void TMemo::AnswerForeignDrag(QDragMoveEvent* event) const {
    if (DroppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
    } else {
        event->acceptProposedAction();
    }
}

// Text moved inside the box is ordinary editing; from elsewhere only files come in.
void TMemo::dragEnterEvent(QDragEnterEvent* event) {
    if (FromHere(event)) {
        QPlainTextEdit::dragEnterEvent(event);
    } else {
        AnswerForeignDrag(event);
    }
}

void TMemo::dragMoveEvent(QDragMoveEvent* event) {
    if (FromHere(event)) {
        QPlainTextEdit::dragMoveEvent(event);
    } else {
        AnswerForeignDrag(event);
    }
}

void TMemo::dropEvent(QDropEvent* event) {
    if (FromHere(event)) {
        QPlainTextEdit::dropEvent(event);
    } else if (AppendDropped(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace zarnovik
