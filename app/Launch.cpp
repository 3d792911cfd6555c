#include "Launch.h"

#include <QFile>
#include <QFileInfo>

#include "CommandLine.h"

namespace zarnovik {

namespace {

// A file named like a command still reaches the command line.
bool NamesCommand(const char* argument) {
    return argument[0] == '-' || IsCommand(argument);
}

}  // namespace

std::optional<QStringList> WindowPaths(int argc, char* argv[]) {
    if (argc < 2 || NamesCommand(argv[1])) {
        return std::nullopt;
    }
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        // The desktop hands over the bytes of the names; QFile's local encoding takes them back as they were.
        const QFileInfo info(QFile::decodeName(argv[i]));
        if (argv[i][0] == '-' || !info.exists()) {
            return std::nullopt;
        }
        paths << info.absoluteFilePath();
    }
    return paths;
}

bool IsZipFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(4);
    return head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
}

}  // namespace zarnovik
