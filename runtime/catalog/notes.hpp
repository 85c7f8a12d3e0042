// What the catalog adds to the engine's messages where a user went wrong:
// the parameters a block expected (the missing ones with their usual
// values), and for a module not found the closest name and the blocks
// there are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"

namespace lumcat {

// For a module `name` not found on `path`: the closest name among the
// described blocks and the modules on the path, and the blocks there are:
// "did you mean 'lumfactor'? the blocks: lumprod (matrix product), ...".
std::string notFound(const std::string& name, const sfengine::SearchPath& path);

// sfengine::loadModule, a ModuleNotFound error told what notFound says.
std::shared_ptr<sfengine::Module> loadModule(const std::string& name,
                                             const sfengine::SearchPath& path,
                                             const sfengine::LoadOptions& options = {});

// block.initializeSizes(), a ParameterCount error of a described block
// told which parameters are missing, with their usual values, or which
// the block takes: "lumpseudo: expects 2 dialog parameter(s), 1 given;
// missing: parameter 2, tol (Tolerance), usually 1".
void initializeSizes(sfengine::Block& block);

// The closest of `names` to `name` (letters' case aside, at most a third
// of its letters changed, added, dropped or swapped); "" when none is.
std::string closestName(const std::string& name, const std::vector<std::string>& names);

// "lumprod (matrix product), lumfactor (...) and lumpseudo (...)".
std::string blockList();

// The blocks that offer the options on their outputs, "lumfactor";
// "no block" when none does.
std::string blocksWithOptions();

}  // namespace lumcat
