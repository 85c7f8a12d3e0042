// Thin SVD in place: Householder bidiagonalisation, accumulation of the
// two sides, then implicitly shifted QR sweeps on the bidiagonal form.
//
// Every formula below is evaluated in the order and grouping it is written
// in; the results are meant to be bit-identical on every compiler and
// optimisation level, so nothing here may be reassociated or fused
// (lum_isa.h turns contraction off for this file whatever the flags, and
// takes square roots from the instruction). Sums start from 0.0 and run in
// increasing index order.
//
// Index helpers: A(i, j) = A[i + j*m], V(i, j) = V[i + j*n].

#include "svd/svdcmp2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lum_isa.h"
#include "svd/detail/host.h"
#include "svd/variants.h"
#include "svd/workspace.h"

// Speed without changing a bit: the loops below keep, for every element,
// the operations and their order that the plain formulas give; what they
// change is only which independent elements are computed together.
//  - Dot products that do not depend on each other (one per column in the
//    reflections) run eight or four at a time, each still summing in
//    index order from 0.0, eight of them in vector lanes, one column per
//    lane; those of the rows in the right reflection run in vector lanes.
//  - Phase 3 applies two consecutive reflections in one pass over a group
//    of columns, each column receiving them in the order of the steps.
//  - Updates and rotations run on four rows at once with vector types;
//    each lane does exactly the scalar arithmetic of its row. A rotation
//    is applied at once, as written: its vector work is independent of
//    the sweep's chain of divisions and square roots, and the processor
//    overlaps the two.
// All of this is compiled once per instruction set of lum_isa.h, and
// svdcmp2 picks the widest the processor has.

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

// The thresholds of phases 1 to 3 are the instruction set's traits
// (lum_isa::svd_tuning): Set below is lum_isa::traits of the variant.

// W independent dot products of the columns c[0..W-1] with x (stride
// xs) over count elements; each sums from 0.0 in increasing index order,
// as s = s + c[q][k] * x[k*xs], or with XFirst s = s + x[k*xs] * c[q][k]
// (the operand a NaN result takes its payload from). The sums are
// separate chains, so the adds of one do not wait on those of another.
// With Lanes, W = 8 columns share two vectors, one column per lane, fed
// two elements at a time by a transposition of the columns' pairs: each
// lane still adds its own column's products one by one in index order,
// and the vector adds do twice the work of eight scalar chains. Four
// columns stay scalar: one vector chain would be no faster than four
// scalar ones (measured). Lanes is the instruction set's lane_dots trait.
template <int W, bool Lanes, bool XFirst>
LUM_INLINE void strided_dots(const double *const c[W], const double *x, idx xs, idx count,
                             double out[W]) {
  if constexpr (W == 8 && Lanes) {
    constexpr int G = W / 4;
    v4d s[G];
    LUM_UNROLL
    for (int g = 0; g < G; ++g) s[g] = LUM_SPLAT(0.0);
    idx k = 0;
    for (; k + 2 <= count; k += 2) {
      const v4d x0 = LUM_SPLAT(x[k * xs]);
      const v4d x1 = LUM_SPLAT(x[(k + 1) * xs]);
      LUM_UNROLL
      for (int g = 0; g < G; ++g) {
        v4d lo, hi;
        lum_isa::transpose_pairs(c[4 * g] + k, c[4 * g + 1] + k, c[4 * g + 2] + k,
                                 c[4 * g + 3] + k, lo, hi);
        s[g] = s[g] + (XFirst ? x0 * lo : lo * x0);
        s[g] = s[g] + (XFirst ? x1 * hi : hi * x1);
      }
    }
    if (k < count) {
      const v4d x0 = LUM_SPLAT(x[k * xs]);
      LUM_UNROLL
      for (int g = 0; g < G; ++g) {
        const v4d lo = lum_isa::make4(c[4 * g][k], c[4 * g + 1][k], c[4 * g + 2][k],
                                      c[4 * g + 3][k]);
        s[g] = s[g] + (XFirst ? x0 * lo : lo * x0);
      }
    }
    LUM_UNROLL
    for (int g = 0; g < G; ++g) {
      LUM_UNROLL
      for (int q = 0; q < 4; ++q) out[4 * g + q] = s[g][q];
    }
  } else {
    double s[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) s[q] = 0.0;
    for (idx k = 0; k < count; ++k) {
      const double xk = x[k * xs];
      LUM_UNROLL
      for (int q = 0; q < W; ++q) s[q] = s[q] + (XFirst ? xk * c[q][k] : c[q][k] * xk);
    }
    LUM_UNROLL
    for (int q = 0; q < W; ++q) out[q] = s[q];
  }
}

// The sums of phases 1 and 3: x contiguous, s = s + c[q][k] * x[k]. The
// scalar form indexes x and the columns alike (a separate stride for x
// was measured slower on the baseline).
template <int W, bool Lanes>
LUM_INLINE void dots(const double *const c[W], const double *x, idx count, double out[W]) {
  if constexpr (W == 8 && Lanes) {
    strided_dots<W, Lanes, false>(c, x, 1, count, out);
  } else {
    double s[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) s[q] = 0.0;
    for (idx k = 0; k < count; ++k) {
      const double xk = x[k];
      LUM_UNROLL
      for (int q = 0; q < W; ++q) s[q] = s[q] + c[q][k] * xk;
    }
    LUM_UNROLL
    for (int q = 0; q < W; ++q) out[q] = s[q];
  }
}

// Step<W>::run(j, args...) for the columns from j to n-1 in groups of
// eight, then four, then one at a time. The columns of a step are
// independent of each other; W = 1 is the plain scalar form.
template <template <int, bool> class Step, bool Lanes, class... Args>
LUM_INLINE void column_groups(idx j, idx n, Args... args) {
  for (; j + 8 <= n; j += 8) Step<8, Lanes>::run(j, args...);
  for (; j + 4 <= n; j += 4) Step<4, Lanes>::run(j, args...);
  for (; j < n; ++j) Step<1, Lanes>::run(j, args...);
}

// Phase 1's column step: W consecutive columns of A from j, rows i..m-1,
// reflected by column i (col = its rows from i, len of them): each
// column's dot product with col divided by h, then its update.
template <int W, bool Lanes>
struct ReflectColumns {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             idx len, double h) {
    double *c[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) c[q] = A + (j + q) * m + i;
    double sp[W];
    dots<W, Lanes>(c, col, len, sp);
    LUM_UNROLL
    for (int q = 0; q < W; ++q) add_scaled(c[q], col, sp[q] / h, len);
  }
};

