#include "Listing.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "ConsoleIO.h"
#include "foundation/Text.h"

namespace zarnovik {

namespace {

using sekvora::ArchiveMemberInfo;

std::optional<std::tm> LocalTimeOf(const ArchiveMemberInfo& m) {
    if (!m.HasModified) return std::nullopt;
    const auto seconds = static_cast<std::time_t>(m.Modified);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    return local;
}

std::string ModifiedText(const ArchiveMemberInfo& m) {
    const std::optional<std::tm> local = LocalTimeOf(m);
    if (!local) return "-";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &*local);
    return text;
}

std::string MethodText(sekvora::Integer method) {
    return sekvora::Utf8Encode(sekvora::MethodName(method));
}

std::string EncryptionText(const ArchiveMemberInfo& m) {
    return sekvora::Utf8Encode(sekvora::EncryptionName(m));
}

// Bits 1 and 2 of a deflated member's flags.
const char* DeflateOption(const ArchiveMemberInfo& m) {
    if (m.Method != 8) return nullptr;
    static const char* const options[] = {"normal", "maximum", "fast", "superfast"};
    return options[(m.BitFlag >> 1) & 3];
}

}  // namespace

namespace {

const char* const kRow = "%12s  %12s  %-9s  %-16s  %-16s  %s\n";

std::string TableLine(const std::string& size, const std::string& compressed, const std::string& method,
                      const std::string& encryption, const std::string& modified, const std::string& name) {
    char line[512];
    std::snprintf(line, sizeof line, kRow, size.c_str(), compressed.c_str(), method.c_str(), encryption.c_str(),
                  modified.c_str(), "");
    // The name goes after the formatted columns, so that no name is cut at the line's length.
    return std::string(line, std::string(line).size() - 1) + name + "\n";
}

nlohmann::json JsonOf(const ArchiveMemberInfo& m) {
    nlohmann::json entry;
    // Names that are not UTF-8 travel as U+DC80..U+DCFF; JSON cannot carry them, so they are spelt as \xNN.
    entry["name"] = ShownOnTerminal(m.Name);
    entry["size"] = m.UncompressedSize;
    entry["compressed"] = m.CompressedSize;
    entry["method"] = MethodText(m.Method);
    const char* option = DeflateOption(m);
    entry["level"] = option != nullptr ? nlohmann::json(option) : nlohmann::json(nullptr);
    if (m.KeyStrength != 0) {
        entry["encryption"] = {
            {"aes", 64 + 64 * m.KeyStrength},
            {"version", m.EncryptionVersion == sekvora::TEncryptionType::etae1 ? "AE-1" : "AE-2"}};
    } else {
        entry["encryption"] = nullptr;
    }
    entry["protection"] = EncryptionText(m);  // "none", "ZipCrypto (weak)", "AES-256 AE-2", ...
    if (const std::optional<std::tm> local = LocalTimeOf(m)) {
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &*local);
        const std::string iso = text;  // +hhmm, where ISO 8601's extended form has +hh:mm
        entry["modified"] = iso.substr(0, iso.size() - 2) + ':' + iso.substr(iso.size() - 2);
    } else {
        entry["modified"] = nullptr;
    }
    entry["folder"] = m.IsDirectory;
    return entry;
}

// An element of the array as the whole document's two-space indentation puts it.
std::string Indented(const std::string& text) {
    std::string out = "  ";
    for (const char ch : text) {
        out += ch;
        if (ch == '\n') out += "  ";
    }
    return out;
}

}  // namespace

ListingWriter::ListingWriter(std::FILE* out, bool json) : FOut(out), FJson(json) {}

// The header waits for the first member or the end, so that an archive refused before either prints nothing.
void ListingWriter::Begin() {
    if (FBegun) return;
    FBegun = true;
    if (!FJson) Put(TableLine("Size", "Compressed", "Method", "Encryption", "Modified", "Name"));
}

void ListingWriter::Put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), FOut);
}

void ListingWriter::Add(const ArchiveMemberInfo& m) {
    Begin();
    if (FJson) {
        Put((FMembers == 0 ? "[\n" : ",\n") + Indented(JsonOf(m).dump(2)));
    } else {
        Put(TableLine(std::to_string(m.UncompressedSize), std::to_string(m.CompressedSize), MethodText(m.Method),
                      EncryptionText(m), ModifiedText(m), ShownOnTerminal(m.Name)));
    }
    ++FMembers;
    FFiles += m.IsDirectory ? 0 : 1;
    FSize += m.UncompressedSize;
    FCompressed += m.CompressedSize;
}

void ListingWriter::Finish() {
    Begin();
    if (FJson) {
        Put(FMembers == 0 ? "[]\n" : "\n]\n");
        return;
    }
    const std::string total = std::to_string(FMembers) + " members, " + std::to_string(FFiles) + " files";
    char line[512];
    std::snprintf(line, sizeof line, kRow, std::to_string(FSize).c_str(), std::to_string(FCompressed).c_str(), "", "",
                  "", total.c_str());
    Put(line);
}

}  // namespace zarnovik
