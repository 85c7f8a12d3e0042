/* Phase 1: Householder reduction of A to upper bidiagonal form.
 *
 * Leaves w and e with the bidiagonal form, the reflections' vectors in A,
 * and returns the norm of the form that phase 4's tests use. A reflection
 * whose scale is zero, NaN or subnormal is skipped. Free: fusing a step's
 * row part with the next step's column part, chunking the rows, grouping
 * columns, and the thresholds that choose them, which are the set's
 * tuning row (lum_tuning.h; Set is lum::tuning of the variant).
 * Not free: any element's operations or their order.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_BIDIAGONALIZE_H
#define LUM_SVD_DETAIL_BIDIAGONALIZE_H

#include "lum_isa.h"
#include "lum_vectors.h"
#include "svd/detail/columns.h"
#include "svd/detail/scaling.h"
#include "svd/detail/sweep.h"

namespace lum::detail {
namespace {

// The reflection of the count values at x (contiguous) with their scale:
// each divided by the scale (in vectors: the divisions are independent),
// their sum of squares in order, g from its square root with the sign
// opposite to x[0]'s, h = f*g - s, and x[0] becomes f - g.
struct Reflector {
  double g, h;
};
template <class Set>
LUM_INLINE Reflector reflector(double *x, idx count, double scale) {
  divide<Set>(x, x, scale, count);
  double s = 0.0;
  for (idx k = 0; k < count; ++k) s = s + x[k] * x[k];
  const double f = x[0];
  const double g = is_negative(f) ? lum::sqrt(s) : -lum::sqrt(s);
  const double h = f * g - s;
  x[0] = f - g;
  return Reflector{g, h};
}

// Phase 1's column part of step i (column col = A + i*m) when its scale
// is not zero: the column normalised, the reflection applied to the
// columns beyond it by Step (ReflectColumns, or the same after a pending
// row update), the column scaled back. Returns g.
template <template <int, class> class Step, class Set, class... Args>
LUM_INLINE double reflect_column(double *A, idx m, idx n, idx i, double scale,
                                 Args... args) {
  double *const col = A + i * m;
  const Reflector r = reflector<Set>(col + i, m - i, scale);
  // Column j's dot product reads only column j and column i, and its
  // update writes only column j: eight (then four) columns at a time.
  column_groups<Step, Set>(i + 1, n, A, m, i, static_cast<const double *>(col + i),
                             m - i, r.h, args...);
  for (idx k = i; k < m; ++k) col[k] = scale * col[k];
  return r.g;
}

// reflect_column after a pending row update, for the fused steps: the
// columns beyond i receive the row update of step i-1 (rows i..,
// A(r, j) + sp[r-i] * e[j]) and the column reflection of step i through a
// column sweep of two steps (svd/detail/sweep.h) on sets with lane_dots,
// through RowThenReflect otherwise. Returns g.
template <class Set>
LUM_INLINE double reflect_column_after_row(double *A, idx m, idx n, idx i, double scale,
                                           const double *sp, const double *e);

// The column step of ReflectColumns with no pending work.
template <int W, class Set>
struct ReflectOnly {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             idx len, double h) {
    ReflectColumns<W, Set>::run(j, A, m, i, col, len, h);
  }
};

// The row update of step i-1 still pending on W columns from j (rows i..,
// A(r, j) + sp[r-i] * e[j], as the row part writes it), then the column
// reflection of step i on them: both in one pass while the columns are in
// the first-level cache, each element receiving them in that order.
template <int W, class Set>
struct RowThenReflect {
  static LUM_INLINE void run(idx j, double *A, idx m, idx i, const double *col,
                             idx len, double h, const double *sp, const double *e) {
    LUM_UNROLL
    for (int q = 0; q < W; ++q) add_products<Set>(A + (j + q) * m + i, sp, e[j + q], len);
    ReflectColumns<W, Set>::run(j, A, m, i, col, len, h);
  }
};

template <class Set>
LUM_INLINE double reflect_column_after_row(double *A, idx m, idx n, idx i, double scale,
                                           const double *sp, const double *e) {
  if constexpr (!Set::lane_dots) {
    return reflect_column<RowThenReflect, Set>(A, m, n, i, scale, sp, e);
  } else {
    double *const col = A + i * m;
    const Reflector r = reflector<Set>(col + i, m - i, scale);
    // Step 0: the row update, then the dot product with the column, whose
    // factor s / h the column update of step 1 takes.
    const SweepStep steps[2] = {SweepStep{sp, i, col + i, i, r.h, 1.0, false},
                                SweepStep{col + i, i, nullptr, i, 1.0, 1.0, false}};
    sweep_columns<Set, 2, false, true>(A, m, i + 1, n, i, m, steps, e);
    for (idx k = i; k < m; ++k) col[k] = scale * col[k];
    return r.g;
  }
}

// The sums of the rows of the first `count` of R vectors of V from row
// v0, into s: each row's sum from 0.0 over the columns k of l..n-1 of
// A(r, k) times ri[k * rs], k ascending.
template <class V, int R>
LUM_INLINE void row_vector_sums(const double *A, idx m, idx n, idx l, idx v0, idx count,
                                const double *ri, idx rs, V (&s)[R]) {
  constexpr int L = lanes_of<V>;
  LUM_UNROLL
  for (int v = 0; v < R; ++v) s[v] = LUM_SPLAT(V, 0.0);
  for (idx k = l; k < n; ++k) {
    const V b = LUM_SPLAT(V, ri[k * rs]);
    LUM_UNROLL
    for (int v = 0; v < R; ++v)
      if (v < count) s[v] = s[v] + load<V>(A + v0 + L * v + k * m) * b;
  }
}

// The row part's sums for rows l..m-1 (sp[r - l] for row r): each row's
// sum from 0.0 over the columns k of l..n-1 of A(r, k) times row i (ri,
// stride rs), k ascending. On sets with lane_dots, rows go in vectors with
// their sums in registers, row_sum_vectors of them at a time across all
// the columns, the vectors from a vector boundary of the columns (when every
// column has the same offset from one), with a vector from row l before
// it and one ending at row m-1 after the last: rows that two vectors
// cover get the same sum from both. Otherwise column by column into sp.
template <class Set>
LUM_INLINE void row_sums(const double *A, idx m, idx n, idx l, const double *ri, idx rs,
                         double *sp) {
  const idx rows = m - l;
  constexpr int L = Set::lanes;
  if constexpr (Set::lane_dots) {
    if (rows >= L) {
      using V = vec<L>;
      constexpr int R = Set::row_sum_vectors;
      idx first = l;
      if (m % L == 0) {
        const idx lead = rows_to_alignment<sizeof(V)>(A + l);
        if (lead > 0 && lead < rows - L) first = l + lead;
      }
      // The vectors' first rows: row l, then from `first` on, then m - L.
      const auto block = [&](idx v0, idx count) LUM_INLINE_LAMBDA {
        V s[R];
        row_vector_sums<V, R>(A, m, n, l, v0, count, ri, rs, s);
        LUM_UNROLL
        for (int v = 0; v < R; ++v)
          if (v < count) store(sp + (v0 - l) + L * v, s[v]);
      };
      if (first != l) block(l, 1);
      idx r = first;
      for (; r + R * L <= m; r += R * L) block(r, R);
      const idx left = (m - r) / L;
      if (left > 0) {
        block(r, left);
        r += left * L;
      }
      if (r < m) block(m - L, 1);
      return;
    }
  }
  for (idx t = 0; t < rows; ++t) sp[t] = 0.0;
  for (idx k = l; k < n; ++k) add_products<Set>(sp, A + l + k * m, ri[k * rs], rows);
}

// Phase 1's row part of step l-1 for rows l..m-1 with the sums in
// registers: each row's sum over the columns k of l..n-1 of A(j, k) times
// row i (ri, stride rs), then its update A(j, k) + sum * e[k]. R vectors
// of V at a time, then one vector, then narrower vectors and one row at a
// time.
template <class V, int R>
LUM_INLINE idx row_block(double *A, idx m, idx n, idx l, idx j, const double *ri, idx rs,
                         const double *e) {
  constexpr int L = lanes_of<V>;
  for (; j + R * L <= m; j += R * L) {
    V sv[R];
    row_vector_sums<V, R>(A, m, n, l, j, R, ri, rs, sv);
    for (idx k = l; k < n; ++k) {
      const V ek = LUM_SPLAT(V, e[k]);
      LUM_UNROLL
      for (int v = 0; v < R; ++v) {
        double *const p = A + j + L * v + k * m;
        store(p, load<V>(p) + sv[v] * ek);
      }
    }
  }
  return j;
}
template <class Set>
LUM_INLINE void row_part_in_registers(double *A, idx m, idx n, idx l, const double *ri, idx rs,
                                      const double *e) {
  if constexpr (Set::chain_only) m = l + 1;  // the row the next step reads first
  using V = vec<Set::lanes>;
  idx j = row_block<V, Set::row_vectors>(A, m, n, l, l, ri, rs, e);
  j = row_block<V, 1>(A, m, n, l, j, ri, rs, e);
  if constexpr (Set::lanes > 4) j = row_block<vec<4>, 1>(A, m, n, l, j, ri, rs, e);
  for (; j < m; ++j) {
    double sp = 0.0;
    for (idx k = l; k < n; ++k) sp = sp + A[j + k * m] * ri[k * rs];
    for (idx k = l; k < n; ++k) A[j + k * m] = A[j + k * m] + sp * e[k];
  }
}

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
      if (!is_zero_scale(scale)) g = reflect_column<ReflectOnly, Set>(A, m, n, i, scale);
      w[i] = scale * g;
    }
    column_done = false;

    g = 0.0;
    scale = 0.0;

    // Row part: reflect columns l..n-1 of row i onto the superdiagonal.
    // With the fused steps (the large matrices), row i goes side by side
    // into V's segment, which phase 2 fills later: its divisions run in
    // vectors and the row's sums read it in order; A takes it back scaled.
    // Otherwise it is reflected where it lies.
    if (i < n - 1) {
      double *const rb = Fused ? ws.V : nullptr;
      if constexpr (Fused) {
        for (idx k = l; k < n; ++k) {
          rb[k] = A[i + k * m];
          scale = scale + std::fabs(rb[k]);
        }
      } else {
        for (idx k = l; k < n; ++k) scale = scale + std::fabs(A[i + k * m]);
      }
      if (!is_zero_scale(scale)) {
        double h;
        if constexpr (Fused) {
          const Reflector r = reflector<Set>(rb + l, n - l, scale);
          g = r.g;
          h = r.h;
          divide<Set>(e + l, rb + l, h, n - l);
        } else {
          double s = 0.0;
          for (idx k = l; k < n; ++k) {
            A[i + k * m] = A[i + k * m] / scale;
            s = s + A[i + k * m] * A[i + k * m];
          }
          const double f = A[i + l * m];
          g = is_negative(f) ? lum::sqrt(s) : -lum::sqrt(s);
          h = f * g - s;
          A[i + l * m] = f - g;
          // e[l..n-1] holds the reflection vector divided by h until step
          // i+1 overwrites e[l] with its superdiagonal value.
          for (idx k = l; k < n; ++k) e[k] = A[i + k * m] / h;
        }
        // Row j's dot product reads only row j and row i, and its update
        // writes only row j, so rows can be done together, each summing
        // over k in increasing order from 0.0. Mostly the sums of sixteen
        // rows stay in registers while k runs across the columns; for
        // large matrices, whose columns lie far apart, the rows go in
        // chunks whose sums sit in a local array and take one column of A
        // at a time, so that both passes walk down the columns.
        const double *const ri = Fused ? rb : A + i;  // row i
        const idx rs = Fused ? 1 : m;                 // its stride
        const auto scale_back = [&]() LUM_INLINE_LAMBDA {
          if constexpr (Fused)
            for (idx k = l; k < n; ++k) A[i + k * m] = scale * rb[k];
          else
            for (idx k = l; k < n; ++k) A[i + k * m] = scale * A[i + k * m];
        };
        if (Fused && (m - l) * (n - l) >= kFusedFrom && m - l <= kFusedRows) {
          // The sums of every row, then the update of column l alone;
          // the other columns' updates wait for step i+1's column part.
          double sp[kFusedRows];
          const idx rows = m - l;
          row_sums<Set>(A, m, n, l, ri, rs, sp);
          add_products<Set>(A + l + l * m, sp, e[l], rows);
          scale_back();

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
            g = reflect_column_after_row<Set>(A, m, n, l, scale, static_cast<const double *>(sp),
                                              static_cast<const double *>(e));
          } else {
            for (idx k = l + 1; k < n; ++k) add_products<Set>(A + l + k * m, sp, e[k], rows);
          }
          w[l] = scale * g;
          column_done = true;
          continue;
        }
        if (m < kChunkedFrom || n - l < kChunkedColumns) {
          row_part_in_registers<Set>(A, m, n, l, ri, rs, e);
        } else {
          for (idx j0 = l; j0 < m; j0 += kRowChunk) {
            const idx rows = m - j0 < kRowChunk ? m - j0 : kRowChunk;
            double sp[kRowChunk];
            for (idx t = 0; t < rows; ++t) sp[t] = 0.0;
            for (idx k = l; k < n; ++k) add_products<Set>(sp, A + j0 + k * m, ri[k * rs], rows);
            for (idx k = l; k < n; ++k) add_products<Set>(A + j0 + k * m, sp, e[k], rows);
          }
        }
        scale_back();
      }
    }

    const double t = std::fabs(w[i]) + std::fabs(e[i]);
    if (!(bidiag_norm > t)) bidiag_norm = t;
  }
  return bidiag_norm;
}

// The loop with the fused steps only where a block can reach their size,
// and in a function of its own (the set's instance of BidiagonalizeFused):
// inlined beside the loop without them, both were compiled slower (the
// fused steps 15 % at 128x128).
struct BidiagonalizeFused {
  template <class Set>
  static LUM_INLINE double run(double *a, idx m, idx n) {
    return bidiagonalize_steps<Set, true>(a, m, n);
  }
};
template <class Set>
LUM_INLINE double bidiagonalize_impl(double *a, idx m, idx n) {
  if (m * n >= Set::fused_from) return run_for<BidiagonalizeFused, Set>(a, m, n);
  return bidiagonalize_steps<Set, false>(a, m, n);
}

}  // namespace
}  // namespace lum::detail

#endif
