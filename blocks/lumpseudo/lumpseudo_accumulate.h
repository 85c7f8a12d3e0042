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
 * In place, the values a tile needs for successive p lie n (R) or m (C)
 * doubles apart; when that distance is a multiple of a large power of two
 * they fall into a few sets of the first-level cache, evict each other,
 * and every tile fetches them again from further out. Such a factor is
 * read from a copy laid out in the order the tiles read it: C rearranged
 * where it lies (the caller has no more use for it), through y, which is
 * free until the sums are written; a strip of R copied into a buffer of
 * the kernel's own and read by every tile of the strip. Copies move
 * values, nothing else.
 *
 * Header-only; included by lumpseudo.cpp and by the tests, which call each
 * variant. */
#ifndef LUMPSEUDO_ACCUMULATE_H
#define LUMPSEUDO_ACCUMULATE_H

#include "../../core/linalg/small_product.h"
#include "../../core/lum_isa.h"

namespace lumpseudo_accumulate {

using lum_isa::v4d;

/* Blocks of p: the copied strip of R stays within the first-level cache.
 * A sum split at a block's end is stored in y and taken up again from
 * there, the same double: splitting p changes no rounding. */
enum { P_BLOCK = 256 };

/* True when `count` values read `ld` doubles apart, one per step, would
 * crowd a first-level cache of 64 sets of 64-byte lines with 8 ways (the
 * usual one of 32 KiB): lines ld/8 apart use 64/gcd(ld/8, 64) sets. A
 * distance that is no whole number of lines walks through every set. */
LUM_INLINE static bool crowded(int ld, int count) {
  if (ld % 8 != 0) return false;
  int a = (ld / 8) % 64, b = 64;
  while (a != 0) {
    const int t = b % a;
    b = a;
    a = t;
  }
  return 8 * (64 / b) < count;
}

/* C's rows in groups of four, each group's N columns one after another:
 * C(j0 + c, p) of the group from row j0 is at j0*N + p*4 + c. Only a C
 * that crowds the cache is rearranged, and then m is a multiple of eight. */
LUM_INLINE static void group_rows(int m, int N, const double *C, double *dst) {
  for (int j0 = 0; j0 + 4 <= m; j0 += 4) {
    double *g = dst + j0 * N;
    for (int p = 0; p < N; ++p) lum_isa::store4(g + p * 4, lum_isa::load4(C + j0 + p * m));
  }
}

/* The columns of y from j, one group of C's rows: C(j + c, p) is
 * g[p * ps + c], in place (g = C + j, ps = m) or in the rearranged copy
 * (g = the group's start, ps = 4). */
struct Group {
  const double *g;
  int ps;
};

/* Rows [i, i + 4*RV) of R for p in [p0, p1): in place (ld = n, base at
 * p = 0) or in the strip's copy (ld = 4*RV, base at p = p0). */
struct Rows {
  const double *base;
  int ld, p0;
  LUM_INLINE const double *at(int p) const { return base + (p - p0) * ld; }
};

/* 4*RV rows from i, the NC columns from j (group G), terms p in [p0, p1).
 * The sums start from +0.0 when Fresh (p0 = 0) and otherwise from the
 * values in y. */
template <bool RowFirst, bool Fresh, int RV, int NC>
LUM_INLINE static void tile(int n, int p0, int p1, int i, int j, Rows R,
                            Group G, const double *r, double *y) {
  v4d acc[NC][RV];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int q = 0; q < RV; ++q) {
      if (Fresh)
        acc[c][q] = LUM_SPLAT(0.0);
      else
        acc[c][q] = lum_isa::load4(y + i + 4 * q + (j + c) * n);
    }
  for (int p = p0; p < p1; ++p) {
    v4d rv[RV];
    const double *rp = R.at(p);
    LUM_UNROLL
    for (int q = 0; q < RV; ++q) rv[q] = lum_isa::load4(rp + 4 * q);
    const v4d sv = LUM_SPLAT(r[p]);
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = G.g[p * G.ps + c];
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

/* One row i, NC columns from j (group G), terms p in [p0, p1). */
template <bool RowFirst, bool Fresh, int NC>
LUM_INLINE static void tail_row(int n, int p0, int p1, int i, int j,
                                const double *R, Group G, const double *r,
                                double *y) {
  double acc[NC];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) acc[c] = Fresh ? 0.0 : y[i + (j + c) * n];
  for (int p = p0; p < p1; ++p) {
    const double a = R[i + p * n];
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = G.g[p * G.ps + c];
      acc[c] = (RowFirst ? a * b : b * a) * r[p] + acc[c];
    }
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) y[i + (j + c) * n] = acc[c];
}

/* C's rows from j as a group: in place, or the group of the copy G. */
LUM_INLINE static Group group_at(const double *C, int m, const double *G, int N,
                                 int j) {
  if (G == nullptr) return Group{C + j, m};
  return Group{G + j * N, 4};
}

