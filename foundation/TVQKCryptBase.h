#pragma once

#include "Export.h"
#include "TComponent.h"
#include "Types.h"

namespace sekvora {

// Base of every component class of the library.
class SEKVORA_API TVQKCryptBase : public TComponent {
public:
    explicit TVQKCryptBase(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    // Property Version: read-only in effect; writing is accepted and ignored
    // so that a stored value never changes what is read.
    String Version() const { return GetVersion(); }
    void SetVersion(const String& Value);
    String GetVersion() const;

    virtual Cardinal VersionNumber() const;
};

}  // namespace sekvora
