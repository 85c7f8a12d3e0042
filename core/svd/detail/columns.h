/* The column steps of phases 1 to 3: independent dot products of
 * columns, eight, four or one at a time, and the updates they drive.
 *
 * Each sum starts from 0.0 and adds its products in increasing index
 * order, with the operands in the order written (XFirst: a NaN result
 * takes its payload from the first). Free: how many columns go together,
 * and whether their sums share vector lanes (the set's lane_dots, in
 * vectors of its dot_lanes), since
 * each lane is still one column's own chain. Not free: splitting a sum,
 * reordering it or forming fused multiply-adds.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_COLUMNS_H
#define LUM_SVD_DETAIL_COLUMNS_H

#include "lum_isa.h"
#include "lum_vectors.h"
#include "svd/detail/primitives.h"

namespace lum::detail {
namespace {

// W independent dot products of the columns c[0..W-1] with x (stride
// xs) over count elements; each sums from 0.0 in increasing index order,
// as s = s + c[q][k] * x[k*xs], or with XFirst s = s + x[k*xs] * c[q][k]
// (the operand a NaN result takes its payload from). The sums are
// separate chains, so the adds of one do not wait on those of another.
// With the set's lane_dots, W = 8 columns share vectors of its dot_lanes,
// one column per lane, fed two elements at a time by a transposition of
// the columns' pairs: each lane still adds its own column's products one
// by one in index order. Four columns stay scalar: one vector chain would
// be no faster than four scalar ones (measured).
template <class Set, int W, bool XFirst>
LUM_INLINE void strided_dots(const double *const c[W], const double *x, idx xs, idx count,
                             double out[W]) {
  if constexpr (W % 8 == 0 && Set::lane_dots) {
    constexpr int L = Set::dot_lanes;
    using V = vec<L>;
    constexpr int G = W / L;
    V s[G];
    LUM_UNROLL
    for (int g = 0; g < G; ++g) s[g] = LUM_SPLAT(V, 0.0);
    idx k = 0;
    for (; k + 2 <= count; k += 2) {
      const V x0 = LUM_SPLAT(V, x[k * xs]);
      const V x1 = LUM_SPLAT(V, x[(k + 1) * xs]);
      LUM_UNROLL
      for (int g = 0; g < G; ++g) {
        V lo, hi;
        transpose_pairs(c + L * g, k, lo, hi);
        s[g] = s[g] + (XFirst ? x0 * lo : lo * x0);
        s[g] = s[g] + (XFirst ? x1 * hi : hi * x1);
      }
    }
    if (k < count) {
      const V x0 = LUM_SPLAT(V, x[k * xs]);
      LUM_UNROLL
      for (int g = 0; g < G; ++g) {
        const V lo = lanes_from<V>(c + L * g, k);
        s[g] = s[g] + (XFirst ? x0 * lo : lo * x0);
      }
    }
    LUM_UNROLL
    for (int g = 0; g < G; ++g) {
      LUM_UNROLL
      for (int q = 0; q < L; ++q) out[L * g + q] = s[g][q];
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
template <class Set, int W>
LUM_INLINE void dots(const double *const c[W], const double *x, idx count, double out[W]) {
  if constexpr (W % 8 == 0 && Set::lane_dots) {
    strided_dots<Set, W, false>(c, x, 1, count, out);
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
// independent of each other; W = 1 is the plain scalar form. With the
// set's chain_only, only column j: the one the next step reads first.
template <template <int, class> class Step, class Set, class... Args>
LUM_INLINE void column_groups(idx j, idx n, Args... args) {
  if constexpr (Set::chain_only) {
    if (j < n) Step<1, Set>::run(j, args...);
    return;
  }
  for (; j + 8 <= n; j += 8) Step<8, Set>::run(j, args...);
  for (; j + 4 <= n; j += 4) Step<4, Set>::run(j, args...);
  for (; j < n; ++j) Step<1, Set>::run(j, args...);
}

// Phase 1's column step: W consecutive columns of A from j, rows i..m-1,
// reflected by column i (col = its rows from i, len of them): each
// column's dot product with col divided by h, then its update.
template <int W, class Set>
struct ReflectColumns {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             idx len, double h) {
    double *c[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) c[q] = A + (j + q) * m + i;
    double sp[W];
    dots<Set, W>(c, col, len, sp);
    LUM_UNROLL
    for (int q = 0; q < W; ++q) add_scaled<Set>(c[q], col, sp[q] / h, len);
  }
};

// Phase 2's step for W consecutive columns of V from j (leading dimension
// n, rows l..n-1, c_q their start), with x row i of A from column l
// (stride xs): s_q = sum over k of x[k*xs] * c_q[k], then c_q += s_q * vi.
template <int W, class Set>
struct RightColumns {
  static LUM_INLINE void run(idx j, const double *x, idx xs, double *V, idx l,
                             idx n, const double *vi) {
    double *const c = V + l + j * n;
    const idx len = n - l;
    const double *cq[W];
    LUM_UNROLL
    for (int q = 0; q < W; ++q) cq[q] = c + q * n;
    double s[W];
    strided_dots<Set, W, true>(cq, x, xs, len, s);
    LUM_UNROLL
    for (int q = 0; q < W; ++q) add_scaled<Set>(c + q * n, vi, s[q], len);
  }
};

// Phase 3's step for W consecutive columns of A from j, by the reflection
// in column i (col) with reciprocal g: each column's sum below row i with
// col, divided by col[i] and times g, then its update of rows i..m-1.
template <int W, class Set>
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
    dots<Set, W>(below, col + l, m - l, s);
    LUM_UNROLL
    for (int q = 0; q < W; ++q) {
      const double f = (s[q] / col[i]) * g;  // divide first, then multiply
      add_scaled<Set>(c[q], col + i, f, m - i);
    }
  }
};

// Phase 3's R consecutive reflections i, i-1, ..., i-R+1 (vectors cols[r],
// reciprocals gs[r] for step i-r) applied to the same W columns of A in one
// pass, while they are in the first-level cache: each column gets the
// operations of step i, then those of step i-1, and so on, in the order
// the steps one after the other give it.
template <int R>
struct LeftBlock {
  template <int W, class Set>
  struct Columns {
    static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *const *cols,
                               const double *gs) {
      LUM_UNROLL
      for (int r = 0; r < R; ++r) LeftColumns<W, Set>::run(j, A, m, i - r, cols[r], gs[r]);
    }
  };
};

// Step i of phase 3 takes the plain branch (w[i] neither zero nor below
// 2^-1024), which the blocks of steps need of each of theirs.
inline bool plain_left(double wi) { return !is_zero(wi) && !std::isinf(1.0 / wi); }

}  // namespace
}  // namespace lum::detail

#endif
