/*
 * Gives each modes object its own AES core at construction.
 */
#include "TAESModes.h"

namespace sekvora {

TAESModes::TAESModes(TComponent* AOwner) : TVQKCryptBase(AOwner), FAESEngine(std::make_unique<TAESCore>()) {}

TAESModes::~TAESModes() = default;

}  // namespace sekvora
