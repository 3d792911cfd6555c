#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

namespace zarnovik {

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

}  // namespace zarnovik
