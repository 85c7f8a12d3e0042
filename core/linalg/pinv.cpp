// The pseudo-inverse (linalg/pinv.h) and its accumulation on every
// instruction set.
//
// The accumulation computes y (n x m) with
//
//   y(i, j) = sum over p < N, ascending, from +0.0, of (R(i,p) * C(j,p)) * r[p]
//
// where R has leading dimension n and C leading dimension m; with
// RowFirst false the product is formed as C(j,p) * R(i,p), the operand
// order the caller writes (it decides which NaN a product of two NaNs
// gives). Every term is rounded as written, (R*C) first, then times r[p],
// then added to the running sum. What is free is only which elements are
// summed together: a tile of rows and columns keeps its running sums in
// vector lanes while p runs, so each factor is read once per tile instead
// of once per element. No fused multiply-add, no reassociation.
//
// In place, the values a tile needs for successive p lie n (R) or m (C)
// doubles apart; when that distance is a multiple of a large power of two
// they fall into a few sets of the first-level cache, evict each other,
// and every tile fetches them again from further out. Such a factor is
// read from a copy laid out in the order the tiles read it: C rearranged
// where it lies (the caller has no more use for it), through y, which is
// free until the sums are written; a strip of R copied into a buffer of
// the kernel's own and read by every tile of the strip. Copies move
// values, nothing else.

#include "linalg/pinv.h"

#include <cmath>

#include "linalg/detail/fixed.h"
#include "linalg/detail/tiled_product.h"
#include "linalg/variants.h"
#include "lum_isa.h"
#include "lum_tuning.h"
#include "lum_vectors.h"
#include "svd/svdcmp2.h"
#include "svd/workspace.h"

namespace lum::detail {
namespace {

/* True when `count` values read `ld` doubles apart, one per step, would
 * crowd the set's first-level cache (cache_sets sets of 64-byte lines,
 * cache_ways ways): lines ld/8 apart use sets/gcd(ld/8, sets) sets. A
 * distance that is no whole number of lines walks through every set. */
template <class Set>
LUM_INLINE bool crowded(int ld, int count) {
  constexpr int kSets = Set::cache_sets;
  if (ld % 8 != 0) return false;
  int a = (ld / 8) % kSets, b = kSets;
  while (a != 0) {
    const int t = b % a;
    b = a;
    a = t;
  }
  return Set::cache_ways * (kSets / b) < count;
}

/* C's rows in groups of four, each group's N columns one after another:
 * C(j0 + c, p) of the group from row j0 is at j0*N + p*4 + c. Only a C
 * that crowds the cache is rearranged, and then m is a multiple of eight. */
LUM_INLINE void group_rows(int m, int N, const double *C, double *dst) {
  using V = vec<4>;
  for (int j0 = 0; j0 + 4 <= m; j0 += 4) {
    double *g = dst + j0 * N;
    for (int p = 0; p < N; ++p) store(g + p * 4, load<V>(C + j0 + p * m));
  }
}

/* The columns of y from j, one group of C's rows: C(j + c, p) is
 * g[p * ps + c], in place (g = C + j, ps = m) or in the rearranged copy
 * (g = the group's start, ps = 4). */
struct Group {
  const double *g;
  int ps;
  LUM_INLINE double at(int p, int c) const { return g[p * ps + c]; }
  LUM_INLINE Group plus(int c) const { return Group{g + c, ps}; }
};

/* Rows of R from a strip's first for p in [p0, p1): in place (ld = n,
 * base at p = 0) or in the strip's copy (ld = its rows, base at p = p0);
 * vector q of width W holds the rows from q*W. */
struct Rows {
  const double *base;
  int ld, p0;
  template <class W>
  LUM_INLINE void load(W &v, int q, int p) const {
    v = detail::load<W>(base + (p - p0) * ld + lanes_of<W> * q);
  }
};

/* C's rows from j as a group: in place, or the group of the copy G. */
LUM_INLINE Group group_at(const double *C, int m, const double *G, int N, int j) {
  if (G == nullptr) return Group{C + j, m};
  return Group{G + j * N, 4};
}

/* The term policy of the accumulation (tiled_product.h): term p of
 * element (i, j) adds (R(i,p) * C(j,p)) * r[p], or (C(j,p) * R(i,p)) *
 * r[p] when not RowFirst, to the running sum, in this order. C is read in
 * place or from its rearranged copy G; a strip of two vectors of rows of
 * R from the buffer `copy` when copy_rows. */
template <class Set, bool RowFirst>
struct PinvTerms {
  using V = vec<Set::product_lanes>;
  static constexpr int L = Set::product_lanes;
  static constexpr int kWide = 0;
  static constexpr bool kUnrollTerms = false;
  int n, m, N;
  const double *R;
  const double *C;
  const double *G;
  bool copy_rows;
  const double *r;
  double *copy;

