#pragma once

#include <array>
#include <atomic>

#include "../../foundation/Types.h"
#include "Inflater.h"
#include "SegmentIndex.h"
#include "ZipCrypto.h"
#include "ZipCursor.h"
#include "ZipEngine.h"
#include "ZipFiles.h"

namespace sekvora::zip::detail {

// One authenticated, deflated member whose central record holds a segment index, as the reader has checked it.
struct SegmentedMemberRun {
    const ArchiveSource& Source;
    const String& ArchiveName;
    const String& Name;
    UInt64 CipherAt = 0;
    UInt64 CipherLength = 0;
    UInt64 Declared = 0;
    bool CheckCrc = false;
    Cardinal Crc = 0;
    const MemberKeys& Keys;
    const std::array<Byte, kAuthCodeSize>& Code;  // verified by the first pass
    const InflaterKind& Inflater;                 // the entry every segment inflates through
};

// Delivers the member into `out` (which WritesAt) segment by segment: each segment is decrypted at its counter
// offset and inflated on its own, on the pool the caller runs on and on the calling thread, while one thread
// authenticates the ciphertext again, in order, as it is read. Returns false when the index does not tile the
// member or a segment does not inflate on its own to exactly its length (a distance before its start, a final
// block too early, too few or too many bytes): then the member must be inflated serially, into a fresh output,
// and reports exactly what a serial reader reports. Raises as the serial path does for content that is complete
// but wrong (CRC, second authentication), and for a cancel or a failing output. Commits nothing.
bool DeliverSegmented(const SegmentIndex& index, const SegmentedMemberRun& member, MemberOutput& out,
                      const EngineControl& control, std::atomic<UInt64>& done);

}  // namespace sekvora::zip::detail
