/* The accumulation behind lumpseudo's output call: y (n x m) with
 *
 *   y(i, j) = sum over p < N, ascending, from +0.0, of (R(i,p) * C(j,p)) * r[p]
 *
 * where R has leading dimension n and C leading dimension m; with
 * RowFirst false the product is formed as C(j,p) * R(i,p), the operand
 * order the caller writes (it decides which NaN a product of two NaNs
 * gives). Every term is
 * rounded as written, (R*C) first, then times r[p], then added to the
 * running sum. What is free is only which elements are summed together:
 * a tile of rows and columns keeps its running sums in vector lanes while
 * p runs, so each factor is read once per tile instead of once per
 * element. No fused multiply-add, no reassociation.
 *
 * Header-only; included by lumpseudo.cpp and by the tests, which call each
 * variant. */
#ifndef LUMPSEUDO_ACCUMULATE_H
#define LUMPSEUDO_ACCUMULATE_H

#include "../../core/lum_isa.h"

namespace lumpseudo_accumulate {

using lum_isa::v4d;

/* 4*RV rows from i, NC columns from j. */
template <bool RowFirst, int RV, int NC>
LUM_INLINE static void tile(int n, int m, int N, int i, int j, const double *R,
                            const double *C, const double *r, double *y) {
  v4d acc[NC][RV];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int q = 0; q < RV; ++q) acc[c][q] = LUM_SPLAT(0.0);
  for (int p = 0; p < N; ++p) {
    v4d rv[RV];
    LUM_UNROLL
    for (int q = 0; q < RV; ++q)
      rv[q] = lum_isa::load4(R + i + 4 * q + p * n);
    const v4d sv = LUM_SPLAT(r[p]);
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = C[j + c + p * m];
      const v4d bv = LUM_SPLAT(b);
      LUM_UNROLL
      for (int q = 0; q < RV; ++q)
        acc[c][q] = (RowFirst ? rv[q] * bv : bv * rv[q]) * sv + acc[c][q];
    }
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int q = 0; q < RV; ++q)
      lum_isa::store4(y + i + 4 * q + (j + c) * n, acc[c][q]);
}

/* One row, NC columns. */
template <bool RowFirst, int NC>
LUM_INLINE static void tail_row(int n, int m, int N, int i, int j,
                                const double *R, const double *C,
                                const double *r, double *y) {
  double acc[NC];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) acc[c] = 0.0;
  for (int p = 0; p < N; ++p) {
    const double a = R[i + p * n];
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = C[j + c + p * m];
      acc[c] = (RowFirst ? a * b : b * a) * r[p] + acc[c];
    }
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) y[i + (j + c) * n] = acc[c];
}

template <bool RowFirst, int RV>
LUM_INLINE static void strip(int n, int m, int N, int i, const double *R,
                             const double *C, const double *r, double *y) {
  int j = 0;
  for (; j + 4 <= m; j += 4) tile<RowFirst, RV, 4>(n, m, N, i, j, R, C, r, y);
  switch (m - j) {
    case 3: tile<RowFirst, RV, 3>(n, m, N, i, j, R, C, r, y); break;
    case 2: tile<RowFirst, RV, 2>(n, m, N, i, j, R, C, r, y); break;
    case 1: tile<RowFirst, RV, 1>(n, m, N, i, j, R, C, r, y); break;
    default: break;
  }
}

template <bool RowFirst>
LUM_INLINE static void accumulate_impl(int n, int m, int N, const double *R,
                                       const double *C, const double *r,
                                       double *y) {
  int i = 0;
  for (; i + 8 <= n; i += 8) strip<RowFirst, 2>(n, m, N, i, R, C, r, y);
  if (i + 4 <= n) {
    strip<RowFirst, 1>(n, m, N, i, R, C, r, y);
    i += 4;
  }
  for (; i < n; ++i) {
    int j = 0;
    for (; j + 4 <= m; j += 4) tail_row<RowFirst, 4>(n, m, N, i, j, R, C, r, y);
    for (; j < m; ++j) tail_row<RowFirst, 1>(n, m, N, i, j, R, C, r, y);
  }
}

/* The variants the dispatcher chooses from, one per instruction set of
 * lum_isa.h, and their table; the tests call each. */
#define LUMPSEUDO_VARIANT(SUFFIX, ATTR)                                        \
  ATTR static inline void accumulate_##SUFFIX(                                 \
      bool row_first, int n, int m, int N, const double *R, const double *C,   \
      const double *r, double *y) {                                            \
    if (row_first)                                                             \
      accumulate_impl<true>(n, m, N, R, C, r, y);                              \
    else                                                                       \
      accumulate_impl<false>(n, m, N, R, C, r, y);                             \
  }
LUM_FOR_EACH_ISA(LUMPSEUDO_VARIANT)
#undef LUMPSEUDO_VARIANT

typedef void (*Accumulation)(bool, int, int, int, const double *, const double *,
                             const double *, double *);
static const Accumulation accumulate_variants[] = LUM_ISA_TABLE(accumulate_);

static inline void accumulate(bool row_first, int n, int m, int N,
                              const double *R, const double *C,
                              const double *r, double *y) {
  lum_isa::kernel(accumulate_variants, lum_isa::best())(row_first, n, m, N, R, C, r, y);
}

}  // namespace lumpseudo_accumulate

#endif
