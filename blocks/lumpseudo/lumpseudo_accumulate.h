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

#if defined(__GNUC__) && defined(__x86_64__)
#define LUMPSEUDO_HAVE_AVX2 1
#else
#define LUMPSEUDO_HAVE_AVX2 0
#endif

/* Loops over a tile's fixed number of rows or columns are unrolled at
 * every optimisation level, so that the tile lives in registers. */
#ifndef LUM_UNROLL
#define LUM_UNROLL _Pragma("GCC unroll 16")
#endif

namespace lumpseudo_accumulate {

typedef double v4d __attribute__((vector_size(32)));
/* The same, for loads and stores at any double-aligned address. */
typedef double v4du __attribute__((vector_size(32), aligned(8), may_alias));

/* 4*RV rows from i, NC columns from j. */
template <bool RowFirst, int RV, int NC>
__attribute__((always_inline)) static inline void tile(int n, int m, int N,
                                                       int i, int j,
                                                       const double *R,
                                                       const double *C,
                                                       const double *r,
                                                       double *y) {
  v4d acc[NC][RV];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int q = 0; q < RV; ++q) acc[c][q] = v4d{0.0, 0.0, 0.0, 0.0};
  for (int p = 0; p < N; ++p) {
    v4d rv[RV];
    LUM_UNROLL
    for (int q = 0; q < RV; ++q)
      rv[q] = *reinterpret_cast<const v4du *>(R + i + 4 * q + p * n);
    const double rp = r[p];
    const v4d sv = {rp, rp, rp, rp};
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = C[j + c + p * m];
      const v4d bv = {b, b, b, b};
      LUM_UNROLL
      for (int q = 0; q < RV; ++q)
        acc[c][q] = (RowFirst ? rv[q] * bv : bv * rv[q]) * sv + acc[c][q];
    }
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int q = 0; q < RV; ++q)
      *reinterpret_cast<v4du *>(y + i + 4 * q + (j + c) * n) = acc[c][q];
}

/* One row, NC columns. */
template <bool RowFirst, int NC>
__attribute__((always_inline)) static inline void tail_row(int n, int m, int N,
                                                           int i, int j,
                                                           const double *R,
                                                           const double *C,
                                                           const double *r,
                                                           double *y) {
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
__attribute__((always_inline)) static inline void strip(int n, int m, int N,
                                                        int i, const double *R,
                                                        const double *C,
                                                        const double *r,
                                                        double *y) {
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
__attribute__((always_inline)) static inline void accumulate_impl(
    int n, int m, int N, const double *R, const double *C, const double *r,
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

/* The variants the dispatcher chooses from; the tests call each. */
static inline void accumulate_base(bool row_first, int n, int m, int N,
                                   const double *R, const double *C,
                                   const double *r, double *y) {
  if (row_first)
    accumulate_impl<true>(n, m, N, R, C, r, y);
  else
    accumulate_impl<false>(n, m, N, R, C, r, y);
}
#if LUMPSEUDO_HAVE_AVX2
__attribute__((target("avx2"))) static inline void accumulate_avx2(
    bool row_first, int n, int m, int N, const double *R, const double *C,
    const double *r, double *y) {
  if (row_first)
    accumulate_impl<true>(n, m, N, R, C, r, y);
  else
    accumulate_impl<false>(n, m, N, R, C, r, y);
}
/* The processor's features are read by a constructor of the compiler's
 * run-time library when the module is loaded, long before any output
 * call. */
static inline bool have_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

static inline void accumulate(bool row_first, int n, int m, int N,
                              const double *R, const double *C,
                              const double *r, double *y) {
#if LUMPSEUDO_HAVE_AVX2
  if (have_avx2()) {
    accumulate_avx2(row_first, n, m, N, R, C, r, y);
    return;
  }
#endif
  accumulate_base(row_first, n, m, N, R, C, r, y);
}

}  // namespace lumpseudo_accumulate

#endif
