// Packs a folder into an AES-256 encrypted ZIP archive (AE-2, opened by 7-Zip, WinZip and other archivers),
// showing the progress, then lists what the archive holds:  pack_folder FOLDER ARCHIVE PASSWORD
// A real program reads the password from a prompt: on the command line every user of the machine sees it.
#include <sekvora/sekvora.h>

#include <cstdio>

using namespace sekvora;

int main(int argc, char** argv) {
    if (argc != 4) return std::fprintf(stderr, "usage: pack_folder FOLDER ARCHIVE PASSWORD\n"), 2;
    const String folder = Utf8DecodePath(argv[1]), archive = Utf8DecodePath(argv[2]);
    // The writer replaces an existing archive (only once the new one is complete); ask before doing that.
    if (FileExists(archive)) return std::fprintf(stderr, "%s exists already\n", argv[2]), 1;
    try {
        TZCClass writer(archive, Utf8Decode(argv[3]));
        writer.FileList() = {folder};  // a folder stands for everything below it
        // The observer runs on the calling thread, a few times a second, and last with BytesDone == BytesTotal.
        writer.SetProgressObserver([](const ArchiveProgress& p) {
            const unsigned percent = p.BytesTotal ? static_cast<unsigned>(100 * p.BytesDone / p.BytesTotal) : 100;
            std::fprintf(stderr, "\r%3u%% %s\033[K", percent, Utf8Encode(p.Member).c_str());
        });
        writer.EncryptZipArchive();
        std::fprintf(stderr, "\n");

        // Listing reads only the central directory, so it needs no password.
        TZCClass reader(archive, u"");
        for (const ArchiveMemberInfo& m : reader.ListZipArchive()) {
            std::printf("%10llu  AES-%d  %s\n", static_cast<unsigned long long>(m.UncompressedSize),
                        m.KeyStrength ? 64 + 64 * m.KeyStrength : 0, Utf8Encode(m.Name).c_str());
        }
        return 0;
    } catch (const Exception& e) {  // every failure of the archive object raises, with a message for the user
        std::fprintf(stderr, "\n%s\n", e.what());
        return 1;
    }
}
