/* Phases 2 and 3: the products of the right reflections, built into V,
 * and of the left ones, built in place of their vectors in A, each from
 * the last reflection backwards.
 *
 * A reflection whose g or w[i] is below 2^-1024 takes a path of its own at
 * a scale of 2^1000, so that its products neither overflow nor pass
 * through subnormals; they are the same products. Free: copying a row of
 * A side by side, applying two reflections in one pass over the columns,
 * grouping columns, and the thresholds that choose them (the set's tuning
 * row, lum_tuning.h). Not free: any element's operations or their order.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_ACCUMULATE_H
#define LUM_SVD_DETAIL_ACCUMULATE_H

#include "lum_isa.h"
#include "svd/detail/columns.h"
#include "svd/detail/scaling.h"
#include "svd/detail/sweep.h"

namespace lum::detail {
namespace {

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

// Step i of phase 2 takes the plain branch (g = e[i+1] neither zero nor
// below 2^-1024), which the blocks of steps need of each of theirs.
inline bool plain_right(double g) { return !is_zero(g) && !std::isinf(1.0 / g); }

// Steps i down to i-R+1 of phase 2 together, each of them plain: the
// reflection vectors go into their columns of V first, and the rows that
// the steps' ends zero are zeroed first, for the columns beyond each (no
// step reads such a row before its zeroing, and none reads another step's
// column of V but for its vector); then every column beyond i receives
// the R steps in one sweep; then column i, finished by step i, receives
// steps i-1 and on, column i-1 likewise, and so on. Step t's sums run
// over rows t+1 on with row t of A, copied side by side, and its update
// takes rows t+2 on (row t+1 is zero).
template <class Set, int R>
LUM_INLINE void accumulate_right_block(const double *A, double *V, idx m, idx n, idx i,
                                       const double *e) {
  constexpr idx kRowCopy = Set::row_copy;
  double rows[R][kRowCopy];
  SweepStep steps[R + 1];
  LUM_UNROLL
  for (int r = 0; r < R; ++r) {
    const idx t = i - r, l = t + 1;
    const double g = e[l];
    for (idx j = l; j < n; ++j) V[j + t * n] = (A[t + j * m] / A[t + l * m]) / g;
    for (idx k = l; k < n; ++k) rows[r][k] = A[t + k * m];
  }
  LUM_UNROLL
  for (int r = 0; r < R; ++r) {
    const idx t = i - r;
    for (idx j = t + 1; j < n; ++j) V[t + j * n] = 0.0;
  }
  LUM_UNROLL
  for (int r = 0; r <= R; ++r) {
    const idx t = i - r;
    steps[r] = SweepStep{r > 0 ? V + (t + 2) + (t + 1) * n : nullptr, t + 2,
                         r < R ? rows[r] + (t + 1) : nullptr, t + 1, 1.0, 1.0, false};
  }
  sweep_columns<Set, R + 1, true, false>(V, n, i + 1, n, i + 1, n, steps, nullptr);
  LUM_UNROLL
  for (int r = 0; r < R; ++r) {
    const idx t = i - r;
    for (idx j = t + 1; j < n; ++j) V[j + t * n] = 0.0;
    V[t + t * n] = 1.0;
    // the later steps of the block on column t, one after the other
    for (int q = r + 1; q < R; ++q) {
      const idx tq = i - q, lq = tq + 1;
      RightColumns<1, Set>::run(t, rows[q] + lq, idx{1}, V, lq, n, V + lq + tq * n);
    }
  }
}

// Phase 2: product of the right reflections, built into V from the last
// one backwards. With Blocked, large blocks take the set's right_steps
// steps per pass.
template <class Set, bool Blocked>
LUM_INLINE void accumulate_right_steps(double *a, idx m, idx n) {
  constexpr idx kRowCopy = Set::row_copy;
  constexpr int R = Set::right_steps;
  const Segments ws = segments(a, m, n);
  const double *const A = ws.A;
  double *const V = ws.V;
  const double *const e = ws.e;

  for (idx i = n - 1; i >= 0; --i) {
    if constexpr (Blocked) {
      if (i >= R - 1 && i < n - 1 && (n - i) * (n - i) >= Set::paired_from &&
          n <= kRowCopy) {
        bool all = true;
        for (int r = 0; all && r < R; ++r) all = plain_right(e[i - r + 1]);
        if (all) {
          accumulate_right_block<Set, R>(A, V, m, n, i, e);
          i -= R - 1;
          continue;
        }
      }
    }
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
          column_groups<RightColumns, Set>(l, n, static_cast<const double *>(row), idx{1}, V, l, n, vi);
        } else {
          column_groups<RightColumns, Set>(l, n, A + i + l * m, m, V, l, n, vi);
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

// The loop with the blocks of steps only where a block can reach their
// size, in a function of its own (the set's instance of
// AccumulateRightBlocked), like phase 3's.
struct AccumulateRightBlocked {
  template <class Set>
  static LUM_INLINE void run(double *a, idx m, idx n) {
    accumulate_right_steps<Set, true>(a, m, n);
  }
};
template <class Set>
LUM_INLINE void accumulate_right_impl(double *a, idx m, idx n) {
  if constexpr (Set::lane_dots && Set::right_steps > 1) {
    if (n * n >= Set::paired_from) {
      run_for<AccumulateRightBlocked, Set>(a, m, n);
      return;
    }
  }
  accumulate_right_steps<Set, false>(a, m, n);
}

// Steps i down to i-R+1 of phase 3 together, each of them plain: every
// column beyond i receives all of them in one pass; then column i,
// finished by step i, receives steps i-1 and on, column i-1 likewise, and
// so on. No step reads another's row of zeros before it is written: step
// t reads and writes rows t and below only, and columns from t on.
template <class Set, int R>
LUM_INLINE void accumulate_left_block(double *A, idx m, idx n, idx i, const double *w) {
  double *cols[R];
  double gs[R];
  LUM_UNROLL
  for (int r = 0; r < R; ++r) {
    const idx t = i - r;
    cols[r] = A + t * m;
    for (idx j = t + 1; j < n; ++j) A[t + j * m] = 0.0;
    gs[r] = 1.0 / w[t];
  }
  if constexpr (Set::lane_dots) {
    // Step t = i - r: its dot product over rows t+1.. with column t, its
    // factor (s / A(t, t)) * g_t, its update of rows t.. by the next
    // step r+1.
    SweepStep steps[R + 1];
    LUM_UNROLL
    for (int r = 0; r <= R; ++r) {
      const idx t = i - r;
      steps[r] = SweepStep{r > 0 ? cols[r - 1] + (t + 1) : nullptr, t + 1,
                           r < R ? cols[r] + (t + 1) : nullptr, t + 1,
                           r < R ? cols[r][t] : 1.0, r < R ? gs[r] : 1.0, true};
    }
    sweep_columns<Set, R + 1, false, false>(A, m, i + 1, n, i + 1, m, steps, nullptr);
  } else {
    column_groups<LeftBlock<R>::template Columns, Set>(i + 1, n, A, m, i,
                                                       static_cast<const double *const *>(cols),
                                                       static_cast<const double *>(gs));
  }
  LUM_UNROLL
  for (int r = 0; r < R; ++r) {
    const idx t = i - r;
    double *const col = cols[r];
    for (idx k = t; k < m; ++k) col[k] = col[k] * gs[r];
    col[t] = col[t] + 1.0;
    // the later steps of the block on column t, one after the other
    for (int q = r + 1; q < R; ++q) LeftColumns<1, Set>::run(t, A, m, i - q, cols[q], gs[q]);
  }
}

// Phase 3: product of the left reflections, built in place of the stored
// vectors in A from the last one backwards. With Blocked, large blocks
// take the set's left_steps steps per pass (or two, when fewer are plain).
template <class Set, bool Blocked>
LUM_INLINE void accumulate_left_steps(double *a, idx m, idx n) {
  constexpr idx kPairedFrom = Set::paired_from;
  constexpr int R = Set::left_steps;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  const double *const w = ws.w;

  for (idx i = n - 1; i >= 0; --i) {
    const idx l = i + 1;
    double g = w[i];
    double *const col = A + i * m;
    if (Blocked && i >= 1 && (m - i) * (n - i) >= kPairedFrom && plain_left(w[i]) &&
        plain_left(w[i - 1])) {
      bool all = R > 2 && i >= R - 1;
      for (int r = 2; all && r < R; ++r) all = plain_left(w[i - r]);
      if constexpr (R > 2) {
        if (all) {
          accumulate_left_block<Set, R>(A, m, n, i, w);
          i -= R - 1;
          continue;
        }
      }
      accumulate_left_block<Set, 2>(A, m, n, i, w);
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
      column_groups<LeftColumns, Set>(l, n, A, m, i, static_cast<const double *>(col), g);
      for (idx k = i; k < m; ++k) col[k] = col[k] * g;
    } else {
      for (idx k = i; k < m; ++k) col[k] = 0.0;
    }
    col[i] = col[i] + 1.0;
  }
}

// The loop with the paired steps only where a block can reach their size,
// and in a function of its own (the set's instance of AccumulateLeftPaired):
// inlined beside the single steps it gave them 5 % more instructions at
// 8x8.
struct AccumulateLeftPaired {
  template <class Set>
  static LUM_INLINE void run(double *a, idx m, idx n) {
    accumulate_left_steps<Set, true>(a, m, n);
  }
};
template <class Set>
LUM_INLINE void accumulate_left_impl(double *a, idx m, idx n) {
  if constexpr (Set::paired_left) {
    if (m * n >= Set::paired_from) {
      run_for<AccumulateLeftPaired, Set>(a, m, n);
      return;
    }
  }
  accumulate_left_steps<Set, false>(a, m, n);
}

}  // namespace
}  // namespace lum::detail

#endif
