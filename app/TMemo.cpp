#include "TMemo.h"

#include <QTextCursor>

namespace zarnovik {

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QStringList TMemo::Lines() const {
    const QString text = toPlainText();
    if (text.isEmpty()) {
        return {};
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (text.endsWith(QLatin1Char('\n'))) {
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
