#pragma once

#include <cstdint>
#include <vector>

#include "Export.h"
#include "Types.h"

namespace sekvora {

// The component base: a component may have an owner, and an owner deletes
// every component it still owns when it is itself destroyed. A component
// with an owner must therefore be allocated with new.
class SEKVORA_API TComponent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
    TComponent* Components(Integer index) const { return FComponents.at(static_cast<std::size_t>(index)); }

    const String& Name() const { return FName; }
    void SetName(const String& value) { FName = value; }
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t value) { FTag = value; }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    String FName;
    std::intptr_t FTag = 0;
};

}  // namespace sekvora
