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
#include "svd/detail/host.h"

namespace {

using idx = std::ptrdiff_t;
using lum_isa::load4;
using lum_isa::store4;
using lum_isa::v4d;

// Iterations allowed for each singular value; svd/detail/host.h prints
// the message when one does not converge within them.
constexpr int kMaxIterations = LUM_SVD_MAX_ITERATIONS;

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
// multiple of 32 bytes.
LUM_INLINE idx rows_to_alignment(const double *c) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(c);
  return static_cast<idx>(((32 - (a & 31)) & 31) / sizeof(double));
}

// Long columns are rotated in vectors from their first row on a 32-byte
// boundary, the rows above it one at a time (`aligned`): a vector store
// that straddles two cache lines costs two, and the rotations of long
// columns are bound by their stores (a host's workspace is often aligned
// to 16 bytes only, which splits every other store). Measured: the scalar
// rows cost more than they save for columns of fewer than 128 rows, and
// while U and V together have fewer than 256 rows, the sweeps' chain
// rather than the stores bounds phase 4.
constexpr idx kAlignedRows = 128;
constexpr idx kAlignedTotal = 256;
LUM_INLINE bool align_rotations(idx r, idx m, idx n) {
  return r >= kAlignedRows && m + n >= kAlignedTotal;
}

// Rotates the columns c1 and c2 of r rows: (u, v) -> (u*cs + v*sn,
// v*cs - u*sn) in every row.
LUM_INLINE void rotate_pair(double *c1, double *c2, idx r, double cs, double sn) {
  const v4d csv = LUM_SPLAT(cs), snv = LUM_SPLAT(sn);
  idx t = 0;
  for (; t + 4 <= r; t += 4) {
    const v4d u = load4(c1 + t);
    const v4d v = load4(c2 + t);
    store4(c1 + t, u * csv + v * snv);
    store4(c2 + t, v * csv - u * snv);
  }
  for (; t < r; ++t) {
    const double u = c1[t];
    const double v = c2[t];
    c1[t] = u * cs + v * sn;
    c2[t] = v * cs - u * sn;
  }
}

// Rotates columns j1 and j2 of the column-major matrix M (r rows, leading
// dimension r). With `aligned`, the vectors start from the first row of
// column j1 on a 32-byte boundary, the rows above it rotated one at a
// time with the same arithmetic.
LUM_INLINE void rotate_columns(double *M, idx r, idx j1, idx j2, double cs,
                               double sn, bool aligned = false) {
  double *c1 = M + j1 * r;
  double *c2 = M + j2 * r;
  if (aligned) {
    idx lead = rows_to_alignment(c1);
    if (lead > r) lead = r;
    for (idx t = 0; t < lead; ++t) {
      const double u = c1[t];
      const double v = c2[t];
      c1[t] = u * cs + v * sn;
      c2[t] = v * cs - u * sn;
    }
    rotate_pair(c1 + lead, c2 + lead, r - lead, cs, sn);
  } else {
    rotate_pair(c1, c2, r, cs, sn);
  }
}

// y[k] = y[k] + a*x[k] for k < count.
LUM_INLINE void add_scaled(double *y, const double *x, double a, idx count) {
  const v4d av = LUM_SPLAT(a);
  idx k = 0;
  for (; k + 4 <= count; k += 4) store4(y + k, load4(y + k) + av * load4(x + k));
  for (; k < count; ++k) y[k] = y[k] + a * x[k];
}

// y[t] = y[t] + s[t]*a for t < count: the operand order of the row part,
// both of its sums and of its update.
LUM_INLINE void add_products(double *y, const double *s, double a, idx count) {
  const v4d av = LUM_SPLAT(a);
  idx t = 0;
  for (; t + 4 <= count; t += 4) store4(y + t, load4(y + t) + load4(s + t) * av);
  for (; t < count; ++t) y[t] = y[t] + s[t] * a;
}

}  // namespace

#endif
