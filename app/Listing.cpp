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

std::string ListingTable(const std::vector<ArchiveMemberInfo>& members) {
    std::string out;
    char line[512];
    const char* row = "%12s  %12s  %-9s  %-16s  %-16s  %s\n";
    std::snprintf(line, sizeof line, row, "Size", "Compressed", "Method", "Encryption", "Modified", "Name");
    out += line;
    sekvora::UInt64 size = 0, compressed = 0, files = 0;
    for (const auto& m : members) {
        std::snprintf(line, sizeof line, row, std::to_string(m.UncompressedSize).c_str(),
                      std::to_string(m.CompressedSize).c_str(), MethodText(m.Method).c_str(), EncryptionText(m).c_str(),
                      ModifiedText(m).c_str(), "");
        out += std::string(line, std::string(line).size() - 1) + ShownOnTerminal(m.Name) + "\n";
        size += m.UncompressedSize;
        compressed += m.CompressedSize;
        files += m.IsDirectory ? 0 : 1;
    }
    const std::string total = std::to_string(members.size()) + " members, " + std::to_string(files) + " files";
    std::snprintf(line, sizeof line, row, std::to_string(size).c_str(), std::to_string(compressed).c_str(), "", "", "",
                  total.c_str());
    out += line;
    return out;
}

std::string ListingJson(const std::vector<ArchiveMemberInfo>& members) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : members) {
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
        list.push_back(std::move(entry));
    }
    return list.dump(2) + "\n";
}

}  // namespace zarnovik
