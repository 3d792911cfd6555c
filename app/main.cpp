#include <QApplication>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "CommandLine.h"
#include "Launch.h"
#include "MainForm.h"

namespace {

// While the application starts, Qt's messages are held back: without a display
// Qt explains the failure over several lines and then aborts. One line says it
// better; on success the held messages are passed on as they were.
QStringList HeldMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        const QString reason = HeldMessages.isEmpty() ? message : HeldMessages.first();
        std::fprintf(stderr, "Zarnovik needs a graphical display and cannot open one: %s\n",
                     reason.trimmed().toLocal8Bit().constData());
        std::_Exit(EXIT_FAILURE);
    }
    HeldMessages << message;
}

}  // namespace

int main(int argc, char* argv[]) {
    // With a command Zarnovik works without a display; without arguments, or with only paths (what a file
    // manager runs), it opens the window.
    const std::optional<QStringList> paths = zarnovik::WindowPaths(argc, argv);
    if (argc > 1 && !paths) return zarnovik::RunCommandLine(argc, argv);

    // A write past the file-size limit fails with its error instead of ending the window with its scratch files.
    std::signal(SIGXFSZ, SIG_IGN);
    const QtMessageHandler defaultHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(defaultHandler);
    for (const QString& message : HeldMessages) {
        qWarning("%s", qPrintable(message));
    }
    HeldMessages.clear();

    QApplication::setApplicationName(QStringLiteral("Zarnovik"));
    QApplication::setDesktopFileName(QStringLiteral("zarnovik"));

    zarnovik::TMainForm mainForm;
    mainForm.showMaximized();
    if (paths) mainForm.OpenPaths(*paths);
    return QApplication::exec();
}
