// The array classes, once: each class's name, element size, whether it is
// numeric and an integer class's range. The array library and the literal
// parser both read this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>

#include "matrix.h"

namespace mx {

struct ClassInfo {
  mxClassID id;
  const char* name;         // as mxGetClassName gives it
  std::size_t elementSize;  // bytes of one element; 0: no array of the class is made
  bool numeric;             // what mxIsNumeric answers
  double lo, hi;            // an integer class's range as doubles; +-infinity for the others

  constexpr bool integer() const { return lo != -std::numeric_limits<double>::infinity(); }
};

namespace detail {
inline constexpr double kInf = std::numeric_limits<double>::infinity();
}

// In the order of mxClassID, so that a class's entry is at its value. The
// 64-bit bounds as doubles round to 2^63 and 2^64.
inline constexpr ClassInfo kClasses[] = {
    {mxUNKNOWN_CLASS, "unknown", 0, false, -detail::kInf, detail::kInf},
    {mxCELL_CLASS, "cell", sizeof(mxArray*), false, -detail::kInf, detail::kInf},
    {mxSTRUCT_CLASS, "struct", 0, false, -detail::kInf, detail::kInf},
    {mxLOGICAL_CLASS, "logical", sizeof(mxLogical), false, -detail::kInf, detail::kInf},
    {mxCHAR_CLASS, "char", sizeof(mxChar), false, -detail::kInf, detail::kInf},
    {mxVOID_CLASS, "void", 0, false, -detail::kInf, detail::kInf},
    {mxDOUBLE_CLASS, "double", sizeof(double), true, -detail::kInf, detail::kInf},
    {mxSINGLE_CLASS, "single", sizeof(float), true, -detail::kInf, detail::kInf},
    {mxINT8_CLASS, "int8", sizeof(std::int8_t), true, -128.0, 127.0},
    {mxUINT8_CLASS, "uint8", sizeof(std::uint8_t), true, 0.0, 255.0},
    {mxINT16_CLASS, "int16", sizeof(std::int16_t), true, -32768.0, 32767.0},
    {mxUINT16_CLASS, "uint16", sizeof(std::uint16_t), true, 0.0, 65535.0},
    {mxINT32_CLASS, "int32", sizeof(std::int32_t), true, -2147483648.0, 2147483647.0},
    {mxUINT32_CLASS, "uint32", sizeof(std::uint32_t), true, 0.0, 4294967295.0},
    {mxINT64_CLASS, "int64", sizeof(std::int64_t), true, -9223372036854775808.0, 9223372036854775807.0},
    {mxUINT64_CLASS, "uint64", sizeof(std::uint64_t), true, 0.0, 18446744073709551615.0},
    {mxFUNCTION_CLASS, "function_handle", 0, false, -detail::kInf, detail::kInf},
};

constexpr bool inClassOrder() {
  for (std::size_t i = 0; i < std::size(kClasses); ++i)
    if (static_cast<std::size_t>(kClasses[i].id) != i) return false;
  return true;
}
static_assert(inClassOrder(), "kClasses must be in the order of mxClassID");

// A class's entry; the unknown class's for a value outside the enumeration.
constexpr const ClassInfo& classInfo(mxClassID id) {
  const auto i = static_cast<std::size_t>(id);
  return i < std::size(kClasses) ? kClasses[i] : kClasses[0];
}

// The class of that name, or nullptr.
constexpr const ClassInfo* classNamed(std::string_view name) {
  for (const ClassInfo& c : kClasses)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace mx
