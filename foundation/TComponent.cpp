#include "TComponent.h"

#include <algorithm>

namespace sekvora {

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Detach the children first so that their own destructors do not edit
    // the list we are walking.
    std::vector<TComponent*> owned;
    owned.swap(FComponents);
    for (TComponent* child : owned) child->FOwner = nullptr;
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
    component->FOwner = this;
    FComponents.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
    component->FOwner = nullptr;
}

}  // namespace sekvora
