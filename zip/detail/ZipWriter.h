#pragma once

#include "../../foundation/Types.h"
#include "../TZCRecords.h"
#include "ZipEngine.h"

namespace sekvora::zip::detail {

struct TWriteSettings {
    String Target;           // the archive to create (replaced only once the new one is complete)
    const String& Password;  // as the user gave it; not copied
    TEncryptionType Type = TEncryptionType::etae2;
};

// Packs `sources` (in member order) into settings.Target. Every source is checked, and every stored name, before
// anything is written: a missing or unreadable file, a name another source shares or a name this reader would
// refuse (a file where another source needs a folder of that name, too) ends the operation with Exception. Members
// are compressed in blocks on control.Threads workers, encrypted in order on the calling thread while a thread of
// its own authenticates them, and written to an owner-only temporary file beside the target, which replaces the
// target when complete; on any failure or cancel it is removed.
void WriteArchive(const TStringList& sources, const TWriteSettings& settings, const TEngineControl& control);

}  // namespace sekvora::zip::detail