// Phase 2's step for W consecutive columns of V from j (leading dimension
// n, rows l..n-1, c_q their start), with x row i of A from column l
// (stride xs): s_q = sum over k of x[k*xs] * c_q[k], then c_q += s_q * vi.
template <int W, bool Lanes>
struct RightColumns {
  static LUM_INLINE void run(idx j, const double *x, idx xs, double *V, idx l,
                             idx n, const double *vi) {
    double *const c = V + l + j * n;
    const idx len = n - l;
    const double *cq[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) cq[q] = c + q * n;
    double s[W];
    strided_dots<W, Lanes, true>(cq, x, xs, len, s);
    LUM_UNROLL
    for (int q = 0; q < W; ++q) add_scaled(c + q * n, vi, s[q], len);
  }
};

// Phase 3's step for W consecutive columns of A from j, by the reflection
// in column i (col) with reciprocal g: each column's sum below row i with
// col, divided by col[i] and times g, then its update of rows i..m-1.
template <int W, bool Lanes>
struct LeftColumns {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             double g) {
    const idx l = i + 1;
    double *c[W];
    const double *below[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) {
      c[q] = A + (j + q) * m + i;
      below[q] = c[q] + 1;
    }
    double s[W];
    dots<W, Lanes>(below, col + l, m - l, s);
    LUM_UNROLL
    for (int q = 0; q < W; ++q) {
      const double f = (s[q] / col[i]) * g;  // divide first, then multiply
      add_scaled(c[q], col + i, f, m - i);
    }
  }
};

// Phase 3's two consecutive reflections, i (col_i, reciprocal g_i) and
// then i-1 (col_p, g_p), applied to the same W columns of A in one pass,
// while they are in the first-level cache: each column gets the
// operations of step i and then those of step i-1, in the order the
// steps one after the other give it.
template <int W, bool Lanes>
struct LeftColumnsPair {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col_i,
                             double g_i, const double *col_p, double g_p) {
    LeftColumns<W, Lanes>::run(j, A, m, i, col_i, g_i);
    LeftColumns<W, Lanes>::run(j, A, m, i - 1, col_p, g_p);
  }
};

// Steps i and i-1 of phase 3 go together when both take the plain branch
// (w[i] and w[i-1] neither zero nor below 2^-1024).
inline bool paired_left(double wi, double wp) {
  return !is_zero(wi) && !std::isinf(1.0 / wi) && !is_zero(wp) && !std::isinf(1.0 / wp);
}

bool valid_shape(int m, int n) { return n >= 1 && m >= n; }

// The four segments of the workspace, those of lum_svd::segments written
// out: formed through the header's templates, the same offsets made GCC
// inline the phases differently (other registers and spills in phase 1
// to 4, measured on the object code). The assertion keeps the two equal.
using Segments = lum_svd::Segments<double>;

Segments segments(double *a, idx m, idx n) {
  return Segments{a, a + m * n, a + n * (m + 1), a + n * (m + n + 1)};
}

constexpr bool same_layout(idx m, idx n) {
  const lum_svd::Layout<idx> l = lum_svd::layout(m, n);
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
    return p * lum_isa::sqrt(r * r + 1.0);
  }
  if (q == 0.0) return 0.0;
  const double r = p / q;
  return q * lum_isa::sqrt(r * r + 1.0);
}

// Phase 1's column part of step i (column col = A + i*m) when its scale
// is not zero: the column normalised, the reflection applied to the
// columns beyond it by Step (ReflectColumns, or the same after a pending
// row update), the column scaled back. Returns g.
template <template <int, bool> class Step, bool Lanes, class... Args>
LUM_INLINE double reflect_column(double *A, idx m, idx n, idx i, double scale,
                                 Args... args) {
  double *const col = A + i * m;
  double s = 0.0;
  for (idx k = i; k < m; ++k) {
    col[k] = col[k] / scale;
    s = s + col[k] * col[k];
  }
  const double f = col[i];
  const double g = is_negative(f) ? lum_isa::sqrt(s) : -lum_isa::sqrt(s);
  const double h = f * g - s;
  col[i] = f - g;
  // Column j's dot product reads only column j and column i, and its
  // update writes only column j: eight (then four) columns at a time.
  column_groups<Step, Lanes>(i + 1, n, A, m, i, static_cast<const double *>(col + i),
                             m - i, h, args...);
  for (idx k = i; k < m; ++k) col[k] = scale * col[k];
  return g;
}

// The column step of ReflectColumns with no pending work.
template <int W, bool Lanes>
struct ReflectOnly {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             idx len, double h) {
    ReflectColumns<W, Lanes>::run(j, A, m, i, col, len, h);
  }
};

// The row update of step i-1 still pending on W columns from j (rows i..,
// A(r, j) + sp[r-i] * e[j], as the row part writes it), then the column
// reflection of step i on them: both in one pass while the columns are in
// the first-level cache, each element receiving them in that order.
template <int W, bool Lanes>
struct RowThenReflect {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             idx len, double h, const double *sp, const double *e) {
    LUM_UNROLL
    for (int q = 0; q < W; ++q) add_products(A + (j + q) * m + i, sp, e[j + q], len);
    ReflectColumns<W, Lanes>::run(j, A, m, i, col, len, h);
  }
};

