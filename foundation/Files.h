#pragma once

#include "Export.h"
#include "Types.h"

namespace sekvora {

// The file-system services the library needs, on String paths (UTF-8 at the OS).
SEKVORA_API bool FileExists(const String& FileName);        // exists and is not a directory
SEKVORA_API bool DirectoryExists(const String& Directory);
SEKVORA_API bool ForceDirectories(const String& Directory);  // creates missing parents; true if it exists afterwards
SEKVORA_API bool DeleteFile(const String& FileName);
SEKVORA_API bool RenameFile(const String& OldName, const String& NewName);  // replaces NewName
SEKVORA_API Int64 FileSize(const String& FileName);          // -1 when it cannot be read

}  // namespace sekvora
