// Comparing doubles bit for bit, and showing them exactly.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace testsupport {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The same bits: +0.0 and -0.0 differ, NaNs compare by payload.
inline bool sameBits(double a, double b) { return bits(a) == bits(b); }

inline bool sameBits(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameBits(a[i], b[i])) return false;
  return true;
}

// The same bits, except that any NaN matches any NaN: which NaN an
// operation gives is not fixed, only that it is one.
inline bool sameBitsOrNaN(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || sameBits(a, b);
}

// The exact value, as a hexadecimal floating-point literal.
inline std::string hex(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

// "" when the first `count` elements agree (sameBitsOrNaN), else where
// they first differ.
inline std::string firstDifference(const double* expected, const double* actual,
                                   std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!sameBitsOrNaN(expected[i], actual[i]))
      return "element " + std::to_string(i) + ": expected " + hex(expected[i]) +
             ", got " + hex(actual[i]);
  return "";
}

inline std::string firstDifference(std::span<const double> expected,
                                   std::span<const double> actual) {
  if (expected.size() != actual.size())
    return "expected " + std::to_string(expected.size()) + " elements, got " +
           std::to_string(actual.size());
  return firstDifference(expected.data(), actual.data(), expected.size());
}

}  // namespace testsupport