// Phase 1: Householder reduction to upper bidiagonal form. Leaves the
// diagonal in w, the superdiagonal in e[1..n-1] (e[0] = 0), the scaled
// reflection vectors in A, and returns the running maximum of
// |w[i]| + |e[i]|.
//
// On large trailing blocks (kFusedFrom), the row part's update of step i
// is applied column by column together with the column part of step
// i+1: column i+1 first, whose reflection is then found, and then every
// further column receives the row update and at once the new column
// reflection. Each element gets the same operations in the same order as
// in the steps one after the other; the block streams through the caches
// twice a step instead of three times.
template <class Set, bool Fused>
LUM_INLINE double bidiagonalize_steps(double *a, idx m, idx n) {
  constexpr bool Lanes = Set::lane_dots;
  constexpr idx kFusedFrom = Set::fused_from;
  constexpr idx kFusedRows = Set::fused_rows;
  constexpr idx kChunkedFrom = Set::chunked_from;
  constexpr idx kChunkedColumns = Set::chunked_columns;
  constexpr idx kRowChunk = Set::row_chunk;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  double *const w = ws.w;
  double *const e = ws.e;

  double g = 0.0;
  double scale = 0.0;
  double bidiag_norm = 0.0;
  bool column_done = false;  // step i's column part done by step i-1
  for (idx i = 0; i < n; ++i) {
    const idx l = i + 1;
    if (!column_done) {
      e[i] = scale * g;  // superdiagonal from the row part of step i-1
      g = 0.0;
      scale = 0.0;

      // Column part: reflect rows i..m-1 of column i onto the diagonal.
      double *const col = A + i * m;
      for (idx k = i; k < m; ++k) scale = scale + std::fabs(col[k]);
      if (!is_zero_scale(scale)) g = reflect_column<ReflectOnly, Lanes>(A, m, n, i, scale);
      w[i] = scale * g;
    }
    column_done = false;

    g = 0.0;
    double s = 0.0;
    scale = 0.0;

    // Row part: reflect columns l..n-1 of row i onto the superdiagonal.
    if (i < n - 1) {
      for (idx k = l; k < n; ++k) scale = scale + std::fabs(A[i + k * m]);
      if (!is_zero_scale(scale)) {
        for (idx k = l; k < n; ++k) {
          A[i + k * m] = A[i + k * m] / scale;
          s = s + A[i + k * m] * A[i + k * m];
        }
        const double f = A[i + l * m];
        g = is_negative(f) ? lum_isa::sqrt(s) : -lum_isa::sqrt(s);
        const double h = f * g - s;
        A[i + l * m] = f - g;
        // e[l..n-1] holds the reflection vector divided by h until step
        // i+1 overwrites e[l] with its superdiagonal value.
        for (idx k = l; k < n; ++k) e[k] = A[i + k * m] / h;
        // Row j's dot product reads only row j and row i, and its update
        // writes only row j, so rows can be done together, each summing
        // over k in increasing order from 0.0. Mostly the sums of sixteen
        // rows stay in registers while k runs across the columns; for
        // large matrices, whose columns lie far apart, the rows go in
        // chunks whose sums sit in a local array and take one column of A
        // at a time, so that both passes walk down the columns.
        const double *const ri = A + i;  // row i, stride m
        if (Fused && (m - l) * (n - l) >= kFusedFrom && m - l <= kFusedRows) {
          // The sums of every row, then the update of column l alone;
          // the other columns' updates wait for step i+1's column part.
          double sp[kFusedRows];
          const idx rows = m - l;
          for (idx t = 0; t < rows; ++t) sp[t] = 0.0;
          for (idx k = l; k < n; ++k) add_products(sp, A + l + k * m, ri[k * m], rows);
          add_products(A + l + l * m, sp, e[l], rows);
          for (idx k = l; k < n; ++k) A[i + k * m] = scale * A[i + k * m];

          // The end of step i, and step i+1's column part with the rest
          // of step i's row update.
          const double t = std::fabs(w[i]) + std::fabs(e[i]);
          if (!(bidiag_norm > t)) bidiag_norm = t;
          e[l] = scale * g;
          g = 0.0;
          scale = 0.0;
          double *const next = A + l * m;
          for (idx k = l; k < m; ++k) scale = scale + std::fabs(next[k]);
          if (!is_zero_scale(scale)) {
            g = reflect_column<RowThenReflect, Lanes>(A, m, n, l, scale,
                                                      static_cast<const double *>(sp),
                                                      static_cast<const double *>(e));
          } else {
            for (idx k = l + 1; k < n; ++k) add_products(A + l + k * m, sp, e[k], rows);
          }
          w[l] = scale * g;
          column_done = true;
          continue;
        }
        if (m < kChunkedFrom || n - l < kChunkedColumns) {
          idx j = l;
          for (; j + 16 <= m; j += 16) {
            v4d sv[4];
            LUM_UNROLL
            for (int v = 0; v < 4; ++v) sv[v] = LUM_SPLAT(0.0);
            for (idx k = l; k < n; ++k) {
              const v4d b = LUM_SPLAT(ri[k * m]);
              LUM_UNROLL
              for (int v = 0; v < 4; ++v) sv[v] = sv[v] + load4(A + j + 4 * v + k * m) * b;
            }
            for (idx k = l; k < n; ++k) {
              const v4d ek = LUM_SPLAT(e[k]);
              LUM_UNROLL
              for (int v = 0; v < 4; ++v) {
                double *const p = A + j + 4 * v + k * m;
                store4(p, load4(p) + sv[v] * ek);
              }
            }
          }
          for (; j + 4 <= m; j += 4) {
            v4d s0 = LUM_SPLAT(0.0);
            for (idx k = l; k < n; ++k) s0 = s0 + load4(A + j + k * m) * LUM_SPLAT(ri[k * m]);
            for (idx k = l; k < n; ++k)
              store4(A + j + k * m, load4(A + j + k * m) + s0 * LUM_SPLAT(e[k]));
          }
          for (; j < m; ++j) {
            double sp = 0.0;
            for (idx k = l; k < n; ++k) sp = sp + A[j + k * m] * ri[k * m];
            for (idx k = l; k < n; ++k) A[j + k * m] = A[j + k * m] + sp * e[k];
          }
        } else {
          for (idx j0 = l; j0 < m; j0 += kRowChunk) {
            const idx rows = m - j0 < kRowChunk ? m - j0 : kRowChunk;
            double sp[kRowChunk];
            for (idx t = 0; t < rows; ++t) sp[t] = 0.0;
            for (idx k = l; k < n; ++k) add_products(sp, A + j0 + k * m, ri[k * m], rows);
            for (idx k = l; k < n; ++k) add_products(A + j0 + k * m, sp, e[k], rows);
          }
        }
        for (idx k = l; k < n; ++k) A[i + k * m] = scale * A[i + k * m];
      }
    }

    const double t = std::fabs(w[i]) + std::fabs(e[i]);
    if (!(bidiag_norm > t)) bidiag_norm = t;
  }
  return bidiag_norm;
}

// The loop with the fused steps only where a block can reach their size,
// and in a function of its own (`fused`, the variant's instance of
// bidiagonalize_steps<Set, true>): inlined beside the loop without
// them, both were compiled slower (the fused steps 15 % at 128x128).
using BidiagonalizeStepsFn = double (*)(double *, idx, idx);
template <class Set>
LUM_INLINE double bidiagonalize_impl(double *a, idx m, idx n, BidiagonalizeStepsFn fused) {
  if (m * n >= Set::fused_from) return fused(a, m, n);
  return bidiagonalize_steps<Set, false>(a, m, n);
}

