// The array library's UTF-8 conversions, for a front end that holds text as
// code points (wide strings): the rules of mxCreateString and
// mxArrayToString, malformed input becoming U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "matrix.h"

namespace mx {

LUM_MX_API std::u32string codePointsFromUtf8(std::string_view utf8);
LUM_MX_API std::string utf8FromCodePoints(std::u32string_view codePoints);

}  // namespace mx
