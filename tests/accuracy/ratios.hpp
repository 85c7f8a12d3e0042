// Accuracy ratios in the form the trusted dense libraries test themselves
// with: a residual divided by the size of the problem, a dimension and the
// unit roundoff ulp = 2^-52, so that a backward-stable method scores of
// order 1 whatever the matrix. Residuals are formed in long double, so the
// measurement adds no noise of its own; norms are 1-norms (largest column
// sum).
#pragma once

#include <cfloat>
#include <span>

#include "test_matrices.hpp"

namespace accuracy {

// A ratio above this fails.
inline constexpr double kThreshold = 35.0;
inline constexpr double kUlp = DBL_EPSILON;

struct FactorRatios {
  double reconstruction = 0;  // |X - U S V^T| / (|X| max(m,n) ulp)
  double orthU = 0;           // |I - U^T U| / (m ulp)
  double orthV = 0;           // |I - V^T V| / (n ulp)
  double worst() const;
};

// X is m x n; U is m x k, V is n x k (k = min(m, n)), column-major; s holds
// the k singular values, column i of U and V belonging to s[i].
FactorRatios factorRatios(std::span<const double> x, int m, int n,
                          std::span<const double> u, std::span<const double> s,
                          std::span<const double> v);

// The Moore-Penrose conditions for Z = pinv(A), A m x n, Z n x m, with
// L = max(m, n) and kappa = |A| |Z|:
//   AZA = A       |AZA - A| / (|A| kappa L ulp)
//   ZAZ = Z       |ZAZ - Z| / (|Z| kappa L ulp)
//   (AZ)^T = AZ   |(AZ)^T - AZ| / (kappa L ulp)
//   (ZA)^T = ZA   |(ZA)^T - ZA| / (kappa L ulp)
// Z rounded to working precision already carries a relative error of ulp,
// which every one of these products amplifies by the condition number of
// the inverted part, so each residual is divided by kappa as well (kappa
// is of order 1 for a well-conditioned A). A zero kappa admits only zero
// residuals. `reference` compares Z with the exact pseudo-inverse when the
// test matrix knows it, |Z - Z*| / (|Z*| kappa* L ulp), and is 0 otherwise.
struct PinvRatios {
  double penrose[4] = {0, 0, 0, 0};
  double reference = 0;
  bool hasReference = false;
  double worst() const;
};

PinvRatios pinvRatios(const TestMatrix& a, std::span<const double> z);

}  // namespace accuracy