// Phase 2's reflection of step i when g = e[i+1] is below 2^-1024, so that
// 1/g and the stored vector overflow: the same reflection with row i of A
// taken at 2^1000 and the vector at 2^-1000. Every product s * V(k, i) is
// the same, without the overflow and without sums in the subnormal range.
LUM_INLINE void accumulate_right_tiny(const double *A, double *V, idx m, idx n,
                                      idx i, double g) {
  const idx l = i + 1;
  const double gs = g * 0x1p1000;
  for (idx j = l; j < n; ++j) V[j + i * n] = (A[i + j * m] / A[i + l * m]) / gs;
  for (idx j = l; j < n; ++j) {
    double s = 0.0;
    for (idx k = l; k < n; ++k) s = s + (A[i + k * m] * 0x1p1000) * V[k + j * n];
    for (idx k = l; k < n; ++k) V[k + j * n] = V[k + j * n] + s * V[k + i * n];
  }
}

// Phase 3's reflection of step i when w[i] is below 2^-1024, so that 1/w[i]
// overflows: column i of A (the reflection vector, of the size of w[i])
// taken at 2^1000 and 1/w[i] at 2^-1000; every update f * A(k, i) is the
// same, without the overflow.
LUM_INLINE void accumulate_left_tiny(double *A, idx m, idx n, idx i, double wi) {
  const idx l = i + 1;
  double *const col = A + i * m;
  for (idx k = i; k < m; ++k) col[k] = col[k] * 0x1p1000;
  const double g = 1.0 / (wi * 0x1p1000);
  for (idx j = l; j < n; ++j) {
    double *const cj = A + j * m;
    double s = 0.0;
    for (idx k = l; k < m; ++k) s = s + cj[k] * col[k];
    const double f = (s / col[i]) * g;
    for (idx k = i; k < m; ++k) cj[k] = cj[k] + f * col[k];
  }
  for (idx k = i; k < m; ++k) col[k] = col[k] * g;
}

// Phase 2: product of the right reflections, built into V from the last
// one backwards.
template <class Set>
LUM_INLINE void accumulate_right_impl(double *a, idx m, idx n) {
  constexpr bool Lanes = Set::lane_dots;
  constexpr idx kRowCopy = Set::row_copy;
  const Segments ws = segments(a, m, n);
  const double *const A = ws.A;
  double *const V = ws.V;
  const double *const e = ws.e;

  for (idx i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      const idx l = i + 1;
      const double g = e[l];
      if (!is_zero(g) && std::isinf(1.0 / g)) {
        accumulate_right_tiny(A, V, m, n, i, g);  // rare: plain loops
      } else if (!is_zero(g)) {
        // Divide by A(i, l) first and by g second.
        for (idx j = l; j < n; ++j)
          V[j + i * n] = (A[i + j * m] / A[i + l * m]) / g;
        // Column j's sum reads row i of A, column j and column i of V;
        // its update writes only column j: eight (then four) columns at a
        // time, with row i copied side by side when it fits.
        const double *const vi = V + l + i * n;
        if (n - l >= 8 && n - l <= kRowCopy) {
          double row[kRowCopy];
          for (idx k = l; k < n; ++k) row[k - l] = A[i + k * m];
          column_groups<RightColumns, Lanes>(l, n, static_cast<const double *>(row), idx{1}, V, l, n, vi);
        } else {
          column_groups<RightColumns, Lanes>(l, n, A + i + l * m, m, V, l, n, vi);
        }
      }
      for (idx j = l; j < n; ++j) {
        V[i + j * n] = 0.0;
        V[j + i * n] = 0.0;
      }
    }
    V[i + i * n] = 1.0;
  }
}

// Phase 3: product of the left reflections, built in place of the stored
// vectors in A from the last one backwards.
template <class Set, bool Paired>
LUM_INLINE void accumulate_left_steps(double *a, idx m, idx n) {
  constexpr bool Lanes = Set::lane_dots;
  constexpr idx kPairedFrom = Set::paired_from;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  const double *const w = ws.w;

  for (idx i = n - 1; i >= 0; --i) {
    const idx l = i + 1;
    double g = w[i];
    double *const col = A + i * m;
    if (Paired && i >= 1 && (m - i) * (n - i) >= kPairedFrom && paired_left(w[i], w[i - 1])) {
      // Steps i and i-1 together: every column beyond i receives both in
      // one pass; then column i, finished by step i, receives step i-1.
      // Neither step reads the other's row of zeros before it is written.
      double *const colp = col - m;
      for (idx j = l; j < n; ++j) A[i + j * m] = 0.0;
      for (idx j = i; j < n; ++j) A[i - 1 + j * m] = 0.0;
      const double g_i = 1.0 / g;
      const double g_p = 1.0 / w[i - 1];
      column_groups<LeftColumnsPair, Lanes>(l, n, A, m, i, static_cast<const double *>(col),
                                            g_i, static_cast<const double *>(colp), g_p);
      for (idx k = i; k < m; ++k) col[k] = col[k] * g_i;
      col[i] = col[i] + 1.0;
      LeftColumns<1, Lanes>::run(i, A, m, i - 1, colp, g_p);
      for (idx k = i - 1; k < m; ++k) colp[k] = colp[k] * g_p;
      colp[i - 1] = colp[i - 1] + 1.0;
      --i;
      continue;
    }
    for (idx j = l; j < n; ++j) A[i + j * m] = 0.0;
    if (!is_zero(g) && std::isinf(1.0 / g)) {
      accumulate_left_tiny(A, m, n, i, g);  // rare: plain loops
    } else if (!is_zero(g)) {
      g = 1.0 / g;
      // Column j's sum reads column j below row i and column i; its
      // update writes only column j: eight (then four) columns at a time.
      column_groups<LeftColumns, Lanes>(l, n, A, m, i, static_cast<const double *>(col), g);
      for (idx k = i; k < m; ++k) col[k] = col[k] * g;
    } else {
      for (idx k = i; k < m; ++k) col[k] = 0.0;
    }
    col[i] = col[i] + 1.0;
  }
}

