#pragma once

#include "Types.h"

namespace sekvora {

// The file-system services the library needs, on String paths (UTF-8 at the OS).
bool FileExists(const String& FileName);        // exists and is not a directory
bool DirectoryExists(const String& Directory);
bool ForceDirectories(const String& Directory);  // creates missing parents; true if it exists afterwards
bool DeleteFile(const String& FileName);
bool RenameFile(const String& OldName, const String& NewName);  // replaces NewName
Int64 FileSize(const String& FileName);          // -1 when it cannot be read

}  // namespace sekvora
