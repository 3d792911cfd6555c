/*
 * Asks for a file through a replaceable runner and keeps the last path chosen.
 */
#include "TOpenDialog.h"

#include <QFileDialog>
#include <utility>

namespace zarnovik {

TOpenDialog::TOpenDialog(QWidget* parent) : FParent(parent) {
    SetRunner({});
}

void TOpenDialog::SetRunner(TRunner runner) {
    if (runner) {
        FRunner = std::move(runner);
    } else {
        FRunner = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
    }
}

bool TOpenDialog::Execute() {
    const QString chosen = FRunner(FParent);
    if (chosen.isEmpty()) {
        // A cancelled dialog leaves the path of an earlier choice in place.
        return false;
    }
    FFileName = chosen;
    return true;
}

}  // namespace zarnovik