// The loop with the paired steps only where a block can reach their size,
// and in a function of its own (`paired`, the variant's instance of
// accumulate_left_steps<Set, true>): inlined beside the single steps it
// gave them 5 % more instructions at 8x8.
using PhaseFn = void (*)(double *, idx, idx);
template <class Set>
LUM_INLINE void accumulate_left_impl(double *a, idx m, idx n, PhaseFn paired) {
  if (Set::paired_left && m * n >= Set::paired_from)
    paired(a, m, n);
  else
    accumulate_left_steps<Set, false>(a, m, n);
}

// Phase 4's rotations of U and V depend only on w and e, never on U or V,
// and each row of U or V receives them independently of the other rows.
// With scratch room from the caller they are therefore written to a log
// as the sweeps make them and replayed later, a group of rows at a time
// through the whole log: every element still receives the same rotations
// in the same order, so its bits are unchanged, but the group stays in
// the first-level cache for a batch of sweeps, where U and V otherwise
// stream through the caches once per sweep. Within a chain of rotations
// of neighbouring columns (a sweep) the column just rotated stays in
// registers for the next rotation.
//
// The log is a run of records, each a header of doubles (exact small
// integers) followed by its rotations:
//   kSweep,  j0, c, then c times (cs, sn of V, cs, sn of A): rotations of
//            columns (j0+s, j0+s+1) for s = 0 .. c-1, of both matrices;
//   kCancel, p, i0, c, then c times (cs, sn): rotations of columns
//            (p, i0+s) of A;
//   kNegate, k: column k of V negated.
constexpr double kSweep = 0.0;
constexpr double kCancel = 1.0;
constexpr double kNegate = 2.0;

// Rows replayed together: copied side by side into a group buffer of
// kGroupRows*n doubles, because the columns of U and V lie m or n
// doubles apart, and for a multiple of a large power of two they would
// all fall into a few sets of the caches.
constexpr idx kGroupRows = 16;
// The smallest log worth keeping, in doubles beyond the group buffer.
constexpr idx kLogLeast = 64;
// svdcmp2_scratch keeps a log once U and V together hold kLogFrom doubles.
// Measured: below 3 * 2^14 doubles (384 KiB) they stay in the second-level
// cache, and the rotations applied at once, overlapped with the sweep's
// chain, are faster. (With the caches shared with other busy work the log
// wins from half of that: 128x128 0.75-0.80x; on an idle machine it does
// not, 1.03-1.06x.)
constexpr long long kLogFrom = 3 * (1 << 14);

struct RotationLog {
  double *group;  // kGroupRows * n doubles
  double *buf;
  idx capacity;
  idx used;
  idx open;  // index of the header of the record being filled
};

// Replays the log on kGroupRows rows side by side in `g` (column j at
// g + j*kGroupRows), of V (is_v) or of A.
LUM_INLINE void replay_group(double *g, const double *log, idx used, bool is_v) {
  constexpr int L = kGroupRows / 4;
  idx at = 0;
  while (at < used) {
    const double kind = log[at];
    if (kind == kSweep) {
      const idx j0 = static_cast<idx>(log[at + 1]);
      const idx c = static_cast<idx>(log[at + 2]);
      const double *q = log + at + 3 + (is_v ? 0 : 2);
      v4d u[L];
      LUM_UNROLL
      for (int t = 0; t < L; ++t) u[t] = load4(g + j0 * kGroupRows + 4 * t);
      for (idx s = 0; s < c; ++s) {
        const v4d cs = LUM_SPLAT(q[4 * s]);
        const v4d sn = LUM_SPLAT(q[4 * s + 1]);
        double *const col = g + (j0 + s) * kGroupRows;
        LUM_UNROLL
        for (int t = 0; t < L; ++t) {
          const v4d v = load4(col + kGroupRows + 4 * t);
          store4(col + 4 * t, u[t] * cs + v * sn);
          u[t] = v * cs - u[t] * sn;
        }
      }
      LUM_UNROLL
      for (int t = 0; t < L; ++t) store4(g + (j0 + c) * kGroupRows + 4 * t, u[t]);
      at += 3 + 4 * c;
    } else if (kind == kCancel) {
      const idx p = static_cast<idx>(log[at + 1]);
      const idx i0 = static_cast<idx>(log[at + 2]);
      const idx c = static_cast<idx>(log[at + 3]);
      if (!is_v) {
        const double *q = log + at + 4;
        v4d u[L];
        LUM_UNROLL
        for (int t = 0; t < L; ++t) u[t] = load4(g + p * kGroupRows + 4 * t);
        for (idx s = 0; s < c; ++s) {
          const v4d cs = LUM_SPLAT(q[2 * s]);
          const v4d sn = LUM_SPLAT(q[2 * s + 1]);
          double *const col = g + (i0 + s) * kGroupRows;
          LUM_UNROLL
          for (int t = 0; t < L; ++t) {
            const v4d v = load4(col + 4 * t);
            store4(col + 4 * t, v * cs - u[t] * sn);
            u[t] = u[t] * cs + v * sn;
          }
        }
        LUM_UNROLL
        for (int t = 0; t < L; ++t) store4(g + p * kGroupRows + 4 * t, u[t]);
      }
      at += 4 + 2 * c;
    } else {
      if (is_v) {
        double *const col = g + static_cast<idx>(log[at + 1]) * kGroupRows;
        LUM_UNROLL
        for (int t = 0; t < L; ++t) store4(col + 4 * t, -load4(col + 4 * t));
      }
      at += 2;
    }
  }
}

// Replays the log on every row of M (r rows, c columns); a last group of
// fewer rows is padded with zeros, which are computed on and dropped.
LUM_INLINE void replay_matrix(double *M, idx r, idx c, const RotationLog &log,
                              bool is_v) {
  double *const g = log.group;
  for (idx t0 = 0; t0 < r; t0 += kGroupRows) {
    const idx rows = r - t0 < kGroupRows ? r - t0 : kGroupRows;
    for (idx j = 0; j < c; ++j) {
      idx q = 0;
      for (; q < rows; ++q) g[q + j * kGroupRows] = M[t0 + q + j * r];
      for (; q < kGroupRows; ++q) g[q + j * kGroupRows] = 0.0;
    }
    replay_group(g, log.buf, log.used, is_v);
    for (idx j = 0; j < c; ++j)
      for (idx q = 0; q < rows; ++q) M[t0 + q + j * r] = g[q + j * kGroupRows];
  }
}

// Applies the log to V and A and empties it.
LUM_INLINE void replay(RotationLog &log, double *A, idx m, double *V, idx n) {
  if (log.used == 0) return;
  replay_matrix(V, n, n, log, true);
  replay_matrix(A, m, n, log, false);
  log.used = 0;
}

