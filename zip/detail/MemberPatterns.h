#pragma once

#include <functional>
#include <vector>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

// Whether `pattern` (a shell pattern: `*` and `?` match any characters, "/" included, as zip's and bsdtar's do;
// `[...]` a set) names the member `name` or a folder it lies in. A trailing "/" on either side is ignored, so "docs"
// and "docs/" both name the folder entry "docs/" and everything below it.
bool PatternNamesMember(const String& pattern, const String& name);

// Whether any of `patterns` names `name`.
bool AnyPatternNamesMember(const TStringList& patterns, const String& name);

// Which of the `count` members named by `nameOf` the patterns select (every one when `patterns` is empty), less those
// `exclusions` name; each name is asked for once. Raises Exception "No member matches \"...\"" for the first pattern
// that names no member at all.
std::vector<bool> SelectMembers(std::size_t count, const std::function<String(std::size_t)>& nameOf,
                                const TStringList& patterns, const TStringList& exclusions);

}  // namespace sekvora::zip::detail
