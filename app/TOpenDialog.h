#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zarnovik {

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
