#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "ZipTestSupport.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"
#include "zip/detail/ZipFormat.h"

using namespace sekvora;
using namespace ziptest;
namespace zd = sekvora::zip::detail;

namespace {

// std::tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11. tm_isdst
// stays 0, which SetLocalMTime overrides before it converts the value.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Sets a file's modification time to a local wall-clock time.
void SetLocalMTime(const std::filesystem::path& path, std::tm local) {
    // With -1, mktime works out itself whether daylight saving applies. The 0 left by LocalTime
    // would claim standard time and could move a summer time by an hour.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    // The assertion leaves just this helper when it fails; the calling test runs on with the
    // failure recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Windows counts ticks of 100 ns from 1601, and 11644473600 is the number of seconds from there to
// 1970. The division drops what is below one tick, so 999 ns add 9.
std::uint64_t FileTimeOf(const struct timespec& t) {
    return (static_cast<std::uint64_t>(t.tv_sec) + 11644473600u) * 10000000u +
           static_cast<std::uint64_t>(t.tv_nsec / 100);
}

}  // namespace

TEST(ZipRecords, EncodeZipDateTime) {
    struct Case {
        std::tm when;
        Cardinal date, time;
    };
    // The date word holds the year from 1980, the month and the day: 2026-12-21 is (46 << 9) | (12
    // << 5) | 21 = 0x5D95. The time word keeps seconds halved: 14:30:59 is (14 << 11) | (30 << 5)
    // | 29 = 0x73DD. Seven bits of year end at 2107, and the years just outside the range give 0
    // for both words.
    const Case cases[] = {
        {LocalTime(2026, 12, 21, 14, 30, 59), 0x5D95, 0x73DD},
        {LocalTime(1980, 1, 1, 0, 0, 0), 0x0021, 0x0000},
        {LocalTime(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        {LocalTime(1979, 12, 31, 23, 59, 59), 0, 0},
        {LocalTime(2108, 1, 1, 0, 0, 0), 0, 0},
    };
    for (const Case& c : cases) {
        const Cardinal v = zd::EncodeZipDateTime(c.when);
        EXPECT_EQ(v >> 16, c.date) << c.when.tm_year + 1900;
        EXPECT_EQ(v & 0xFFFF, c.time) << c.when.tm_year + 1900;
    }
}

TEST(ZipRecords, ExtraFieldsAreLaidOutByteForByte) {
    // Little-endian throughout: id 0x9901, 7 bytes to follow, the version (2 here, 1 for etae1),
    // the letters "AE", strength 3 for AES-256, and the real compression method 8.
    EXPECT_EQ(zd::AESExtraField(TEncryptionType::etae2),
              (TBytes{0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 0x41, 0x45, 0x03, 0x08, 0x00}));
    EXPECT_EQ(zd::AESExtraField(TEncryptionType::etnone), zd::AESExtraField(TEncryptionType::etae2));
    EXPECT_EQ(zd::AESExtraField(TEncryptionType::etae1),
              (TBytes{0x01, 0x99, 0x07, 0x00, 0x01, 0x00, 0x41, 0x45, 0x03, 0x08, 0x00}));

    // Every byte of the three times differs, so a swapped byte or swapped field would show. The
    // size 0x20 covers 4 reserved bytes, a tag and its length of 2 bytes each, and 24 bytes of
    // times.
    const TBytes ntfs = zd::NTFSExtraField(0x0102030405060708u, 0x1112131415161718u, 0x2122232425262728u);
    const TBytes expected = {0x0A, 0x00, 0x20, 0x00, 0,    0,    0,    0,    0x01, 0x00, 0x18, 0x00,
                             0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15,
                             0x14, 0x13, 0x12, 0x11, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21};
    EXPECT_EQ(ntfs, expected);
    EXPECT_EQ(zd::WindowsFileTime(0, 0), 116444736000000000u);
    EXPECT_EQ(zd::WindowsFileTime(1, 999), 116444736010000009u);
}

TEST(ZipRecords, NamesAndTheirStoredBytes) {
    EXPECT_EQ(zd::BaseName(u"/home/u/docs/report.final.txt"), u"report.final.txt");
    EXPECT_EQ(zd::BaseName(u"docs/a\\b.txt"), u"a\\b.txt");  // a Linux name may hold a backslash
    EXPECT_EQ(zd::BaseName(u"dir/odd:name"), u"odd:name");
    EXPECT_EQ(zd::BaseName(u"plain"), u"plain");

    bool utf8 = true;
    EXPECT_EQ(zd::StoredName(u"plain.txt", utf8), (TBytes{'p', 'l', 'a', 'i', 'n', '.', 't', 'x', 't'}));
    EXPECT_FALSE(utf8);
    // Anything beyond ASCII is UTF-8 with the flag, as other tools read it.
    EXPECT_EQ(zd::StoredName(u"caf\u00E9.txt", utf8), (TBytes{'c', 'a', 'f', 0xC3, 0xA9, '.', 't', 'x', 't'}));
    EXPECT_TRUE(utf8);
    // Names this tool wrote before, one byte per character without the flag, still read so.
    EXPECT_EQ(zd::NameText(TBytes{'c', 'a', 'f', 0xE9}, false), u"caf\u00E9");

    EXPECT_EQ(zd::StoredName(u"\u4E2D.txt", utf8), (TBytes{0xE4, 0xB8, 0xAD, '.', 't', 'x', 't'}));
    EXPECT_TRUE(utf8);
    EXPECT_EQ(zd::NameText(TBytes{0xE4, 0xB8, 0xAD}, true), u"\u4E2D");
    // Without the flag valid UTF-8 is still UTF-8 (Linux tools write it so); bytes that are not stay Latin-1.
    EXPECT_EQ(zd::NameText(TBytes{0xE4, 0xB8, 0xAD}, false), u"\u4E2D");
    EXPECT_EQ(zd::NameText(TBytes{0xE4, 0xB8, 0xAD, 0xE9}, false), u"\u00E4\u00B8\u00AD\u00E9");
}

TEST(ZipRecords, MemberNamesThatWouldLeaveTheExtractionFolder) {
    // Refused are a ".." component after either kind of slash, a leading slash, a single letter
    // before a colon, an empty name and an embedded NUL. That last one needs its explicit length,
    // or the string would end at "a".
    for (const String& name :
         std::initializer_list<String>{u"../x", u"a/../../x", u"..\\x", u"a\\..\\x", u"..", u"/etc/passwd", u"\\x",
                                       u"C:x", u"x:y", u"c:\\x", u"", String(u"a\0b", 3)}) {
        EXPECT_FALSE(zd::IsSafeMemberName(name)) << Utf8Encode(name);
    }
    // Near misses that must pass: dots that are just part of a longer component, and a colon after
    // two letters or after a digit.
    for (const String& name :
         std::initializer_list<String>{u"a.txt", u"..a", u"a..", u"a/..b", u"ab:c", u"...", u"1:x"}) {
        EXPECT_TRUE(zd::IsSafeMemberName(name)) << Utf8Encode(name);
    }
}

// A one-member archive of an empty file, checked field by field and
// decrypted with OpenSSL and zlib rather than with the library's own reader.
TEST(ZipRecords, WrittenArchiveOfAnEmptyFileFieldByField) {
    TempCwd cwd;
    WriteFile("empty.txt", Bytes{});
    SetLocalMTime("empty.txt", LocalTime(2026, 12, 21, 14, 30, 59));
    TZCClass zip(u"out.zip", u"secret");
    // The leading "./" must not reach the archive; the stored name is the nine bytes of
    // "empty.txt".
    zip.FileList().push_back(u"./empty.txt");
    zip.EncryptZipArchive();
    // Taken afterwards: compressing the file may have moved its access time.
    struct stat st {};
    ASSERT_EQ(::stat("empty.txt", &st), 0);
    const Bytes a = ReadFile("out.zip");
    const std::size_t n = 9;
    // Local header 50, member data 30, central header 102 and end record 22 make 204 bytes. An
    // assertion, because the fixed offsets below would otherwise read past the end.
    ASSERT_EQ(a.size(), (30 + n + 11) + 30 + (46 + n + 47) + 22);

    // Local header.
    EXPECT_EQ(U32(a, 0), 0x04034B50u);
    EXPECT_EQ(U16(a, 4), 20u);
    EXPECT_EQ(U16(a, 6), 3u);
    // 99 marks AES encryption; the actual method, 8, stands in the extra field.
    EXPECT_EQ(U16(a, 8), 99u);
    EXPECT_EQ(U16(a, 10), 0x73DDu);
    EXPECT_EQ(U16(a, 12), 0x5D95u);
    EXPECT_EQ(U32(a, 14), 0u);
    // 16 bytes of salt, 2 of verifier, 2 of ciphertext and 10 of authentication code.
    EXPECT_EQ(U32(a, 18), 30u);
    EXPECT_EQ(U32(a, 22), 0u);
    EXPECT_EQ(U16(a, 26), n);
    EXPECT_EQ(U16(a, 28), 11u);
    EXPECT_EQ(Bytes(a.begin() + 30, a.begin() + 39), Text("empty.txt"));
    const Bytes aes = {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 0x41, 0x45, 0x03, 0x08, 0x00};
    EXPECT_EQ(Bytes(a.begin() + 39, a.begin() + 50), aes);

    // Member data: salt, verifier, ciphertext of the empty raw deflate stream, code.
    const Bytes salt(a.begin() + 50, a.begin() + 66);
    // The derived bytes split into 32 for the cipher key, 32 for the authentication key and a
    // final 2 for the password verifier.
    const Bytes material = KeyMaterial("secret", salt, 32);
    EXPECT_EQ(Bytes(a.begin() + 66, a.begin() + 68), Bytes(material.end() - 2, material.end()));
    const Bytes cipher(a.begin() + 68, a.begin() + 70);
    // 03 00 is a single final deflate block with no content, so even an empty file has two bytes
    // to encrypt.
    EXPECT_EQ(AesCtrLE(Bytes(material.begin(), material.begin() + 32), cipher), (Bytes{0x03, 0x00}));
    // The code is computed over the ciphertext, not the plain data, and cut to 10 bytes.
    EXPECT_EQ(Bytes(a.begin() + 70, a.begin() + 80),
              HmacSha1_10(Bytes(material.begin() + 32, material.begin() + 64), cipher));

    // Central directory header.
    const std::size_t c = 80;
    EXPECT_EQ(U32(a, c), 0x02014B50u);
    EXPECT_EQ(U16(a, c + 4), 20u);
    EXPECT_EQ(U16(a, c + 6), 20u);
    EXPECT_EQ(U16(a, c + 8), 3u);
    EXPECT_EQ(U16(a, c + 10), 99u);
    EXPECT_EQ(Bytes(a.begin() + c + 12, a.begin() + c + 28), Bytes(a.begin() + 10, a.begin() + 26));
    EXPECT_EQ(U16(a, c + 28), n);
    // The central copy carries the 36-byte NTFS field before the 11-byte AES field; the local
    // header has the AES field alone.
    EXPECT_EQ(U16(a, c + 30), 47u);
    EXPECT_EQ(U16(a, c + 32), 0u);
    EXPECT_EQ(U16(a, c + 34), 0u);
    EXPECT_EQ(U16(a, c + 36), 1u);
    EXPECT_EQ(U32(a, c + 38), 0x20u);
    EXPECT_EQ(U32(a, c + 42), 0u);
    EXPECT_EQ(Bytes(a.begin() + c + 46, a.begin() + c + 55), Text("empty.txt"));
    const std::size_t x = c + 46 + n;
    EXPECT_EQ(Bytes(a.begin() + x, a.begin() + x + 12),
              (Bytes{0x0A, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x18, 0x00}));
    const auto u64 = [&](std::size_t p) {
        return static_cast<std::uint64_t>(U32(a, p)) | (static_cast<std::uint64_t>(U32(a, p + 4)) << 32);
    };
    EXPECT_EQ(u64(x + 12), FileTimeOf(st.st_mtim));
    EXPECT_EQ(u64(x + 20), FileTimeOf(st.st_atim));
    // Just checked for being set, as the test has no expected value for this third time.
    EXPECT_NE(u64(x + 28), 0u);
    EXPECT_EQ(Bytes(a.begin() + x + 36, a.begin() + x + 47), aes);

    // End record.
    const std::size_t e = x + 47;
    EXPECT_EQ(U32(a, e), 0x06054B50u);
    EXPECT_EQ(U16(a, e + 4), 0u);
    EXPECT_EQ(U16(a, e + 6), 0u);
    EXPECT_EQ(U16(a, e + 8), 1u);
    EXPECT_EQ(U16(a, e + 10), 1u);
    EXPECT_EQ(U32(a, e + 12), 46 + n + 47);
    EXPECT_EQ(U32(a, e + 16), 80u);
    EXPECT_EQ(U16(a, e + 20), 0u);
}

TEST(ZipRecords, CentralDirectoryOfThreeMembersAndAE1Fields) {
    TempCwd cwd;
    const Bytes content = Text("The quick brown fox jumps over the lazy dog");
    WriteFile("a.txt", content);
    WriteFile("bb.txt", Bytes{});
    // The same size and seed give the same bytes again, which the expected CRC below relies on.
    WriteFile("ccc.txt", RandomBytes(5000, 3));
    TZCClass zip(u"three.zip", u"pw");
    zip.SetEncryptionType(TEncryptionType::etae1);
    zip.FileList() = {u"a.txt", u"bb.txt", u"ccc.txt"};
    zip.EncryptZipArchive();
    const Bytes a = ReadFile("three.zip");
    const std::size_t e = a.size() - 22;
    ASSERT_EQ(U32(a, e), 0x06054B50u);
    EXPECT_EQ(U16(a, e + 8), 3u);
    // Three times 46 + 47 fixed bytes, plus names of 5, 6 and 7 characters: 279 + 18 = 297.
    EXPECT_EQ(U32(a, e + 12), 297u);
    std::size_t c = U32(a, e + 16);
    EXPECT_EQ(c + 297, e);

    const std::uint32_t expectedCRC[3] = {
        static_cast<std::uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size()))), 0,
        static_cast<std::uint32_t>(crc32(0, RandomBytes(5000, 3).data(), 5000))};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(U32(a, c), 0x02014B50u);
        const std::size_t local = U32(a, c + 42);
        ASSERT_EQ(U32(a, local), 0x04034B50u);
        // Time, date, CRC and sizes agree between the two headers.
        EXPECT_EQ(Bytes(a.begin() + c + 12, a.begin() + c + 28), Bytes(a.begin() + local + 10, a.begin() + local + 26));
        EXPECT_EQ(U32(a, local + 14), expectedCRC[k]);
        const std::size_t n = U16(a, c + 28);
        EXPECT_EQ(a[local + 30 + n + 4], 1);   // vendor version, local copy
        EXPECT_EQ(a[c + 46 + n + 36 + 4], 1);  // and central copy
        // The next local header follows this member's data exactly.
        const std::size_t next = local + 30 + n + 11 + U32(a, local + 18);
        // After the last member comes the central directory instead of another local header.
        EXPECT_TRUE(U32(a, next) == 0x04034B50u || next == U32(a, e + 16));
        c += 46 + n + 47;
    }
}
