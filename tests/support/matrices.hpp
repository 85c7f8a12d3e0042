// Plain column-major matrix arithmetic for the tests' own checks.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

// a (r x q) times b (q x c), each element summed from +0.0 with k
// ascending: ((0 + a(i,0) b(0,j)) + a(i,1) b(1,j)) + ..., the order in
// which lumprod defines its product.
inline std::vector<double> multiply(const std::vector<double>& a,
                                    const std::vector<double>& b, int r, int q,
                                    int c) {
  std::vector<double> z(static_cast<std::size_t>(r) * c, 0.0);
  for (int j = 0; j < c; ++j)
    for (int k = 0; k < q; ++k)
      for (int i = 0; i < r; ++i) z[i + j * r] += a[i + k * r] * b[k + j * q];
  return z;
}

inline std::vector<double> transpose(const std::vector<double>& a, int r, int c) {
  std::vector<double> t(a.size());
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < r; ++i) t[j + i * c] = a[i + j * r];
  return t;
}

}  // namespace testsupport
