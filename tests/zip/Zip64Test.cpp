// The ZIP64 records on their own: what the writer builds, what the reader
// takes from them, and that an archive needing none gets none.

#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "zip/detail/Zip64.h"

namespace {

using namespace sekvora;
using namespace sekvora::zip::detail;

// Tests the ZIP64 helpers in memory, without a real archive. Extra fields are built from member
// values and applied to 32-bit fields holding markers, which must restore the original values. End
// records and locators are written, found and parsed the same way. Damaged input must raise an
// Exception that names the member or archive concerned, while a locator that is not there is
// simply an empty result.
constexpr UInt64 k4G = 0x100000000ull;

// The central record defers each value on its own, while the local header defers both sizes as
// soon as one outgrows its field. With sizes 5 * k4G + 7 and 3, the central field has one value
// and 12 bytes, yet both local flags are set. A large offset leaves the local header alone, as
// that header stores no offset.
TEST(Zip64ExtraField, DefersExactlyWhatOutgrows32BitsAndReadsBack) {
    struct Case {
        Zip64Values values;
        std::size_t centralEntries;  // 8-byte values in the central record's field
        bool localSizes;
    };
    const Case cases[] = {
        {{10, 20, 30}, 0, false},
        {{0xFFFFFFFEull, 0xFFFFFFFEull, 0xFFFFFFFEull}, 0, false},
        {{0xFFFFFFFFull, 20, 30}, 1, true},  // the marker itself is not a value
        {{5 * k4G + 7, 3, 30}, 1, true},
        {{10, 5 * k4G, 30}, 1, true},
        {{10, 20, 6 * k4G}, 1, false},
        {{7 * k4G, 6 * k4G + 1, 5 * k4G + 2}, 3, true},
    };
    for (const Case& c : cases) {
        const Zip64Deferred central = CentralDeferred(c.values);
        const TBytes field = Zip64ExtraField(c.values, central);
        // Nothing deferred means no field at all, not an empty one with a header. Three values
        // give 4 + 24 = 28 bytes.
        EXPECT_EQ(field.size(), c.centralEntries == 0 ? 0 : 4 + 8 * c.centralEntries);
        EXPECT_EQ(LocalDeferred(c.values).UncompressedSize, c.localSizes);
        EXPECT_EQ(LocalDeferred(c.values).CompressedSize, c.localSizes);
        EXPECT_FALSE(LocalDeferred(c.values).LocalHeaderOffset);

        // A reader starts from the 32-bit fields, markers where deferred.
        Zip64Values read{Field32(c.values.UncompressedSize), Field32(c.values.CompressedSize),
                         Field32(c.values.LocalHeaderOffset)};
        // The ZIP64 field after an AES field, as other writers place it.
        TBytes extra = field;
        // Four header bytes and seven of data: the reader must step over these 11 bytes to reach
        // the ZIP64 field.
        const TBytes aes = {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 'A', 'E', 0x03, 0x08, 0x00};
        extra.insert(extra.begin(), aes.begin(), aes.end());
        // The flags tell the reader which values to expect, since the field itself does not say
        // which ones it holds.
        ApplyZip64ExtraField(extra, 0, extra.size(), central, read, u"m");
        EXPECT_EQ(read.UncompressedSize, c.values.UncompressedSize);
        EXPECT_EQ(read.CompressedSize, c.values.CompressedSize);
        EXPECT_EQ(read.LocalHeaderOffset, c.values.LocalHeaderOffset);
    }
}

TEST(Zip64ExtraField, LaysOutTheValuesInTheFormatsOrder) {
    const Zip64Values values{0x0102030405060708ull, 0x1112131415161718ull, 0x2122232425262728ull};
    // The compressed size is not deferred, so its bytes are absent and the offset follows the
    // uncompressed size directly. The data size is therefore 0x10, two values of 8 bytes, all
    // little-endian.
    const TBytes field = Zip64ExtraField(values, {true, false, true});
    const TBytes expected = {0x01, 0x00, 0x10, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                             0x02, 0x01, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21};
    EXPECT_EQ(field, expected);
}

TEST(Zip64ExtraField, AMissingOrShortFieldIsRefusedNamingTheMember) {
    const Zip64Deferred both{true, true, false};
    const TBytes aesOnly = {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 'A', 'E', 0x03, 0x08, 0x00};
    const TBytes shortField = {0x01, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};  // one value where two are deferred
    // A field whose size runs past the extra data is not there at all.
    const TBytes overrun = {0x01, 0x00, 0x20, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const TBytes* extra : {&aesOnly, &shortField, &overrun}) {
        Zip64Values values{kMarker32, kMarker32, 0};
        try {
            ApplyZip64ExtraField(*extra, 0, extra->size(), both, values, u"photos/big.iso");
            // A non-fatal failure, so the remaining inputs still run.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(u"photos/big.iso"), String::npos);
        }
    }
    Zip64Values untouched{1, 2, 3};
    ApplyZip64ExtraField(aesOnly, 0, aesOnly.size(), {}, untouched, u"m");
    EXPECT_EQ(untouched.CompressedSize, 2u) << "nothing deferred, nothing looked for";
}

TEST(Zip64End, NeededOnlyBeyondTheClassicFields) {
    // A count of 65535 still fits, whereas a size or offset of 0xFFFFFFFF already needs the ZIP64
    // record.
    EXPECT_FALSE(NeedsZip64End({65535, 0xFFFFFFFEull, 0xFFFFFFFEull}));
    EXPECT_TRUE(NeedsZip64End({65536, 100, 100}));
    EXPECT_TRUE(NeedsZip64End({1, 0xFFFFFFFFull, 100}));
    EXPECT_TRUE(NeedsZip64End({1, 100, 0xFFFFFFFFull}));
    EXPECT_EQ(Field16(65535), 65535u);
    // 65535 and 65536 end up as the same 16-bit value, so the classic count alone cannot tell them
    // apart.
    EXPECT_EQ(Field16(65536), kMarker16);
}

TEST(Zip64End, RecordAndLocatorReadBack) {
    const Zip64End end{70000, 5 * k4G + 1, 9 * k4G + 3};
    // Leading filler puts the record at 100, so a reader that ignored the offset it is given would
    // fail.
    TBytes archive(100, 0x55);
    const std::size_t recordAt = archive.size();
    const TBytes record = Zip64EndRecord(end);
    ASSERT_EQ(record.size(), kZip64EndRecordSize);
    // The signature and the 8-byte size field, 12 bytes together, are not counted: 44 + 12 = 56.
    // This reads the low half of the size.
    EXPECT_EQ(ziptest::U32(record, 4), 44u) << "the size counts what follows the size field";
    archive.insert(archive.end(), record.begin(), record.end());
    const std::size_t locatorAt = archive.size();
    const TBytes locator = Zip64EndLocator(recordAt);
    ASSERT_EQ(locator.size(), kZip64LocatorSize);
    archive.insert(archive.end(), locator.begin(), locator.end());

    // The record's own signature stands here, so this position yields no locator instead of an
    // error.
    EXPECT_FALSE(ReadZip64Locator(archive, recordAt).has_value());
    EXPECT_FALSE(ReadZip64Locator(archive, locatorAt + 1).has_value()) << "a locator cut short is no locator";
    const std::optional<UInt64> found = ReadZip64Locator(archive, locatorAt);
    ASSERT_TRUE(found.has_value());
    // Must hold before the offset is used to read the record below.
    ASSERT_EQ(*found, recordAt);
    const Zip64End read = ReadZip64EndRecord(archive, static_cast<std::size_t>(*found), u"a.zip");
    EXPECT_EQ(read.Entries, end.Entries);
    EXPECT_EQ(read.CentralDirectorySize, end.CentralDirectorySize);
    EXPECT_EQ(read.CentralDirectoryOffset, end.CentralDirectoryOffset);
}

TEST(Zip64End, DamagedOrMultiVolumeRecordsAreRefused) {
    // Each copy differs from this valid record in one respect, so each refusal has a single cause.
    const TBytes good = Zip64EndRecord({1, 2, 3});
    TBytes truncated(good.begin(), good.end() - 1);
    TBytes tooSmall = good;
    // One less than the 44 bytes that the fixed fields need.
    ziptest::Set32(tooSmall, 4, 43);
    TBytes otherDisk = good;
    // Offset 16 holds the number of this disk, which is 0 in a single-file archive.
    ziptest::Set32(otherDisk, 16, 1);
    TBytes wrongSignature = good;
    wrongSignature[0] ^= 1;
    for (const TBytes* record : {&truncated, &tooSmall, &otherDisk, &wrongSignature}) {
        try {
            ReadZip64EndRecord(*record, 0, u"some.zip");
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(u"some.zip"), String::npos);
        }
    }
}

}  // namespace