  using Cols = Group;
  struct Step {
    double s;
    template <class W>
    LUM_INLINE W sum(const W &acc, const W &rv, const W &bv) const {
      const W sv = LUM_SPLAT(W, s);
      return (RowFirst ? rv * bv : bv * rv) * sv + acc;
    }
    LUM_INLINE double sum(double acc, double a, double b) const {
      return (RowFirst ? a * b : b * a) * s + acc;
    }
  };
  LUM_INLINE Group cols(int j) const { return group_at(C, m, G, N, j); }
  LUM_INLINE double row(int i, int p) const { return R[i + p * n]; }
  LUM_INLINE Step step(int p) const { return Step{r[p]}; }
  template <class W>
  LUM_INLINE Rows strip(int i) const {
    return Rows{R + i, n, 0};
  }
  template <class F>
  LUM_INLINE void wide(int i, int p0, int p1, F f) const {
    Rows rows{R + i, n, 0};
    if (copy_rows) {
      for (int p = p0; p < p1; ++p) {
        const double *src = R + i + p * n;
        double *dst = copy + (p - p0) * 2 * L;
        store(dst, detail::load<V>(src));
        store(dst + L, detail::load<V>(src + L));
      }
      rows = Rows{copy, 2 * L, p0};
    }
    f(rows);
  }
};

/* C (m x N) may be left rearranged; y needs room for m*N doubles, which
 * it has when N <= n, as in both of the block's forms. Blocks of p are
 * Set's terms_block: the copied strip of R stays within the first-level
 * cache. */
template <class Set, bool RowFirst>
LUM_INLINE void accumulate_sized(int n, int m, int N, const double *R, double *C,
                                 const double *r, double *y) {
  const double *G = nullptr;
  if (crowded<Set>(m, N)) {
    group_rows(m, N, C, y);
    for (int q = 0; q < m * N; ++q) C[q] = y[q];
    G = C;
  }
  const bool copy_rows = crowded<Set>(n, N);

  constexpr int P_BLOCK = Set::terms_block;
  double copy[2 * Set::product_lanes * P_BLOCK];
  const PinvTerms<Set, RowFirst> t{n, m, N, R, C, G, copy_rows, r, copy};
  /* One block also when N = 0, so that every sum is written, as +0.0. */
  const int first_end = N > P_BLOCK ? P_BLOCK : N;
  panel(t, n, 0, first_end, 0, m, true, y, n);
  for (int p0 = P_BLOCK; p0 < N; p0 += P_BLOCK) {
    const int p1 = N - p0 > P_BLOCK ? p0 + P_BLOCK : N;
    panel(t, n, p0, p1, 0, m, false, y, n);
  }
}

/* The accumulation with its sizes fixed, for the square sizes that have
 * it (linalg/detail/fixed.h); square matrices take the tall form. */
template <class Set, bool RowFirst>
struct FixedAccumulation {
  template <int S>
  struct Op {
    LUM_INLINE static void run(const double *R, double *C, const double *r, double *y) {
      accumulate_sized<Set, RowFirst>(S, S, S, R, C, r, y);
    }
  };
};

template <class Set, bool RowFirst>
LUM_INLINE void accumulate_impl(int n, int m, int N, const double *R, double *C,
                                const double *r, double *y) {
  if (RowFirst && n == m && m == N &&
      with_fixed_square<Set, FixedAccumulation<Set, RowFirst>::template Op>(n, R, C, r, y))
    return;
  accumulate_sized<Set, RowFirst>(n, m, N, R, C, r, y);
}

struct Accumulate {
  template <class Set>
  static LUM_INLINE void run(bool row_first, int n, int m, int N, const double *R, double *C,
                             const double *r, double *y) {
    if (row_first)
      accumulate_impl<Set, true>(n, m, N, R, C, r, y);
    else
      accumulate_impl<Set, false>(n, m, N, R, C, r, y);
  }
};

}  // namespace

/* The set's instance of the accumulation, which the entries call. */
struct PinvKernels {
  void (*accumulate)(bool, int, int, int, const double *, double *, const double *, double *);
};

#define LUM_PINV_KERNELS_(name, ...)               \
  extern const PinvKernels pinv_kernels_##name;    \
  const PinvKernels pinv_kernels_##name = {LUM_ISA_INSTANCE(name, Accumulate)};
LUM_ISA_UNIT_SETS(LUM_PINV_KERNELS_)
#undef LUM_PINV_KERNELS_

}  // namespace lum::detail