// Recording. A record that does not fit is cut: the log is replayed and
// the record goes on as a new one from where it was.
LUM_INLINE void make_room(RotationLog &log, idx need, double *A, idx m,
                          double *V, idx n) {
  if (log.used + need > log.capacity) replay(log, A, m, V, n);
}
LUM_INLINE void open_sweep(RotationLog &log, idx j0) {
  double *const h = log.buf + log.used;
  h[0] = kSweep;
  h[1] = static_cast<double>(j0);
  h[2] = 0.0;
  log.open = log.used;
  log.used += 3;
}
LUM_INLINE void log_sweep_step(RotationLog &log, idx j, double cs_v, double sn_v,
                               double cs_a, double sn_a, double *A, idx m,
                               double *V, idx n) {
  if (log.used + 4 > log.capacity) {
    replay(log, A, m, V, n);
    open_sweep(log, j);
  }
  double *const q = log.buf + log.used;
  q[0] = cs_v;
  q[1] = sn_v;
  q[2] = cs_a;
  q[3] = sn_a;
  log.used += 4;
  log.buf[log.open + 2] += 1.0;
}
LUM_INLINE void open_cancel(RotationLog &log, idx p, idx i0) {
  double *const h = log.buf + log.used;
  h[0] = kCancel;
  h[1] = static_cast<double>(p);
  h[2] = static_cast<double>(i0);
  h[3] = 0.0;
  log.open = log.used;
  log.used += 4;
}
LUM_INLINE void log_cancel_step(RotationLog &log, idx p, idx i, double cs,
                                double sn, double *A, idx m, double *V, idx n) {
  if (log.used + 2 > log.capacity) {
    replay(log, A, m, V, n);
    open_cancel(log, p, i);
  }
  log.buf[log.used] = cs;
  log.buf[log.used + 1] = sn;
  log.used += 2;
  log.buf[log.open + 3] += 1.0;
}
LUM_INLINE void log_negate(RotationLog &log, idx k, double *A, idx m, double *V,
                           idx n) {
  make_room(log, 2, A, m, V, n);
  log.buf[log.used] = kNegate;
  log.buf[log.used + 1] = static_cast<double>(k);
  log.used += 2;
}

