// How the svdcmp2 fuzz target reads its input bytes, shared with the tools
// that replay its corpus outside the fuzzer.
//
// Byte 0 and byte 1 give the shape (1 + b % 32 each; the larger is m),
// byte 2 the value mode, then the values:
//   mode % 4 == 0   raw 8-byte bit patterns (NaN, Inf, subnormals, -0.0)
//   mode % 4 == 1   moderate values: int16 mantissa times 2^(byte % 81 - 40)
//   mode % 4 == 2   small integers -4..4 (exact zeros, ties, rank loss)
//   mode % 4 == 3   raw bit patterns with every other column a copy
// A short input is repeated to fill the matrix.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"

namespace fuzz {

struct Svdcmp2Input {
  int m = 1;
  int n = 1;
  int mode = 0;
  std::vector<double> a;  // m x n, column-major
};

inline std::vector<double> decodeMatrix(Input& in, int m, int n, int mode) {
  const std::size_t count = static_cast<std::size_t>(m) * n;
  std::vector<double> read;
  while (!in.empty() && read.size() < count) {
    switch (mode & 3) {
      case 1: {
        const auto mant = static_cast<std::int16_t>(in.u16());
        const int exp = in.byte() % 81 - 40;
        read.push_back(std::ldexp(mant / 32768.0, exp));
        break;
      }
      case 2:
        read.push_back(static_cast<double>(in.byte() % 9) - 4.0);
        break;
      default:
        read.push_back(in.rawDouble());
        break;
    }
  }
  std::vector<double> a(count, 0.0);
  if (read.empty()) return a;
  for (std::size_t i = 0; i < count; ++i) a[i] = read[i % read.size()];
  if ((mode & 3) == 3)
    for (int j = 1; j < n; j += 2)
      std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(j - 1) * m, m,
                  a.begin() + static_cast<std::ptrdiff_t>(j) * m);
  return a;
}

// Reads shape, mode and matrix; leaves `in` after the last value read.
inline Svdcmp2Input decodeSvdcmp2Input(Input& in) {
  Svdcmp2Input r;
  r.m = 1 + in.byte() % 32;
  r.n = 1 + in.byte() % 32;
  if (r.m < r.n) std::swap(r.m, r.n);
  r.mode = in.byte();
  r.a = decodeMatrix(in, r.m, r.n, r.mode);
  return r;
}

// A corpus file, decoded as the target decodes its bytes.
inline Svdcmp2Input readSvdcmp2File(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
  Input in(bytes.data(), bytes.size());
  return decodeSvdcmp2Input(in);
}

}  // namespace fuzz
