#pragma once

#include "Export.h"
#include "TComponent.h"
#include "Types.h"

namespace sekvora {

// Base of every component class of the library.
class SEKVORA_API TVQKCryptBase : public TComponent {
public:
    // With an owner, the component is registered with it and deleted by it.
    explicit TVQKCryptBase(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    // Property Version: read-only in effect; writing is accepted and ignored
    // so that a stored value never changes what is read.
    String Version() const { return GetVersion(); }
    void SetVersion(const String& Value);
    String GetVersion() const;

    // The version as four bytes, major first: 0x05000903 for "5.0.9.3".
    virtual Cardinal VersionNumber() const;
};

}  // namespace sekvora