// Phase 4: diagonalisation of the bidiagonal form by implicitly shifted QR
// sweeps, converging the singular values from the last to the first.
// Logged false: every rotation is applied at once and `log` is unused;
// true: every rotation goes to the log. Aligned: the rotations applied at
// once start their vectors on a 32-byte boundary in the columns that
// align_rotations picks. Separate instantiations, so that the sweep
// without a log, or without alignment, carries no trace of it.
template <bool Logged, bool Aligned = false>
LUM_INLINE int diagonalize_steps(double *a, idx m, idx n, double bidiag_norm,
                                 int *sweeps, RotationLog *log) {
  int sweep_count = 0;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  double *const w = ws.w;
  double *const V = ws.V;
  double *const e = ws.e;
  [[maybe_unused]] const bool align_v = Aligned && align_rotations(n, m, n);
  [[maybe_unused]] const bool align_a = Aligned && align_rotations(m, m, n);

  for (idx k = n - 1; k >= 0; --k) {
    for (int iter = 1; iter <= kMaxIterations; ++iter) {
      // Split search: the unreduced block that ends at k starts at l.
      // e[0] is 0, so the search stops at l = 0 at the latest; the l == 0
      // guard only keeps w[-1] out of reach should it not be.
      idx l = k;
      bool cancel = false;
      for (; l >= 0; --l) {
        if (is_negligible(e[l], bidiag_norm) || l == 0) break;
        if (is_negligible(w[l - 1], bidiag_norm)) {
          cancel = true;
          break;
        }
      }

      // Cancellation: w[l-1] is negligible, so rotate e[l..k] away
      // against rows of the diagonal.
      if (cancel) {
        const idx p = l - 1;
        double cs = 0.0;
        double sn = 1.0;
        if constexpr (Logged) {
          make_room(*log, 6, A, m, V, n);
          open_cancel(*log, p, l);
        }
        for (idx i = l; i <= k; ++i) {
          const double f = sn * e[i];
          e[i] = cs * e[i];
          if (is_negligible(f, bidiag_norm)) break;
          const double g = w[i];
          double h = hypot_impl(f, g);
          w[i] = h;
          if (std::isinf(1.0 / h)) {
            // h below 2^-1024, its reciprocal overflows: the same rotation
            // from f and g at 2^1000, where they are normal.
            const double fs = f * 0x1p1000;
            const double gs = g * 0x1p1000;
            h = 1.0 / hypot_impl(fs, gs);
            cs = gs * h;
            sn = -(fs * h);
          } else {
            h = 1.0 / h;
            cs = g * h;
            sn = -(f * h);
          }
          if constexpr (Logged)
            log_cancel_step(*log, p, i, cs, sn, A, m, V, n);
          else
            rotate_columns(A, m, p, i, cs, sn);
        }
      }

      // Convergence: make the singular value non-negative. In the last
      // iteration, a superdiagonal element that stalled just above the
      // threshold is dropped and the value counts as converged.
      double z = w[k];
      const bool stalled = iter == kMaxIterations && l != k &&
                           is_negligible_at_limit(e[k], bidiag_norm);
      if (stalled) e[k] = 0.0;
      if (l == k || stalled) {
        if (is_negative(z)) {
          w[k] = -z;
          if constexpr (Logged)
            log_negate(*log, k, A, m, V, n);
          else
            for (idx t = 0; t < n; ++t) V[t + k * n] = -V[t + k * n];
        }
        break;
      }

      if (iter == kMaxIterations) {
        if constexpr (Logged) replay(*log, A, m, V, n);
        lum_svd::detail::print_no_convergence();
        if (sweeps) *sweeps = sweep_count;
        return 0;
      }

      // Shift from the trailing 2x2 block of the unreduced part.
      double x = w[l];
      const idx p = k - 1;
      double y = w[p];
      double g = e[p];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * (y * h));
      g = hypot_impl(f, 1.0);
      f = ((x - z) * (x + z) + h * (y / (f + transfer_sign(g, f)) - h)) / x;

      // QR sweep over the block l..k.
      double cs = 1.0;
      double sn = 1.0;
      if constexpr (Logged) {
        make_room(*log, 7, A, m, V, n);
        open_sweep(*log, l);
      }
      for (idx j = l; j < k; ++j) {
        const idx i = j + 1;
        g = e[i];
        y = w[i];
        h = sn * g;
        g = cs * g;

        z = hypot_impl(f, h);
        e[j] = z;
        cs = f / z;
        sn = h / z;

        // Each right side uses the values from before these four lines:
        // f reads the old g, and h reads y before y changes.
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y = y * cs;

        [[maybe_unused]] const double cs_v = cs;
        [[maybe_unused]] const double sn_v = sn;
        if constexpr (!Logged) rotate_columns(V, n, j, i, cs, sn, align_v);

        z = hypot_impl(f, h);
        w[j] = z;
        if (!is_zero(z)) {
          if (std::isinf(1.0 / z)) {
            // z below 2^-1024, its reciprocal overflows (the sine of an
            // earlier rotation underflowed): the same rotation from f and
            // h at 2^1000, where they are normal.
            const double fs = f * 0x1p1000;
            const double hs = h * 0x1p1000;
            z = 1.0 / hypot_impl(fs, hs);
            cs = fs * z;
            sn = hs * z;
          } else {
            z = 1.0 / z;
            cs = f * z;
            sn = h * z;
          }
        }

        f = cs * g + sn * y;
        x = cs * y - sn * g;

        if constexpr (Logged)
          log_sweep_step(*log, j, cs_v, sn_v, cs, sn, A, m, V, n);
        else
          rotate_columns(A, m, j, i, cs, sn, align_a);
      }
      ++sweep_count;
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  if constexpr (Logged) replay(*log, A, m, V, n);
  if (sweeps) *sweeps = sweep_count;
  return 1;
}

// The log over `scratch`, or null when it is too small to be worth one.
LUM_INLINE RotationLog *make_log(RotationLog &log, idx n, double *scratch,
                                 idx count) {
  if (scratch == nullptr || count < kGroupRows * n + kLogLeast) return nullptr;
  // The group buffer from a 32-byte boundary where the scratch has room,
  // so that no vector access of the replay straddles two cache lines.
  const idx skip = rows_to_alignment(scratch);
  if (count >= skip + kGroupRows * n + kLogLeast) {
    scratch += skip;
    count -= skip;
  }
  log = RotationLog{scratch, scratch + kGroupRows * n, count - kGroupRows * n, 0, 0};
  return &log;
}

// The call around phase 4: the rescaling and phases 1 to 3 before it, the
// scaling back after it.
struct Prepared {
  double bidiag_norm;
  int exponent;
};

template <class Set>
LUM_INLINE Prepared svdcmp2_front(double *a, idx m, idx n, BidiagonalizeStepsFn fused,
                                  PhaseFn left_paired) {
  const Segments ws = segments(a, m, n);

  // Inputs whose magnitude the shift cannot square are factored at a
  // power-of-two scale, which U and V do not see; w and e are scaled back.
  const int k = scaling_exponent(ws.A, m * n);
  if (k != 0) scale_by_power_of_two(ws.A, m * n, k);

  const double bidiag_norm = bidiagonalize_impl<Set>(a, m, n, fused);
  accumulate_right_impl<Set>(a, m, n);
  accumulate_left_impl<Set>(a, m, n, left_paired);
  return Prepared{bidiag_norm, k};
}

LUM_INLINE void svdcmp2_back(double *a, idx m, idx n, int k) {
  if (k != 0) {
    const Segments ws = segments(a, m, n);
    scale_by_power_of_two(ws.w, n, -k);
    scale_by_power_of_two(ws.e, n, -k);
  }
}

#include "svd/small.h"

// Phase 4 as svdcmp2 and the phase entry choose it: with the log when the scratch holds
// one, with aligned rotations where align_rotations picks them, and
// otherwise at once, inlined into the caller (a call of its own costs
// small matrices 4 %). Logged and Aligned are the variant's own
// functions for the first two.
template <auto Logged, auto Aligned>
LUM_INLINE int diagonalize_chosen(double *a, idx m, idx n, double norm, int *sweeps,
                                  double *scratch, idx count) {
  RotationLog log;
  if (RotationLog *lp = make_log(log, n, scratch, count))
    return Logged(a, m, n, norm, sweeps, lp);
  if (align_rotations(m, m, n)) return Aligned(a, m, n, norm, sweeps);
  return diagonalize_steps<false>(a, m, n, norm, sweeps, nullptr);
}

// One definition of each entry per instruction set, with the choices of
// its traits (lum_isa.h). Phase 4 with its log is a function of its own,
// so that the sweep without it is compiled as if the log did not exist
// (inlined beside it, it was measured 5 % slower at 16 to 64 columns); so
// is phase 4 with aligned rotations.
#define LUM_CORE_VARIANT(SUFFIX, ATTR)                                        \
  using set_##SUFFIX = lum_isa::traits<lum_isa::SUFFIX>;                      \
  ATTR LUM_NOINLINE double bidiagonalize_fused_##SUFFIX(double *a, idx m,     \
                                                        idx n) {              \
    return bidiagonalize_steps<set_##SUFFIX, true>(a, m, n);                \
  }                                                                           \
  ATTR LUM_NOINLINE void accumulate_left_paired_##SUFFIX(double *a, idx m,    \
                                                         idx n) {             \
    accumulate_left_steps<set_##SUFFIX, true>(a, m, n);                     \
  }                                                                           \
  ATTR double bidiagonalize_##SUFFIX(double *a, idx m, idx n) {               \
    return bidiagonalize_impl<set_##SUFFIX>(a, m, n,                        \
                                              bidiagonalize_fused_##SUFFIX);  \
  }                                                                           \
  ATTR void accumulate_right_##SUFFIX(double *a, idx m, idx n) {              \
    accumulate_right_impl<set_##SUFFIX>(a, m, n);                           \
  }                                                                           \
  ATTR void accumulate_left_##SUFFIX(double *a, idx m, idx n) {               \
    accumulate_left_impl<set_##SUFFIX>(                                       \
        a, m, n, accumulate_left_paired_##SUFFIX);                            \
  }                                                                           \
  ATTR LUM_NOINLINE int diagonalize_logged_##SUFFIX(                          \
      double *a, idx m, idx n, double norm, int *sweeps, RotationLog *log) {  \
    return diagonalize_steps<true>(a, m, n, norm, sweeps, log);               \
  }                                                                           \
  ATTR LUM_NOINLINE int diagonalize_aligned_##SUFFIX(                         \
      double *a, idx m, idx n, double norm, int *sweeps) {                    \
    return diagonalize_steps<false, true>(a, m, n, norm, sweeps, nullptr);    \
  }                                                                           \
  ATTR int diagonalize_##SUFFIX(double *a, idx m, idx n, double norm,         \
                                int *sweeps, double *scratch, idx count) {    \
    return diagonalize_chosen<diagonalize_logged_##SUFFIX,                    \
                              diagonalize_aligned_##SUFFIX>(                  \
        a, m, n, norm, sweeps, scratch, count);                               \
  }                                                                           \
  /* a function of its own: inlined, it made the other shapes 3-5 % slower */ \
  ATTR LUM_NOINLINE bool svdcmp2_small_##SUFFIX(double *a, idx m, idx n) {    \
    return svdcmp2_small<set_##SUFFIX>(                                       \
        a, m, n, bidiagonalize_fused_##SUFFIX, accumulate_left_paired_##SUFFIX); \
  }                                                                           \
  ATTR void svdcmp2_##SUFFIX(double *a, idx m, idx n, double *scratch,        \
                             idx count) {                                     \
    RotationLog log;                                                          \
    RotationLog *const lp = make_log(log, n, scratch, count);                 \
    if (lp == nullptr && has_fixed_path<set_##SUFFIX>(m, n) &&                \
        svdcmp2_small_##SUFFIX(a, m, n))                                      \
      return;                                                                 \
    const Prepared p = svdcmp2_front<set_##SUFFIX>(                           \
        a, m, n, bidiagonalize_fused_##SUFFIX, accumulate_left_paired_##SUFFIX); \
    /* diagonalize_chosen written out: through it, GCC allocated this      \
     * function's registers otherwise (measured: 0.3 % more instructions   \
     * at 8x8 on the AVX2 path). */                                         \
    if (lp != nullptr)                                                        \
      diagonalize_logged_##SUFFIX(a, m, n, p.bidiag_norm, nullptr, lp);       \
    else if (align_rotations(m, m, n))                                        \
      diagonalize_aligned_##SUFFIX(a, m, n, p.bidiag_norm, nullptr);          \
    else                                                                      \
      diagonalize_steps<false>(a, m, n, p.bidiag_norm, nullptr, nullptr);     \
    svdcmp2_back(a, m, n, p.exponent);                                        \
  }

LUM_FOR_EACH_ISA(LUM_CORE_VARIANT)


using FactorFn = void (*)(double *, idx, idx, double *, idx);
using BidiagonalizeFn = double (*)(double *, idx, idx);
using AccumulateFn = void (*)(double *, idx, idx);
using DiagonalizeFn = int (*)(double *, idx, idx, double, int *, double *, idx);

const FactorFn kSvdcmp2[] = LUM_ISA_TABLE(svdcmp2_);
const BidiagonalizeFn kBidiagonalize[] = LUM_ISA_TABLE(bidiagonalize_);
const AccumulateFn kAccumulateRight[] = LUM_ISA_TABLE(accumulate_right_);
const AccumulateFn kAccumulateLeft[] = LUM_ISA_TABLE(accumulate_left_);
const DiagonalizeFn kDiagonalize[] = LUM_ISA_TABLE(diagonalize_);

// The instruction set to run: the widest this processor has, unless the
// caller asked for one; one this build lacks runs the baseline.
lum_isa::Isa resolve_variant(int variant) {
  if (variant == SVD_VARIANT_AUTO) return lum_isa::best();
  if (variant >= 0 && variant < lum_isa::isa_count) return static_cast<lum_isa::Isa>(variant);
  return lum_isa::base;
}

template <class F>
F pick(const F (&table)[lum_isa::isa_count], int variant) {
  return lum_isa::kernel(table, resolve_variant(variant));
}

}  // namespace

