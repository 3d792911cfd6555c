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
    // With an owner, the component is registered with it and deleted by it.
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // The owner (null for none) and the components this one owns, in the order they were made; Components
    // raises std::out_of_range for an index outside 0 to ComponentCount() - 1.
    TComponent* Owner() const { return FOwner; }
    Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
    TComponent* Components(Integer index) const { return FComponents.at(static_cast<std::size_t>(index)); }

    // A name and a number kept for the caller; the library never reads them.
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
