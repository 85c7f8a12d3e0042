// Deterministic test matrices for the SVD core, from the seeded generator
// of tests/support, so that the same seed gives the same matrices on every
// compiler and standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "splitmix64.hpp"

namespace seeded {

using testsupport::SplitMix64;

enum class Kind {
  dense,           // entries uniform in [-1, 1)
  rank_deficient,  // product of m x r and r x n factors, r < n
  with_zeros,      // dense with about half the entries exactly zero
  zero_columns,    // dense with whole columns and rows of zeros
  small_integers,  // entries in {-3, ..., 3}
  tiny,            // dense times 1e-150 .. 1e-170 and beyond
  huge,            // dense times 1e150 .. 1e155 and beyond
  graded,          // columns of widely different magnitude
  non_finite,      // dense with a NaN or an infinity somewhere
};
inline constexpr int kKindCount = 9;

// Fills the m x n column-major matrix A (m*n doubles) with a matrix of the
// given kind.
inline void fill_matrix(SplitMix64& rng, Kind kind, int m, int n, double* A) {
  const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
  for (std::size_t t = 0; t < count; ++t) A[t] = rng.symmetric();
  switch (kind) {
    case Kind::dense:
      break;
    case Kind::rank_deficient: {
      const int r = rng.below(n);  // 0 .. n-1
      std::vector<double> X(static_cast<std::size_t>(m) * r), Y(static_cast<std::size_t>(r) * n);
      for (double& x : X) x = rng.symmetric();
      for (double& y : Y) y = rng.symmetric();
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
          double s = 0.0;
          for (int q = 0; q < r; ++q) s = s + X[i + q * m] * Y[q + j * r];
          A[i + static_cast<std::size_t>(j) * m] = s;
        }
      break;
    }
    case Kind::with_zeros:
      for (std::size_t t = 0; t < count; ++t)
        if (rng.below(2) == 0) A[t] = 0.0;
      break;
    case Kind::zero_columns: {
      const int zc = rng.below(n);
      const int zr = rng.below(m);
      for (int i = 0; i < m; ++i) A[i + static_cast<std::size_t>(zc) * m] = 0.0;
      for (int j = 0; j < n; ++j) A[zr + static_cast<std::size_t>(j) * m] = 0.0;
      break;
    }
    case Kind::small_integers:
      for (std::size_t t = 0; t < count; ++t) A[t] = static_cast<double>(rng.below(7) - 3);
      break;
    case Kind::tiny: {
      static constexpr double kFactors[] = {1e-150, 1e-162, 1e-170, 1e-200, 1e-300, 0x1p-1000};
      const double f = kFactors[rng.below(6)];
      for (std::size_t t = 0; t < count; ++t) A[t] = A[t] * f;
      break;
    }
    case Kind::huge: {
      static constexpr double kFactors[] = {1e150, 1e155, 1e200, 1e300, 0x1p1000};
      const double f = kFactors[rng.below(5)];
      for (std::size_t t = 0; t < count; ++t) A[t] = A[t] * f;
      break;
    }
    case Kind::graded:
      for (int j = 0; j < n; ++j) {
        const double f = std::ldexp(1.0, rng.below(400) - 200);
        for (int i = 0; i < m; ++i) A[i + static_cast<std::size_t>(j) * m] *= f;
      }
      break;
    case Kind::non_finite: {
      static constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};
      A[rng.below(static_cast<int>(count))] = kSpecial[rng.below(3)];
      break;
    }
  }
}

}  // namespace seeded
