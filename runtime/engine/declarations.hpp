// What mdlInitializeSizes declared, read from the SimStruct, and the
// declarations the engine cannot serve.
#pragma once

#include <optional>
#include <string>

#include "engine.hpp"
#include "simstruc.h"

namespace sfengine::detail {

// The SimStruct's declarations into `sizes` (port counts clamped to what
// the SimStruct holds).
void readDeclaredSizes(const SimStruct& S, DeclaredSizes& sizes);

// A declaration the engine cannot serve, even when the block wrote the
// SimStruct directly instead of through the ss operations: "declared a
// negative width (-1) for input port 0".
std::optional<std::string> badDeclaration(const SimStruct& S, int firstPort);

}  // namespace sfengine::detail
