// Arrays shown as text for a person: a line with the size and class, then
// the elements row by row, right-aligned in columns.
//
//   2x2 double
//     1  3
//     2  4
#pragma once

#include <string>

#include "matrix.h"

namespace sfhost {

// Every line of the result is prefixed by `indent`; it ends in a newline.
std::string describeArray(const mxArray* a, const std::string& indent = "");

}  // namespace sfhost
