/* The shape check, the workspace's segments, the rescaling of inputs
 * outside the safe range, and the safe hypotenuse.
 *
 * Inputs whose largest magnitude lies outside [2^-300, 2^300) are
 * factored at a power of two that brings it into [1, 2), exactly, and
 * w and e are scaled back. Free: how the scaling is computed, as long as
 * each element is x * 2^k rounded once. Not free: the exponent chosen,
 * the safe range, the hypotenuse's formula, or the segments' offsets,
 * which are those of svd/workspace.h (an assertion keeps them equal).
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_SCALING_H
#define LUM_SVD_DETAIL_SCALING_H

#include <cmath>

#include "lum_isa.h"
#include "svd/detail/primitives.h"
#include "svd/workspace.h"

namespace lum::detail {
namespace {

inline bool valid_shape(int m, int n) { return n >= 1 && m >= n; }

// The four segments of the workspace, those of lum::segments written
// out: formed through the header's templates, the same offsets made GCC
// inline the phases differently (other registers and spills in phase 1
// to 4, measured on the object code). The assertion keeps the two equal.
using Segments = lum::Segments<double>;

Segments segments(double *a, idx m, idx n) {
  return Segments{a, a + m * n, a + n * (m + 1), a + n * (m + n + 1)};
}

constexpr bool same_layout(idx m, idx n) {
  const lum::Layout<idx> l = lum::layout(m, n);
  return l.w == m * n && l.V == n * (m + 1) && l.e == n * (m + n + 1);
}
static_assert(same_layout(1, 1) && same_layout(7, 3) && same_layout(300, 299),
              "segments() and svd/workspace.h give the same offsets");

// The largest magnitude in `A` is brought into [1, 2) when it lies outside
// this range. The diagonalisation squares bidiagonal entries in its shift
// ((y - z)*(y + z), (g - h)*(g + h), y*h) and then divides by such squares.
// The entries are at most the matrix norm, below sqrt(m*n) < 2^31 times the
// largest magnitude; those that are squared were found not negligible, so
// they are at least about 2^-54 of bidiag_norm, which is at least the
// largest magnitude. With the largest magnitude in [2^-300, 2^300) the
// squares and products stay within about [2^-760, 2^662]: normal and far
// from both ends of the double range, so every step commutes exactly with
// scaling by a power of two. Outside it the shift breaks down: 1e155
// squared overflows, 1e-162 squared underflows. (On seeded matrices up to
// 40x40 the unscaled phases were seen to commute with scaling for largest
// magnitudes in about [2^-458, 2^508]; the range keeps a wide margin.)
constexpr int kSafeExponentLow = -300;   // 2^-300 ~ 4.9e-91
constexpr int kSafeExponentHigh = 300;   // 2^300  ~ 2.0e+90

// Power of two by which to multiply `A` before factoring it: 0 for inputs
// inside the safe range, for all-zero inputs and for inputs with a NaN or
// an infinity (these keep the behaviour of the unscaled algorithm).
int scaling_exponent(const double *A, idx count) {
  double largest = 0.0;
  for (idx t = 0; t < count; ++t) {
    const double mag = std::fabs(A[t]);
    if (!std::isfinite(mag)) return 0;
    if (mag > largest) largest = mag;
  }
  // The common case without taking the exponent apart: largest in
  // [2^kSafeExponentLow, 2^kSafeExponentHigh) is log2_floor in that range.
  if (largest == 0.0 || (largest >= 0x1p-300 && largest < 0x1p300)) return 0;
  int exponent = 0;  // largest = fraction * 2^exponent, fraction in [0.5, 1)
  std::frexp(largest, &exponent);
  const int log2_floor = exponent - 1;  // largest in [2^log2_floor, 2^(log2_floor+1))
  if (log2_floor >= kSafeExponentLow && log2_floor < kSafeExponentHigh)
    return 0;
  return -log2_floor;
}

// Multiplies `count` doubles by 2^k; exact unless a result leaves the
// normal range.
void scale_by_power_of_two(double *x, idx count, int k) {
  // While 2^k is a normal double, the product by it is x * 2^k rounded
  // once, as ldexp gives it, without a library call per element (they
  // were a tenth of the call on the matrices that take this path).
  if (k >= -1022 && k <= 1023) {
    const double f = std::ldexp(1.0, k);
    for (idx t = 0; t < count; ++t) x[t] = x[t] * f;
    return;
  }
  for (idx t = 0; t < count; ++t) x[t] = std::ldexp(x[t], k);
}

// The safe hypotenuse, inlined into each variant of the core.
LUM_INLINE double hypot_impl(double a, double b) {
  const double p = std::fabs(a);
  const double q = std::fabs(b);
  if (q < p || std::isnan(p) || std::isnan(q)) {
    const double r = q / p;
    return p * lum::sqrt(r * r + 1.0);
  }
  if (q == 0.0) return 0.0;
  const double r = p / q;
  return q * lum::sqrt(r * r + 1.0);
}

}  // namespace
}  // namespace lum::detail

#endif