#if LUM_ISA_ENTRIES

namespace lum::detail {

#define LUM_PINV_DECLARE_(name, attribute, test) extern const PinvKernels pinv_kernels_##name;
LUM_ISA_LIST(LUM_PINV_DECLARE_)
#undef LUM_PINV_DECLARE_
#define LUM_PINV_TABLE_(name, attribute, test) &pinv_kernels_##name,
const PinvKernels *const pinv_kernels[isa_count] = {LUM_ISA_LIST(LUM_PINV_TABLE_)};
#undef LUM_PINV_TABLE_

/* Which factor's element comes first in each product (v * u) of the
 * accumulation: the row factor's when X is tall, the column factor's when
 * it is wide. */
constexpr bool row_factor_first = true;
constexpr bool column_factor_first = false;

}  // namespace lum::detail

namespace lum {

void accumulate_on(Isa isa, bool row_first, int n, int m, int N, const double *R, double *C,
                   const double *r, double *y) {
  detail::pinv_kernels[isa]->accumulate(row_first, n, m, N, R, C, r, y);
}

void accumulate(bool row_first, int n, int m, int N, const double *R, double *C,
                const double *r, double *y) {
  accumulate_on(best(), row_first, n, m, N, R, C, r, y);
}

/* When a product on the way overflows although the cut-off itself may
 * not, the same products are formed from the significands of t and w_max
 * (frexp) and the exponents added at the end: a power of two scales a
 * product without changing its rounding, so this is the written product
 * rounded the same way as if the exponent range had no end, and infinite
 * only when that value is. Where the written product is finite it is used
 * as it is. */
double cutoff_of(double tol, double wmax, int L) {
  const double cutoff = ((tol * wmax) * (double)L) * 0x1p-52;
  if (!std::isinf(cutoff) || !std::isfinite(tol) || !std::isfinite(wmax)) return cutoff;
  int et = 0, ew = 0;
  const double ft = std::frexp(tol, &et);
  const double fw = std::frexp(wmax, &ew);
  return std::ldexp(((ft * fw) * (double)L) * 0x1p-52, et + ew);
}

void pseudo_inverse(double *ws, int m, int n, double tol, double *y) {
  const int L = m >= n ? m : n;
  const int k = m >= n ? n : m;
  svdcmp2_scratch(ws, L, k, y, m * n);
  const Segments<double> seg = segments(ws, L, k);

  const double *sv = seg.w;
  /* The largest singular value; NaN as soon as one of them is NaN. */
  double wmax = sv[0];
  for (int p = 1; p < k; ++p) {
    if (std::isnan(sv[p])) {
      wmax = sv[p];
      break;
    }
    if (sv[p] > wmax) wmax = sv[p];
  }
  const double cutoff = cutoff_of(tol, wmax, L);

  /* The reciprocals go into segment e, which svdcmp2 leaves as scratch. */
  double *r = seg.e;
  for (int p = 0; p < k; ++p) {
    r[p] = sv[p] > cutoff ? 1.0 / sv[p] : 0.0;
  }

  /* y(i, j) = sum over p of ((v * u) * r[p]), p ascending from +0.0:
   * tall, y = V*diag(r)*U' with v = V(i, p), u = U(j, p); wide, the
   * transposed problem's U*diag(r)*V' with v = V(j, p), u = U(i, p). */
  if (m >= n)
    accumulate(detail::row_factor_first, n, m, n, seg.V, seg.A, r, y);
  else
    accumulate(detail::column_factor_first, n, m, m, seg.A, seg.V, r, y);
}

}  // namespace lum

#endif  // LUM_ISA_ENTRIES
