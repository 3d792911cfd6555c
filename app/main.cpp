#include <QApplication>

#include "MainForm.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnovik"));
    QApplication::setDesktopFileName(QStringLiteral("zarnovik"));

    zarnovik::TMainForm mainForm;
    mainForm.showMaximized();
    return QApplication::exec();
}
