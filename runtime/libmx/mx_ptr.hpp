// Owning handle for arrays of the array library.
#pragma once

#include <memory>
#include <vector>

#include "matrix.h"

namespace mx {

struct Destroy {
  void operator()(mxArray* a) const noexcept { mxDestroyArray(a); }
};
using ArrayPtr = std::unique_ptr<mxArray, Destroy>;
using ArrayList = std::vector<ArrayPtr>;

}  // namespace mx