/* Every column of a strip of 4*RV rows. */
template <bool RowFirst, bool Fresh, int RV>
LUM_INLINE static void strip(int n, int m, int N, int p0, int p1, int i, Rows R,
                             const double *C, const double *G, const double *r,
                             double *y) {
  int j = 0;
  for (; j + 4 <= m; j += 4)
    tile<RowFirst, Fresh, RV, 4>(n, p0, p1, i, j, R, group_at(C, m, G, N, j), r, y);
  const Group g = group_at(C, m, G, N, j);
  switch (m - j) {
    case 3: tile<RowFirst, Fresh, RV, 3>(n, p0, p1, i, j, R, g, r, y); break;
    case 2: tile<RowFirst, Fresh, RV, 2>(n, p0, p1, i, j, R, g, r, y); break;
    case 1: tile<RowFirst, Fresh, RV, 1>(n, p0, p1, i, j, R, g, r, y); break;
    default: break;
  }
}

/* The terms p in [p0, p1) of every sum; Fresh for the first block. */
template <bool RowFirst, bool Fresh>
LUM_INLINE static void terms(int n, int m, int N, int p0, int p1, const double *R,
                             const double *C, const double *G, bool copy_rows,
                             const double *r, double *y, double *copy) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Rows rows{R + i, n, 0};
    if (copy_rows) {
      for (int p = p0; p < p1; ++p) {
        const double *src = R + i + p * n;
        double *dst = copy + (p - p0) * 8;
        lum_isa::store4(dst, lum_isa::load4(src));
        lum_isa::store4(dst + 4, lum_isa::load4(src + 4));
      }
      rows = Rows{copy, 8, p0};
    }
    strip<RowFirst, Fresh, 2>(n, m, N, p0, p1, i, rows, C, G, r, y);
  }
  if (i + 4 <= n) {
    strip<RowFirst, Fresh, 1>(n, m, N, p0, p1, i, Rows{R + i, n, 0}, C, G, r, y);
    i += 4;
  }
  for (; i < n; ++i) {
    int j = 0;
    for (; j + 4 <= m; j += 4)
      tail_row<RowFirst, Fresh, 4>(n, p0, p1, i, j, R, group_at(C, m, G, N, j), r, y);
    const Group g = group_at(C, m, G, N, j);
    for (int c = 0; j + c < m; ++c)
      tail_row<RowFirst, Fresh, 1>(n, p0, p1, i, j + c, R, Group{g.g + c, g.ps}, r, y);
  }
}

/* C (m x N) may be left rearranged; y needs room for m*N doubles, which
 * it has when N <= n, as in both of the block's forms. */
template <bool RowFirst>
LUM_INLINE static void accumulate_sized(int n, int m, int N, const double *R,
                                        double *C, const double *r, double *y) {
  const double *G = nullptr;
  if (crowded(m, N)) {
    group_rows(m, N, C, y);
    for (int q = 0; q < m * N; ++q) C[q] = y[q];
    G = C;
  }
  const bool copy_rows = crowded(n, N);

  double copy[8 * P_BLOCK];
  /* One block also when N = 0, so that every sum is written, as +0.0. */
  const int first_end = N > P_BLOCK ? P_BLOCK : N;
  terms<RowFirst, true>(n, m, N, 0, first_end, R, C, G, copy_rows, r, y, copy);
  for (int p0 = P_BLOCK; p0 < N; p0 += P_BLOCK) {
    const int p1 = N - p0 > P_BLOCK ? p0 + P_BLOCK : N;
    terms<RowFirst, false>(n, m, N, p0, p1, R, C, G, copy_rows, r, y, copy);
  }
}

/* The accumulation with its sizes fixed, for the square sizes that have
 * it (see core/linalg/small_product.h); square matrices take the tall
 * form. */
template <bool RowFirst>
struct FixedAccumulation {
  template <int S>
  struct Op {
    LUM_INLINE static void run(const double *R, double *C, const double *r, double *y) {
      accumulate_sized<RowFirst>(S, S, S, R, C, r, y);
    }
  };
};

template <bool RowFirst>
LUM_INLINE static void accumulate_impl(int n, int m, int N, const double *R,
                                       double *C, const double *r, double *y) {
  if (RowFirst && n == m && m == N &&
      lum_small_product::with_fixed_square<FixedAccumulation<RowFirst>::template Op>(
          n, R, C, r, y))
    return;
  accumulate_sized<RowFirst>(n, m, N, R, C, r, y);
}

/* The variants the dispatcher chooses from, one per instruction set of
 * lum_isa.h, and their table; the tests call each. */
#define LUMPSEUDO_VARIANT(SUFFIX, ATTR)                                        \
  ATTR static inline void accumulate_##SUFFIX(                                 \
      bool row_first, int n, int m, int N, const double *R, double *C,         \
      const double *r, double *y) {                                            \
    if (row_first)                                                             \
      accumulate_impl<true>(n, m, N, R, C, r, y);                              \
    else                                                                       \
      accumulate_impl<false>(n, m, N, R, C, r, y);                             \
  }
LUM_FOR_EACH_ISA(LUMPSEUDO_VARIANT)
#undef LUMPSEUDO_VARIANT

typedef void (*Accumulation)(bool, int, int, int, const double *, double *,
                             const double *, double *);
static const Accumulation accumulate_variants[] = LUM_ISA_TABLE(accumulate_);

/* y = the accumulation of R, C and r; C may be left rearranged (see
 * accumulate_impl), N <= n. */
static inline void accumulate(bool row_first, int n, int m, int N,
                              const double *R, double *C, const double *r,
                              double *y) {
  lum_isa::kernel(accumulate_variants, lum_isa::best())(row_first, n, m, N, R, C, r, y);
}

}  // namespace lumpseudo_accumulate

#endif
