#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zarnovik {

// What a file manager runs, `zarnovik FILE...`, opens the window; anything else is the command line's. The
// arguments open the window when there is at least one, none names a command or starts with "-", and every one
// is an existing path: those paths, absolute, are the result.
std::optional<QStringList> WindowPaths(int argc, char* argv[]);

// Whether the file is a ZIP archive by its first bytes (a local header, or the end record of an empty
// archive), whatever its name.
bool IsZipFile(const QString& path);

}  // namespace zarnovik
