/*
 * Prepares an edit of an existing archive by choosing members, checking the password and
 * describing what is to be carried over. The flags from MembersNamed, one per member in the
 * reader's order, have the form KeepMembers takes as `drop`.
 */
#include "ZipEdit.h"

#include <set>
#include <string>

#include "../../foundation/Exception.h"
#include "SourceTree.h"
#include "ZipFiles.h"

namespace sekvora::zip::detail {

// The result points to `source`, which must outlive it. A `drop` shorter than the member list
// keeps the rest, so an empty one keeps all.
KeptMembers KeepMembers(const ArchiveReader& reader, const ArchiveSource& source, const std::vector<bool>& drop) {
    KeptMembers kept;
    kept.From = &source;
    TStringList problems;
    for (std::size_t k = 0; k < reader.MemberCount(); ++k) {
        if (k < drop.size() && drop[k]) continue;
        const MemberEntry e = reader.Member(k);
        try {
            KeptMember m;
            m.Length = reader.MemberExtent(k);
            m.Record = e.Record;
            m.Start = e.LocalOffset;
            m.CompressedSize = e.CompressedSize;
            m.UncompressedSize = e.UncompressedSize;
            kept.Members.push_back(std::move(m));
        } catch (const Exception& failure) {
            // Failures are gathered so that one exception can list every member affected.
            problems.push_back(failure.Message());
        }
    }
    if (!problems.empty()) {
        throw Exception(u"The archive is left as it was: members it holds cannot be copied\n" + JoinLines(problems));
    }
    return kept;
}

// The first member that OpensMember can judge decides for the whole archive; if there is none, the
// check passes.
void RequirePasswordOpens(const ArchiveReader& reader) {
    for (std::size_t k = 0; k < reader.MemberCount(); ++k) {
        bool opens = false;
        if (!reader.OpensMember(k, opens)) continue;
        if (!opens) throw Exception(u"The password does not open this archive");
        return;
    }
}

// Both sides are compared by MemberPathKey. Members sharing a key are all flagged, and a name
// matching none is ignored.
std::vector<bool> MembersNamed(const ArchiveReader& reader, const TStringList& names) {
    std::set<std::string> keys;
    for (const String& name : names) keys.insert(MemberPathKey(name));
    std::vector<bool> named(reader.MemberCount(), false);
    for (std::size_t k = 0; k < named.size(); ++k) named[k] = keys.count(MemberPathKey(reader.MemberName(k))) != 0;
    return named;
}

}  // namespace sekvora::zip::detail
