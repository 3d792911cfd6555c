#include "TMemo.h"

#include <QTextCursor>
#include <QTextDocument>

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

}  // namespace zarnovik
