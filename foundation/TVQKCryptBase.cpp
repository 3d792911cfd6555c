/*
 * Renders the packed version number as dotted decimal text, top byte first.
 */
#include "TVQKCryptBase.h"

#include "Text.h"

namespace sekvora {

void TVQKCryptBase::SetVersion(const String& /*Value*/) {}

String TVQKCryptBase::GetVersion() const {
    // VersionNumber is virtual, so a subclass that overrides it changes this text too.
    const Cardinal v = VersionNumber();
    String result;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!result.empty()) result += u'.';
        result += IntToStr(static_cast<Integer>((v >> shift) & 0xFFu));
    }
    return result;
}

Cardinal TVQKCryptBase::VersionNumber() const { return SEKVORA_VERSION_NUMBER; }

}  // namespace sekvora
