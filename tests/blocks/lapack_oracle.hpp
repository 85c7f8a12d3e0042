// The pseudo-inverse from LAPACK's SVD, a black-box oracle for the
// pseudo-inverse tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "lapack.hpp"

namespace blocktest {

using testsupport::lapackSvd;

// The n x m pseudo-inverse that keeps the singular values above
// ((t * s_max) * max(m, n)) * 2^-52.
inline std::vector<double> oraclePseudoInverse(const std::vector<double>& a,
                                               int m, int n, double t) {
  const int k = std::min(m, n);
  const testsupport::LapackSvd svd = lapackSvd(a, m, n);
  const double cutoff = ((t * svd.s[0]) * std::max(m, n)) * 0x1p-52;
  std::vector<double> p(static_cast<std::size_t>(n) * m, 0.0);
  for (int q = 0; q < k; ++q) {
    if (!(svd.s[q] > cutoff)) continue;
    const double r = 1.0 / svd.s[q];
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i)
        p[i + j * n] += svd.vt[q + i * k] * r * svd.u[j + q * m];
  }
  return p;
}

}  // namespace blocktest
