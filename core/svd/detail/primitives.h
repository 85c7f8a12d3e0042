/* The tests, rotations and vector updates every phase uses.
 *
 * The zero, sign and negligibility tests (NaN counts as zero, as negative
 * and as negligible; -0.0 is not negative), the rotation of a pair of
 * columns, the choice of aligned rotations, and the updates y + x*a and
 * y + s*a. Each element gets exactly the scalar formula written here, in
 * its order; what is free is only which elements share a vector. An
 * optimisation may not fuse, reassociate or change a test's answer for
 * NaN, infinities, -0.0 or subnormals.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_PRIMITIVES_H
#define LUM_SVD_DETAIL_PRIMITIVES_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lum_isa.h"
#include "lum_tuning.h"
#include "lum_vectors.h"
#include "svd/convergence.h"

namespace lum::detail {
namespace {

using idx = std::ptrdiff_t;

// Iterations allowed for each singular value (svd/convergence.h).
constexpr int kMaxIterations = max_iterations;

// Zero test: either signed zero, or NaN.
inline bool is_zero(double x) { return x == 0.0 || std::isnan(x); }

// A reflection is skipped when its scale (the sum of the magnitudes it
// would reflect) is zero, NaN, or has underflowed below the smallest normal
// double. Such a vector cannot be normalised and scaled back without losing
// most of its bits, and the reflection rebuilt from it in phases 2 and 3 is
// then far from orthogonal or overflows (1/g of a subnormal g), spreading
// NaN through U and V. Dropping it changes the matrix by less than 2^-1022
// per element, which is below rounding for any matrix the core factors
// unscaled (its largest magnitude is at least 2^-300).
inline bool is_zero_scale(double x) {
  return is_zero(x) || std::fabs(x) < 0x1p-1022;
}

// Sign test: -0.0 is not negative, NaN is.
inline bool is_negative(double x) { return x < 0.0 || std::isnan(x); }

// x is negligible against the norm of the bidiagonal form when adding it
// changes nothing, or when the sum is NaN.
inline bool is_negligible(double x, double bidiag_norm) {
  const double sum = std::fabs(x) + bidiag_norm;
  return sum == bidiag_norm || std::isnan(sum);
}

// The test that ends the last iteration for a singular value: x is below
// sixteen ulps of bidiag_norm (a 32nd of it leaves the norm unchanged).
// Under the test above, a superdiagonal element can stall at half an ulp
// or one ulp of the norm: the rounding of the rotations keeps it there,
// and the tie of half an ulp rounds the sum away from the norm when its
// last bit is odd. Dropping such an element changes the bidiagonal form by
// far less than the rounding already in it.
inline bool is_negligible_at_limit(double x, double bidiag_norm) {
  return std::fabs(x) * 0x1p-5 + bidiag_norm == bidiag_norm;
}

// |p| with the sign of q, by the sign test.
inline double transfer_sign(double p, double q) {
  return is_negative(q) ? -std::fabs(p) : std::fabs(p);
}

// Rows from the top of column c before the first whose address is a
// multiple of Bytes.
template <std::size_t Bytes>
LUM_INLINE idx rows_to_alignment(const double *c) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(c);
  return static_cast<idx>(((Bytes - (a & (Bytes - 1))) & (Bytes - 1)) / sizeof(double));
}

// Long columns are rotated in vectors from their first row on a boundary
// of the set's vectors (`aligned`), the rows above it one at a time; the
// set's tuning row says from which sizes.
template <class Set>
LUM_INLINE bool align_rotations(idx r, idx m, idx n) {
  return r >= Set::aligned_rows && m + n >= Set::aligned_total;
}

// Rotates rows [t, r) of the columns c1 and c2: (u, v) -> (u*cs + v*sn,
// v*cs - u*sn) in every row, L rows to a vector, then the rows left over
// in vectors of half the width down to four, then one at a time.
template <int L>
LUM_INLINE void rotate_rows(double *c1, double *c2, idx t, idx r, double cs, double sn) {
  using V = vec<L>;
  const V csv = LUM_SPLAT(V, cs), snv = LUM_SPLAT(V, sn);
  for (; t + L <= r; t += L) {
    const V u = load<V>(c1 + t);
    const V v = load<V>(c2 + t);
    store(c1 + t, u * csv + v * snv);
    store(c2 + t, v * csv - u * snv);
  }
  if constexpr (L > 4) {
    rotate_rows<L / 2>(c1, c2, t, r, cs, sn);
  } else {
    for (; t < r; ++t) {
      const double u = c1[t];
      const double v = c2[t];
      c1[t] = u * cs + v * sn;
      c2[t] = v * cs - u * sn;
    }
  }
}

// Rotates columns j1 and j2 of the column-major matrix M (r rows, leading
// dimension r). With `aligned`, the vectors start from the first row of
// column j1 on the set's vector boundary, the rows above it rotated one
// at a time with the same arithmetic.
template <class Set>
LUM_INLINE void rotate_columns(double *M, idx r, idx j1, idx j2, double cs,
                               double sn, bool aligned = false) {
  double *c1 = M + j1 * r;
  double *c2 = M + j2 * r;
  if (aligned) {
    idx lead = rows_to_alignment<Set::align_bytes>(c1);
    if (lead > r) lead = r;
    for (idx t = 0; t < lead; ++t) {
      const double u = c1[t];
      const double v = c2[t];
      c1[t] = u * cs + v * sn;
      c2[t] = v * cs - u * sn;
    }
    rotate_rows<Set::lanes>(c1 + lead, c2 + lead, 0, r - lead, cs, sn);
  } else {
    rotate_rows<Set::lanes>(c1, c2, 0, r, cs, sn);
  }
}

// y[k] = y[k] + a*x[k] for k in [k, count), L to a vector, the rest in
// narrower vectors and one at a time.
template <int L>
LUM_INLINE void add_scaled_from(double *y, const double *x, double a, idx k, idx count) {
  using V = vec<L>;
  const V av = LUM_SPLAT(V, a);
  for (; k + L <= count; k += L) store(y + k, load<V>(y + k) + av * load<V>(x + k));
  if constexpr (L > 4)
    add_scaled_from<L / 2>(y, x, a, k, count);
  else
    for (; k < count; ++k) y[k] = y[k] + a * x[k];
}
template <class Set>
LUM_INLINE void add_scaled(double *y, const double *x, double a, idx count) {
  add_scaled_from<Set::lanes>(y, x, a, 0, count);
}

// y[k] = x[k] / d for k in [k, count), L to a vector, the rest in
// narrower vectors and one at a time.
template <int L>
LUM_INLINE void divide_from(double *y, const double *x, double d, idx k, idx count) {
  using V = vec<L>;
  const V dv = LUM_SPLAT(V, d);
  for (; k + L <= count; k += L) store(y + k, load<V>(x + k) / dv);
  if constexpr (L > 4)
    divide_from<L / 2>(y, x, d, k, count);
  else
    for (; k < count; ++k) y[k] = x[k] / d;
}
template <class Set>
LUM_INLINE void divide(double *y, const double *x, double d, idx count) {
  divide_from<Set::lanes>(y, x, d, 0, count);
}

// y[t] = y[t] + s[t]*a for t < count: the operand order of the row part,
// both of its sums and of its update.
template <int L>
LUM_INLINE void add_products_from(double *y, const double *s, double a, idx t, idx count) {
  using V = vec<L>;
  const V av = LUM_SPLAT(V, a);
  for (; t + L <= count; t += L) store(y + t, load<V>(y + t) + load<V>(s + t) * av);
  if constexpr (L > 4)
    add_products_from<L / 2>(y, s, a, t, count);
  else
    for (; t < count; ++t) y[t] = y[t] + s[t] * a;
}
template <class Set>
LUM_INLINE void add_products(double *y, const double *s, double a, idx count) {
  add_products_from<Set::lanes>(y, s, a, 0, count);
}

}  // namespace
}  // namespace lum::detail

#endif
