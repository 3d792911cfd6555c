/*
 * Matches member names and their parent folders against shell patterns with fnmatch, then combines
 * selections and exclusions into one flag per member.
 */
#include "MemberPatterns.h"

#include <fnmatch.h>

#include <string>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"

namespace sekvora::zip::detail {

namespace {

std::string WithoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

bool PatternNamesMember(const String& pattern, const String& name) {
    const std::string p = WithoutTrailingSlash(Utf8EncodePath(pattern));
    const std::string n = WithoutTrailingSlash(Utf8EncodePath(name));
    // Without this, an empty pattern would match the empty prefix of a name that starts with "/".
    if (p.empty()) return false;
    if (::fnmatch(p.c_str(), n.c_str(), 0) == 0) return true;
    // For "a/b/c.txt" the prefixes tried are "a" and "a/b", so the pattern "a/b" also picks the
    // file below it.
    for (std::size_t slash = n.find('/'); slash != std::string::npos; slash = n.find('/', slash + 1)) {
        if (::fnmatch(p.c_str(), n.substr(0, slash).c_str(), 0) == 0) return true;
    }
    return false;
}

bool AnyPatternNamesMember(const TStringList& patterns, const String& name) {
    for (const String& pattern : patterns) {
        if (PatternNamesMember(pattern, name)) return true;
    }
    return false;
}

std::vector<bool> SelectMembers(std::size_t count, const std::function<String(std::size_t)>& nameOf,
                                const TStringList& patterns, const TStringList& exclusions) {
    std::vector<bool> selected(count, patterns.empty());
    std::vector<bool> found(patterns.size(), false);
    for (std::size_t k = 0; k < count; ++k) {
        const String name = nameOf(k);
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            // There is no early exit: a matching pattern left unmarked in found would raise at the
            // end.
            if (PatternNamesMember(patterns[p], name)) selected[k] = found[p] = true;
        }
        // Exclusions leave found alone, so a pattern whose matches are all excluded still counts
        // as matched.
        if (selected[k] && AnyPatternNamesMember(exclusions, name)) selected[k] = false;
    }
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (!found[p]) throw Exception(u"No member matches \"%s\"", {patterns[p]});
    }
    return selected;
}

}  // namespace sekvora::zip::detail
