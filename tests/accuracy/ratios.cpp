/*
 * Measures residuals of a factorization or pseudo-inverse in long double and scales them to
 * multiples of the unit roundoff. The inputs are widened first, the products and differences are
 * formed on the widened copies, and ratio turns each 1-norm into a score. A NaN is carried through
 * the norm, the ratio and worst, so it cannot pass as a small value. Matrices are flat
 * column-major arrays without stored dimensions, so callers must pass the matching row and column
 * counts.
 */
#include "ratios.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace accuracy {

namespace {

using Mat = std::vector<long double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN anywhere makes the worst ratio NaN, which fails every comparison.
double worstOf(std::initializer_list<double> values) {
  double w = 0;
  for (double v : values) {
    // std::max(w, NaN) would return w and lose the NaN, hence the early return.
    if (std::isnan(v)) return v;
    w = std::max(w, v);
  }
  return w;
}

Mat widen(std::span<const double> x) { return Mat(x.begin(), x.end()); }

// C (r x c) = A (r x q) * B (q x c), column-major.
Mat mul(const Mat& a, const Mat& b, int r, int q, int c) {
  Mat out(static_cast<std::size_t>(r) * c, 0.0L);
  for (int j = 0; j < c; ++j)
    for (int p = 0; p < q; ++p) {
      const long double bpj = b[p + static_cast<std::size_t>(j) * q];
      for (int i = 0; i < r; ++i)
        out[i + static_cast<std::size_t>(j) * r] += a[i + static_cast<std::size_t>(p) * r] * bpj;
    }
  return out;
}

Mat transpose(const Mat& a, int r, int c) {
  Mat t(a.size());
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < r; ++i) t[j + static_cast<std::size_t>(i) * c] = a[i + static_cast<std::size_t>(j) * r];
  return t;
}

long double norm1(const Mat& a, int r, int c) {
  long double best = 0.0L;
  for (int j = 0; j < c; ++j) {
    long double s = 0.0L;
    for (int i = 0; i < r; ++i) s += std::fabs(a[i + static_cast<std::size_t>(j) * r]);
    // As in worstOf, a NaN column sum has to leave here, because std::max would keep the older
    // value.
    if (std::isnan(s)) return s;
    best = std::max(best, s);
  }
  return best;
}

long double normDiff1(const Mat& a, const Mat& b, int r, int c) {
  Mat d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return norm1(d, r, c);
}

// residual / (scale * dim * ulp), where a zero scale admits only a zero
// residual. Long double keeps the quotient of extreme values finite.
double ratio(long double residual, long double scale, int dim) {
  if (std::isnan(residual) || std::isnan(scale)) return std::numeric_limits<double>::quiet_NaN();
  if (scale == 0.0L) return residual == 0.0L ? 0.0 : kInf;
  // For example, a residual of 2^-50 with scale 1 and dim 4 gives 2^-50 / 4 / 2^-52 = 1.
  return static_cast<double>(residual / scale / dim / static_cast<long double>(kUlp));
}

// Forms the cols x cols product Q^T Q and subtracts the identity, so only the columns are tested
// for orthonormality; a tall Q need not have orthonormal rows.
double orthogonality(std::span<const double> q, int rows, int cols) {
  const Mat qm = widen(q);
  Mat g = mul(transpose(qm, rows, cols), qm, cols, rows, cols);
  for (int i = 0; i < cols; ++i) g[i + static_cast<std::size_t>(i) * cols] -= 1.0L;
  return ratio(norm1(g, cols, cols), 1.0L, rows);
}

}  // namespace

double FactorRatios::worst() const { return worstOf({reconstruction, orthU, orthV}); }

double PinvRatios::worst() const {
  return worstOf({penrose[0], penrose[1], penrose[2], penrose[3], reference});
}

FactorRatios factorRatios(std::span<const double> x, int m, int n, std::span<const double> u,
                          std::span<const double> s, std::span<const double> v) {
  const int k = std::min(m, n);
  FactorRatios r;
  // Scaling column p of U by s[p] gives U S without building a diagonal matrix.
  Mat us = widen(u);
  for (int p = 0; p < k; ++p)
    for (int i = 0; i < m; ++i) us[i + static_cast<std::size_t>(p) * m] *= s[static_cast<std::size_t>(p)];
  const Mat usvt = mul(us, transpose(widen(v), n, k), m, k, n);
  const Mat xm = widen(x);
  r.reconstruction = ratio(normDiff1(xm, usvt, m, n), norm1(xm, m, n), std::max(m, n));
  r.orthU = orthogonality(u, m, k);
  r.orthV = orthogonality(v, n, k);
  return r;
}

PinvRatios pinvRatios(const TestMatrix& t, std::span<const double> z) {
  const int m = t.m, n = t.n, big = std::max(m, n);
  const Mat a = widen(t.a), zm = widen(z);
  const long double na = norm1(a, m, n), nz = norm1(zm, n, m);
  // Uses the norm of the computed Z, not of the exact pseudo-inverse, so it is available for every
  // test matrix.
  const long double kappa = na * nz;
  const Mat az = mul(a, zm, m, n, m);  // m x m
  const Mat za = mul(zm, a, n, m, n);  // n x n
  PinvRatios r;
  r.penrose[0] = ratio(normDiff1(mul(az, a, m, m, n), a, m, n), na * kappa, big);
  r.penrose[1] = ratio(normDiff1(mul(za, zm, n, n, m), zm, n, m), nz * kappa, big);
  r.penrose[2] = ratio(normDiff1(transpose(az, m, m), az, m, m), kappa, big);
  r.penrose[3] = ratio(normDiff1(transpose(za, n, n), za, n, n), kappa, big);
  if (t.pinvKnown) {
    r.hasReference = true;
    const long double nref = norm1(t.pinv, n, m);
    // The scale is |Z*| times kappa* = |A| |Z*|. When the exact pseudo-inverse is zero the scale
    // is zero too, and only a Z that equals it scores 0.
    r.reference = ratio(normDiff1(zm, t.pinv, n, m), nref * na * nref, big);
  }
  return r;
}

}  // namespace accuracy
