/* The column sweeps of phases 1 to 3: consecutive steps of reflections
 * applied to a block of columns in one pass, their dot products in vector
 * lanes, one column per lane.
 *
 * A step of a sweep updates a column (c[k] + f*u[k], f the column's
 * factor from the step before, or c[k] + u[k]*f with factors known in
 * advance), then forms the column's dot product with x (s + c[k]*x[k], or
 * s + x[k]*c[k]), from 0.0 in increasing row order, whose factor the next
 * step's update takes: f = s / d, times g where the step says so. Each
 * column receives the steps in their order and each of its elements the
 * operations as written; the steps of different columns are independent.
 * Free: which columns go together and how the passes interleave. Groups
 * of L columns (the set's lanes) go through the steps as a pipeline: in
 * one pass over the rows, step r works on the group r places behind the
 * first, so that several dot products' chains of dependent adds advance
 * at once, and the updates fill the time their adds wait. A group's
 * elements, L rows of its L columns at a time, are transposed in
 * registers, so that each lane's sum takes its column's products one by
 * one.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_SWEEP_H
#define LUM_SVD_DETAIL_SWEEP_H

#include "lum_isa.h"
#include "lum_vectors.h"
#include "svd/detail/primitives.h"

namespace lum::detail {
namespace {

// One step of a sweep, its rows as absolute row numbers of the columns.
struct SweepStep {
  const double *u;  // the update's vector from its first row (u[k - u_from] for row k);
                    // unused by step 0 without known factors
  idx u_from;       // the first row updated
  const double *x;  // the dot product's vector from its first row; unused by the last step
  idx d_from;       // the first row of the dot product
  double d;         // the factor's divisor
  double g;         // and its multiplier, when `times`
  bool times;
};

// The factor of a dot product s: s / d, times g when the step says so.
LUM_INLINE double sweep_factor(const SweepStep &st, double s) {
  const double f = s / st.d;
  return st.times ? f * st.g : f;
}

// The sweep of S steps over the columns [j0, j1) of M (leading dimension
// ld), rows to `end`: steps 0 to S-2 form dot products, steps 1 to S-1
// update with the factors of the step before; with Known, step 0 first
// updates with the factors known[j] as c + u*f. XFirst writes the dot
// products' terms x*c. Rows from `base` go in vectors of L rows; the rows
// above it (a step's first rows, from its u_from or d_from) and those
// left at the end go lane by lane, in their order. Columns left over
// beyond the groups of L go one at a time, each through every step.
template <class Set, int S, bool XFirst, bool Known>
LUM_INLINE void sweep_columns(double *M, idx ld, idx j0, idx j1, idx base, idx end,
                              const SweepStep *steps, const double *known) {
  constexpr int L = Set::lanes;
  using V = vec<L>;
  static_assert(S >= 2, "a sweep has a dot product and an update");
  // The steps' vectors and first rows in locals, which no store of the
  // sweep can change.
  const double *u[S];
  const double *x[S];
  idx uf[S], df[S], top[S];
  LUM_UNROLL
  for (int r = 0; r < S; ++r) {
    const bool updates = r > 0 || Known;
    const bool dots = r < S - 1;
    u[r] = steps[r].u;
    x[r] = steps[r].x;
    const idx ur = steps[r].u_from, dr = steps[r].d_from;
    uf[r] = ur;
    df[r] = dr;
    top[r] = updates && dots ? (ur < dr ? ur : dr) : updates ? ur : dr;
  }
  // When every column starts at the same offset from a vector boundary,
  // the blocks start on one: a vector access that straddles two cache
  // lines costs two, and the rows above go lane by lane.
  if (ld % L == 0) {
    const idx lead = rows_to_alignment<sizeof(V)>(M + j0 * ld + base);
    base = end - base > lead ? base + lead : end;
  }
  const idx groups = (j1 - j0) / L;
  const idx blocks = (end - base) / L;
  const idx blocks_end = base + blocks * L;
  // Step r's factors for its group, from step r-1 in the pass before.
  double f[S][L] = {};
  for (idx it = 0; it < groups + S - 1; ++it) {
    double *c[S][L];
    bool on[S];
    LUM_UNROLL
    for (int r = 0; r < S; ++r) {
      const idx g = it - r;
      on[r] = g >= 0 && g < groups;
      LUM_UNROLL
      for (int q = 0; q < L; ++q) c[r][q] = M + (j0 + (on[r] ? g : 0) * L + q) * ld;
    }
    const double *const known_group = Known ? known + j0 + it * L : nullptr;
    V s[S];
    LUM_UNROLL
    for (int r = 0; r < S; ++r) s[r] = LUM_SPLAT(V, 0.0);

    // Step r on row k, lane by lane: its update (from row u_from), then
    // its dot product's term (from row d_from).
    const auto row = [&](int r, idx k) LUM_INLINE_LAMBDA {
      V v = lanes_from<V>(c[r], k);
      if ((r > 0 || Known) && k >= uf[r]) {
        const V uk = LUM_SPLAT(V, u[r][k - uf[r]]);
        if (r == 0)
          v = v + uk * load<V>(known_group);
        else
          v = v + load<V>(f[r]) * uk;
        lanes_to(c[r], k, v);
      }
      if (r < S - 1 && k >= df[r]) {
        const V xk = LUM_SPLAT(V, x[r][k - df[r]]);
        s[r] = XFirst ? s[r] + xk * v : s[r] + v * xk;
      }
    };

    LUM_UNROLL
    for (int r = 0; r < S; ++r)
      if (on[r])
        for (idx k = top[r]; k < base; ++k) row(r, k);

    // Step r takes its block r places behind step 0's: the groups lie a
    // multiple of 4 KiB apart whenever L*ld is a multiple of 512, and the
    // loads of one step would otherwise wait on the stores of another to
    // addresses that look alike.
    for (idx bi = 0; bi < blocks + S - 1; ++bi) {
      __asm__("" : "+m"(f));
      LUM_UNROLL
      for (int r = 0; r < S; ++r) {
        const idx b = base + (bi - r) * L;
        if (!on[r] || bi < r || bi - r >= blocks) continue;
        V cv[L];
        LUM_UNROLL
        for (int q = 0; q < L; ++q) cv[q] = load<V>(c[r][q] + b);
        if (r > 0 || Known) {
          const V uv = load<V>(u[r] + (b - uf[r]));
          LUM_UNROLL
          for (int q = 0; q < L; ++q) {
            if (r == 0)
              cv[q] = cv[q] + uv * LUM_SPLAT(V, known_group[q]);
            else
              cv[q] = cv[q] + LUM_SPLAT(V, f[r][q]) * uv;
            store(c[r][q] + b, cv[q]);
          }
        }
        if (r < S - 1) {
          transpose_square(cv);
          LUM_UNROLL
          for (int t = 0; t < L; ++t) {
            const V xt = LUM_SPLAT(V, x[r][b - df[r] + t]);
            s[r] = XFirst ? s[r] + xt * cv[t] : s[r] + cv[t] * xt;
          }
        }
      }
    }

    LUM_UNROLL
    for (int r = 0; r < S; ++r)
      if (on[r])
        for (idx k = blocks_end; k < end; ++k) row(r, k);

    // The factors of this pass's dot products, for the next steps.
    LUM_UNROLL
    for (int r = 0; r < S - 1; ++r)
      if (on[r])
        LUM_UNROLL
        for (int q = 0; q < L; ++q) f[r + 1][q] = sweep_factor(steps[r], s[r][q]);
  }

  // The columns beyond the groups, one at a time through every step.
  for (idx j = j0 + groups * L; j < j1; ++j) {
    double *const cj = M + j * ld;
    double fr = 0.0;
    for (int r = 0; r < S; ++r) {
      if (r > 0 || Known) {
        const double *const ur = u[r];
        if (r == 0) {
          const double e = known[j];
          for (idx k = uf[r]; k < end; ++k) cj[k] = cj[k] + ur[k - uf[r]] * e;
        } else {
          for (idx k = uf[r]; k < end; ++k) cj[k] = cj[k] + fr * ur[k - uf[r]];
        }
      }
      if (r < S - 1) {
        const double *const xr = x[r];
        double sum = 0.0;
        for (idx k = df[r]; k < end; ++k)
          sum = XFirst ? sum + xr[k - df[r]] * cj[k] : sum + cj[k] * xr[k - df[r]];
        fr = sweep_factor(steps[r], sum);
      }
    }
  }
}

}  // namespace
}  // namespace lum::detail

#endif
