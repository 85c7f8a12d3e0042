/* Phase 4's rotation log: the rotations of U and V recorded as the sweeps
 * make them and replayed later, a group of rows at a time.
 *
 * Every element of U and V receives the same rotations in the same order
 * as when they are applied at once, so the log changes no bit. Free: the
 * records' layout, the group's size, the smallest log worth keeping and
 * the size from which the log pays. Not free: skipping, merging or
 * reordering a row's rotations.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_ROTATION_LOG_H
#define LUM_SVD_DETAIL_ROTATION_LOG_H

#include <cstdint>

#include "lum_isa.h"
#include "lum_vectors.h"
#include "svd/detail/primitives.h"

namespace lum::detail {
namespace {

// Phase 4's rotations of U and V depend only on w and e, never on U or V,
// and each row of U or V receives them independently of the other rows.
// With scratch room from the caller they are therefore written to a log
// as the sweeps make them and replayed later, a group of rows at a time
// through the whole log: every element still receives the same rotations
// in the same order, so its bits are unchanged, but the group stays in
// the first-level cache for a batch of sweeps, where U and V otherwise
// stream through the caches once per sweep. Within a chain of rotations
// of neighbouring columns (a sweep) the column just rotated stays in
// registers for the next rotation; where a replay runs to the end of a
// half, two consecutive sweeps, the second within the first's columns,
// go through the group in one pass, each column loaded and stored once.
//
// The log has two halves: while the sweeps record into one, the other,
// full, is replayed a few rotations at a time between their steps (the
// set's replay_step after each), so that the vector work of the replay
// runs beside the sweeps' chain of divisions and square roots instead of
// after it. A half is replayed completely, group after group, before it
// records again; each group receives the halves in the order they were
// recorded.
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

// Rows replayed together (the set's group_rows) are copied side by side
// into a group buffer of group_rows*n doubles, because the columns of U
// and V lie m or n doubles apart, and for a multiple of a large power of
// two they would all fall into a few sets of the caches. The least log
// worth keeping, and the size of U and V from which svdcmp2_scratch keeps
// one, are the set's log_least and log_from (lum_tuning.h).

// Where the replay of the pending half stands: the matrix (0: V, 1: A),
// the first row of its group, whether the group is in the buffer, the
// record and the rotation within it.
struct ReplayCursor {
  int matrix;
  idx t0;
  bool loaded;
  idx at;
  idx s;
};

struct RotationLog {
  double *group;  // the set's group_rows * n doubles
  double *buf;    // the half being recorded
  double *other;  // the half being replayed
  idx capacity;   // doubles of each half
  idx used;
  idx open;     // index of the header of the record being filled
  idx pending;  // doubles of `other` still to replay (0: none)
  ReplayCursor cur;
};

// Two sweeps in one pass over the group g: the first rotates columns
// (a+s, a+s+1) for s < c1 (cosines and sines at q1[4*s], q1[4*s+1]), the
// second, recorded after it, columns (b+r, b+r+1) for r < c2 (q2) within
// the first's, a <= b and b + c2 <= a + c1. The second rotates columns
// (j-1, j) as soon as the first has left column j final, so that each
// column is loaded and stored once for both; every element receives the
// same rotations in the same order.
template <class Set>
LUM_INLINE void replay_two_sweeps(double *g, idx a, idx c1, const double *q1, idx b, idx c2,
                                  const double *q2) {
  constexpr idx kGroupRows = Set::group_rows;
  using V = vec<Set::lanes>;
  constexpr int W = lanes_of<V>;
  constexpr int L = static_cast<int>(kGroupRows / W);
  V u1[L];
  V u2[L];
  V mid[L];
  LUM_UNROLL
  for (int t = 0; t < L; ++t) u1[t] = load<V>(g + a * kGroupRows + W * t);
  // Column j as the first sweep leaves it, into mid.
  const auto first = [&](idx j) LUM_INLINE_LAMBDA {
    if (j == a + c1) {
      LUM_UNROLL
      for (int t = 0; t < L; ++t) mid[t] = u1[t];
      return;
    }
    const V cs = LUM_SPLAT(V, q1[4 * (j - a)]);
    const V sn = LUM_SPLAT(V, q1[4 * (j - a) + 1]);
    double *const col = g + j * kGroupRows;
    LUM_UNROLL
    for (int t = 0; t < L; ++t) {
      const V v = load<V>(col + kGroupRows + W * t);
      mid[t] = u1[t] * cs + v * sn;
      u1[t] = v * cs - u1[t] * sn;
    }
  };
  const auto keep = [&](idx j) LUM_INLINE_LAMBDA {
    LUM_UNROLL
    for (int t = 0; t < L; ++t) store(g + j * kGroupRows + W * t, mid[t]);
  };
  idx j = a;
  for (; j < b; ++j) {
    first(j);
    keep(j);
  }
  first(j);
  LUM_UNROLL
  for (int t = 0; t < L; ++t) u2[t] = mid[t];
  for (++j; j <= b + c2; ++j) {
    first(j);
    const V cs = LUM_SPLAT(V, q2[4 * (j - 1 - b)]);
    const V sn = LUM_SPLAT(V, q2[4 * (j - 1 - b) + 1]);
    double *const col = g + (j - 1) * kGroupRows;
    LUM_UNROLL
    for (int t = 0; t < L; ++t) {
      store(col + W * t, u2[t] * cs + mid[t] * sn);
      u2[t] = mid[t] * cs - u2[t] * sn;
    }
  }
  LUM_UNROLL
  for (int t = 0; t < L; ++t) store(g + (b + c2) * kGroupRows + W * t, u2[t]);
  for (; j <= a + c1; ++j) {
    first(j);
    keep(j);
  }
}

// Replays the records of `log` (used doubles) from the cursor's record
// and rotation on the set's group_rows rows side by side in `g` (column j
// at g + j*kGroupRows), of V (is_v) or of A, in vectors of its lanes,
// until the log ends or `budget` rotations are done; returns the budget
// left. A paused chain stores its running column back where the next call
// takes it up.
template <class Set>
LUM_INLINE idx replay_some(double *g, const double *log, idx used, bool is_v, ReplayCursor &c,
                           idx budget) {
  constexpr idx kGroupRows = Set::group_rows;
  using V = vec<Set::lanes>;
  constexpr int W = lanes_of<V>;
  constexpr int L = static_cast<int>(kGroupRows / W);
  static_assert(kGroupRows % W == 0, "a group is a whole number of vectors");
  while (c.at < used && budget > 0) {
    const idx at = c.at;
    const double kind = log[at];
    if (kind == kSweep) {
      const idx j0 = static_cast<idx>(log[at + 1]);
      const idx cnt = static_cast<idx>(log[at + 2]);
      const double *q = log + at + 3 + (is_v ? 0 : 2);
      const idx next = at + 3 + 4 * cnt;
      if (c.s == 0 && next < used && log[next] == kSweep) {
        const idx b = static_cast<idx>(log[next + 1]);
        const idx c2 = static_cast<idx>(log[next + 2]);
        if (b >= j0 && b + c2 <= j0 + cnt && c2 > 0 && budget >= cnt + c2) {
          replay_two_sweeps<Set>(g, j0, cnt, q, b, c2, q + (next - at));
          budget -= cnt + c2;
          c.at = next + 3 + 4 * c2;
          continue;
        }
      }
      idx s = c.s;
      const idx end = cnt - s > budget ? s + budget : cnt;
      budget -= end - s;
      V u[L];
      LUM_UNROLL
      for (int t = 0; t < L; ++t) u[t] = load<V>(g + (j0 + s) * kGroupRows + W * t);
      for (; s < end; ++s) {
        const V cs = LUM_SPLAT(V, q[4 * s]);
        const V sn = LUM_SPLAT(V, q[4 * s + 1]);
        double *const col = g + (j0 + s) * kGroupRows;
        LUM_UNROLL
        for (int t = 0; t < L; ++t) {
          const V v = load<V>(col + kGroupRows + W * t);
          store(col + W * t, u[t] * cs + v * sn);
          u[t] = v * cs - u[t] * sn;
        }
      }
      LUM_UNROLL
      for (int t = 0; t < L; ++t) store(g + (j0 + s) * kGroupRows + W * t, u[t]);
      if (s < cnt) {
        c.s = s;
        return 0;
      }
      c.at = at + 3 + 4 * cnt;
      c.s = 0;
    } else if (kind == kCancel) {
      const idx p = static_cast<idx>(log[at + 1]);
      const idx i0 = static_cast<idx>(log[at + 2]);
      const idx cnt = static_cast<idx>(log[at + 3]);
      if (!is_v) {
        const double *q = log + at + 4;
        idx s = c.s;
        const idx end = cnt - s > budget ? s + budget : cnt;
        budget -= end - s;
        V u[L];
        LUM_UNROLL
        for (int t = 0; t < L; ++t) u[t] = load<V>(g + p * kGroupRows + W * t);
        for (; s < end; ++s) {
          const V cs = LUM_SPLAT(V, q[2 * s]);
          const V sn = LUM_SPLAT(V, q[2 * s + 1]);
          double *const col = g + (i0 + s) * kGroupRows;
          LUM_UNROLL
          for (int t = 0; t < L; ++t) {
            const V v = load<V>(col + W * t);
            store(col + W * t, v * cs - u[t] * sn);
            u[t] = u[t] * cs + v * sn;
          }
        }
        LUM_UNROLL
        for (int t = 0; t < L; ++t) store(g + p * kGroupRows + W * t, u[t]);
        if (s < cnt) {
          c.s = s;
          return 0;
        }
      }
      c.at = at + 4 + 2 * cnt;
      c.s = 0;
    } else {
      if (is_v) {
        double *const col = g + static_cast<idx>(log[at + 1]) * kGroupRows;
        LUM_UNROLL
        for (int t = 0; t < L; ++t) store(col + W * t, -load<V>(col + W * t));
        --budget;
      }
      c.at = at + 2;
    }
  }
  return budget;
}

// Replays up to `budget` rotations of the pending half on V and then A,
// group by group; a group is copied into the buffer when its replay
// starts, and back when it ends. The rows of a last group of fewer rows
// are padded with zeros, which are computed on and dropped.
template <class Set>
LUM_INLINE void advance(RotationLog &log, idx budget, double *A, idx m, double *V, idx n) {
  constexpr idx kGroupRows = Set::group_rows;
  double *const g = log.group;
  ReplayCursor &c = log.cur;
  while (log.pending > 0 && budget > 0) {
    const bool is_v = c.matrix == 0;
    double *const M = is_v ? V : A;
    const idx r = is_v ? n : m;
    const idx rows = r - c.t0 < kGroupRows ? r - c.t0 : kGroupRows;
    if (!c.loaded) {
      for (idx j = 0; j < n; ++j) {
        idx q = 0;
        for (; q < rows; ++q) g[q + j * kGroupRows] = M[c.t0 + q + j * r];
        for (; q < kGroupRows; ++q) g[q + j * kGroupRows] = 0.0;
      }
      c.loaded = true;
      c.at = 0;
      c.s = 0;
    }
    budget = replay_some<Set>(g, log.other, log.pending, is_v, c, budget);
    if (c.at < log.pending) return;
    for (idx j = 0; j < n; ++j)
      for (idx q = 0; q < rows; ++q) M[c.t0 + q + j * r] = g[q + j * kGroupRows];
    c.loaded = false;
    c.t0 += kGroupRows;
    if (c.t0 >= r) {
      c.t0 = 0;
      if (++c.matrix == 2) {
        c.matrix = 0;
        log.pending = 0;
      }
    }
  }
}

// The whole pending half replayed.
template <class Set>
LUM_INLINE void finish_pending(RotationLog &log, double *A, idx m, double *V, idx n) {
  advance<Set>(log, PTRDIFF_MAX, A, m, V, n);
}

// The recorded half handed to the replay (once the other is done with),
// the other half recording from empty.
template <class Set>
LUM_INLINE void swap_halves(RotationLog &log, double *A, idx m, double *V, idx n) {
  finish_pending<Set>(log, A, m, V, n);
  double *const full = log.buf;
  log.buf = log.other;
  log.other = full;
  log.pending = log.used;
  log.used = 0;
}

// Applies every rotation of the log to V and A and empties it.
template <class Set>
LUM_INLINE void replay(RotationLog &log, double *A, idx m, double *V, idx n) {
  swap_halves<Set>(log, A, m, V, n);
  finish_pending<Set>(log, A, m, V, n);
}

// Recording. A record that does not fit is cut: the half goes to the
// replay and the record goes on as a new one from where it was.
template <class Set>
LUM_INLINE void make_room(RotationLog &log, idx need, double *A, idx m,
                          double *V, idx n) {
  if (log.used + need > log.capacity) swap_halves<Set>(log, A, m, V, n);
}
LUM_INLINE void open_sweep(RotationLog &log, idx j0) {
  double *const h = log.buf + log.used;
  h[0] = kSweep;
  h[1] = static_cast<double>(j0);
  h[2] = 0.0;
  log.open = log.used;
  log.used += 3;
}
template <class Set>
LUM_INLINE void log_sweep_step(RotationLog &log, idx j, double cs_v, double sn_v,
                               double cs_a, double sn_a, double *A, idx m,
                               double *V, idx n) {
  if (log.used + 4 > log.capacity) {
    swap_halves<Set>(log, A, m, V, n);
    open_sweep(log, j);
  }
  double *const q = log.buf + log.used;
  q[0] = cs_v;
  q[1] = sn_v;
  q[2] = cs_a;
  q[3] = sn_a;
  log.used += 4;
  log.buf[log.open + 2] += 1.0;
  advance<Set>(log, Set::replay_step, A, m, V, n);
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
template <class Set>
LUM_INLINE void log_cancel_step(RotationLog &log, idx p, idx i, double cs,
                                double sn, double *A, idx m, double *V, idx n) {
  if (log.used + 2 > log.capacity) {
    swap_halves<Set>(log, A, m, V, n);
    open_cancel(log, p, i);
  }
  log.buf[log.used] = cs;
  log.buf[log.used + 1] = sn;
  log.used += 2;
  log.buf[log.open + 3] += 1.0;
}
template <class Set>
LUM_INLINE void log_negate(RotationLog &log, idx k, double *A, idx m, double *V,
                           idx n) {
  make_room<Set>(log, 2, A, m, V, n);
  log.buf[log.used] = kNegate;
  log.buf[log.used + 1] = static_cast<double>(k);
  log.used += 2;
}

}  // namespace
}  // namespace lum::detail

#endif