int svd_variant_supported(int variant) {
  if (variant < 0 || variant >= lum_isa::isa_count) return 0;
  return lum_isa::runs(static_cast<lum_isa::Isa>(variant)) ? 1 : 0;
}

double safe_hypot(double a, double b) { return hypot_impl(a, b); }

void svdcmp2_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kSvdcmp2, variant)(a, m, n, nullptr, 0);
}

void svdcmp2_scratch_variant(double *a, int m, int n, double *scratch,
                             int count, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kSvdcmp2, variant)(a, m, n, scratch, count);
}

double svd_bidiagonalize_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return 0.0;
  return pick(kBidiagonalize, variant)(a, m, n);
}

void svd_accumulate_right_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kAccumulateRight, variant)(a, m, n);
}

void svd_accumulate_left_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kAccumulateLeft, variant)(a, m, n);
}

int svd_diagonalize_variant(double *a, int m, int n, double bidiag_norm,
                            int *sweeps, int variant) {
  if (!valid_shape(m, n)) {
    if (sweeps) *sweeps = 0;
    return 1;
  }
  return pick(kDiagonalize, variant)(a, m, n, bidiag_norm, sweeps, nullptr, 0);
}

int svd_diagonalize_scratch_variant(double *a, int m, int n, double bidiag_norm,
                                    int *sweeps, double *scratch, int count,
                                    int variant) {
  if (!valid_shape(m, n)) {
    if (sweeps) *sweeps = 0;
    return 1;
  }
  return pick(kDiagonalize, variant)(a, m, n, bidiag_norm, sweeps, scratch, count);
}

void svdcmp2(double *a, int m, int n) {
  svdcmp2_variant(a, m, n, SVD_VARIANT_AUTO);
}
void svdcmp2_scratch(double *a, int m, int n, double *scratch, int count) {
  if (static_cast<long long>(m + n) * n < kLogFrom) scratch = nullptr;
  svdcmp2_scratch_variant(a, m, n, scratch, count, SVD_VARIANT_AUTO);
}
double svd_bidiagonalize(double *a, int m, int n) {
  return svd_bidiagonalize_variant(a, m, n, SVD_VARIANT_AUTO);
}
void svd_accumulate_right(double *a, int m, int n) {
  svd_accumulate_right_variant(a, m, n, SVD_VARIANT_AUTO);
}
void svd_accumulate_left(double *a, int m, int n) {
  svd_accumulate_left_variant(a, m, n, SVD_VARIANT_AUTO);
}
int svd_diagonalize(double *a, int m, int n, double bidiag_norm, int *sweeps) {
  return svd_diagonalize_variant(a, m, n, bidiag_norm, sweeps, SVD_VARIANT_AUTO);
}
