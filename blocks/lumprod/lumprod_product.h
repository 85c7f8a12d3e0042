/* The product Z = X*Y behind lumprod's output call.
 *
 * Every output element is summed exactly as the block defines it:
 * starting from +0.0, adding X(i,k)*Y(k,j) for k ascending, each product
 * and each sum rounded to double. What is free is the order in which the
 * elements are computed, so the kernels work on register tiles of rows and
 * columns at once, each lane of a tile being one element's own running
 * sum. No fused multiply-add is formed and nothing is reassociated.
 *
 * Two ways to the operands: straight from the buffers when the host's
 * input pointers happen to be consecutive (checked once per call), and
 * through the pointers otherwise. Header-only; included by lumprod.cpp
 * and by the tests, which call each variant. */
#ifndef LUMPROD_PRODUCT_H
#define LUMPROD_PRODUCT_H

#include "../../core/linalg/small_product.h"
#include "../../core/lum_isa.h"
#include "../common/lum_gather.h"

namespace lumprod_product {

using lum_isa::v4d;

/* Operand access: element index -> value. */
struct Contiguous {
  const double *base;
  double operator[](int i) const { return base[i]; }
};
struct Indirect {
  const double *const *ptr;
  double operator[](int i) const { return *ptr[i]; }
};

/* Four consecutive elements from index i. Vectors pass by reference:
 * these helpers are always inlined, and no vector crosses a call. */
LUM_INLINE static void vgather(v4d &v, Indirect a, int i) {
  v = lum_isa::make4(*a.ptr[i], *a.ptr[i + 1], *a.ptr[i + 2], *a.ptr[i + 3]);
}
LUM_INLINE static void vgather(v4d &v, Contiguous a, int i) {
  v = lum_isa::load4(a.base + i);
}
LUM_INLINE static void vstore(double *p, const v4d &v) { lum_isa::store4(p, v); }

/* A strip of 4*RV rows of X, read in place. */
template <class XA>
struct Strip {
  XA x;
  int m, i;
  LUM_INLINE void load(v4d &v, int r, int k) const {
    vgather(v, x, i + 4 * r + k * m);
  }
};
/* A strip of 8 rows of X copied for k in [k0, k0 + K_BLOCK): consecutive
 * in k, whatever the stride or the pointers of X. */
struct PackedStrip {
  const double *buf;
  int k0;
  LUM_INLINE void load(v4d &v, int r, int k) const {
    v = lum_isa::load4(buf + (k - k0) * 8 + 4 * r);
  }
};

/* Blocks of k and of columns (a multiple of the tile's six) keep the
 * panel of Y in use within the second-level cache and the strip of X
 * within the first. Every block of columns copies the strips of X again,
 * from further out than the first-level cache: 132 columns take up to 264
 * in two blocks (256 in 120 would take three, the last of 16). */
enum { K_BLOCK = 256, J_BLOCK = 132 };

/* A tile of 4*RV rows and NC columns over k in [k0, k1): RV vectors per
 * column of the tile, each lane one element's running sum. The sum starts
 * from +0.0 at k0 = 0 and otherwise from the value stored in z, which is
 * the same double the sum had reached: splitting k changes no rounding. */
template <int RV, int NC, class XS, class YA>
LUM_INLINE static void tile(int m, int p, int k0, int k1, int i, int j, XS xs,
                            YA y, double *z) {
  v4d acc[NC][RV];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) {
      if (k0 == 0)
        acc[c][r] = LUM_SPLAT(0.0);
      else
        acc[c][r] = lum_isa::load4(z + i + 4 * r + (j + c) * m);
    }
  /* Two steps of k per turn halve the loop's own instructions. */
  _Pragma("GCC unroll 2")
  for (int k = k0; k < k1; ++k) {
    v4d xv[RV];
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) xs.load(xv[r], r, k);
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = y[k + (j + c) * p];
      const v4d bv = LUM_SPLAT(b);
      LUM_UNROLL
      for (int r = 0; r < RV; ++r) acc[c][r] = acc[c][r] + xv[r] * bv;
    }
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) vstore(z + i + 4 * r + (j + c) * m, acc[c][r]);
}

/* One row below the last full group of four: scalar sums over NC
 * columns. */
template <int NC, class XA, class YA>
LUM_INLINE static void tail_row(int m, int p, int k0, int k1, int i, int j,
                                XA x, YA y, double *z) {
  double acc[NC];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) acc[c] = k0 == 0 ? 0.0 : z[i + (j + c) * m];
  for (int k = k0; k < k1; ++k) {
    const double a = x[i + k * m];
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) acc[c] = acc[c] + a * y[k + (j + c) * p];
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) z[i + (j + c) * m] = acc[c];
}

/* Columns [jb, je) of a strip of 4*RV rows. */
template <int RV, class XS, class YA>
LUM_INLINE static void strip_columns(int m, int p, int k0, int k1, int i,
                                     int jb, int je, XS xs, YA y, double *z) {
  int j = jb;
  /* Eight rows by six columns: twelve running sums, two vectors of X and a
   * broadcast fill the sixteen vector registers. One or two columns left
   * over make narrow tiles that do little per load: then the last six go
   * with them as tiles of four and three. */
  if (RV == 2) {
    const int left = (je - jb) % 6;
    const int six_end = je - (left == 1 || left == 2 ? 6 + left : left);
    for (; j < six_end; j += 6) tile<RV, 6>(m, p, k0, k1, i, j, xs, y, z);
  }
  for (; j + 4 <= je; j += 4) tile<RV, 4>(m, p, k0, k1, i, j, xs, y, z);
  switch (je - j) {
    case 3: tile<RV, 3>(m, p, k0, k1, i, j, xs, y, z); break;
    case 2: tile<RV, 2>(m, p, k0, k1, i, j, xs, y, z); break;
    case 1: tile<RV, 1>(m, p, k0, k1, i, j, xs, y, z); break;
    default: break;
  }
}

/* Fewer rows than a vector: one running sum per element, in a register,
 * with no blocking to set up. */
template <class XA, class YA>
LUM_INLINE static void narrow_product(int m, int p, int n, XA x, YA y,
                                      double *z) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double acc = 0.0;
      for (int k = 0; k < p; ++k) acc = acc + x[i + k * m] * y[k + j * p];
      z[i + j * m] = acc;
    }
}

template <class XA, class YA>
LUM_INLINE static void product_sized(int m, int p, int n, XA x, YA y, double *z) {
  if (m < 4) {
    narrow_product(m, p, n, x, y, z);
    return;
  }
  /* The copied strip pays off once several column tiles reuse it. */
  const bool pack = n > 8;
  double strip[8 * K_BLOCK];
  for (int k0 = 0; k0 < p; k0 += K_BLOCK) {
    const int k1 = p - k0 > K_BLOCK ? k0 + K_BLOCK : p;
    for (int jb = 0; jb < n; jb += J_BLOCK) {
      const int je = n - jb > J_BLOCK ? jb + J_BLOCK : n;
      int i = 0;
      for (; i + 8 <= m; i += 8) {
        if (pack) {
          for (int k = k0; k < k1; ++k)
            LUM_UNROLL
            for (int r = 0; r < 8; ++r) strip[(k - k0) * 8 + r] = x[i + r + k * m];
          strip_columns<2>(m, p, k0, k1, i, jb, je, PackedStrip{strip, k0}, y, z);
        } else {
          strip_columns<2>(m, p, k0, k1, i, jb, je, Strip<XA>{x, m, i}, y, z);
        }
      }
      if (i + 4 <= m) {
        strip_columns<1>(m, p, k0, k1, i, jb, je, Strip<XA>{x, m, i}, y, z);
        i += 4;
      }
      for (; i < m; ++i) {
        int j = jb;
        for (; j + 4 <= je; j += 4) tail_row<4>(m, p, k0, k1, i, j, x, y, z);
        for (; j < je; ++j) tail_row<1>(m, p, k0, k1, i, j, x, y, z);
      }
    }
  }
}

/* The product with its sizes fixed, for the square sizes that have it. */
template <int S>
struct FixedProduct {
  template <class XA, class YA>
  LUM_INLINE static void run(XA x, YA y, double *z) {
    product_sized(S, S, S, x, y, z);
  }
};
template <int S>
struct FixedNarrow {
  LUM_INLINE static void run(Indirect x, Indirect y, double *z) {
    narrow_product(S, S, S, x, y, z);
  }
};

template <class XA, class YA>
LUM_INLINE static void product(int m, int p, int n, XA x, YA y, double *z) {
  if (m == p && p == n &&
      lum_small_product::with_fixed_square<FixedProduct>(m, x, y, z))
    return;
  product_sized(m, p, n, x, y, z);
}

/* The variants the dispatcher chooses from, one per instruction set of
 * lum_isa.h, and their tables; the tests call each. multiply_* checks the
 * pointers with its own instruction set's comparison and takes the path
 * they allow. */
#define LUMPROD_VARIANTS(SUFFIX, ATTR)                                         \
  ATTR static inline void product_contiguous_##SUFFIX(                         \
      int m, int p, int n, const double *x, const double *y, double *z) {     \
    product(m, p, n, Contiguous{x}, Contiguous{y}, z);                         \
  }                                                                            \
  ATTR static inline void product_indirect_##SUFFIX(                           \
      int m, int p, int n, const double *const *x, const double *const *y,     \
      double *z) {                                                             \
    product(m, p, n, Indirect{x}, Indirect{y}, z);                             \
  }                                                                            \
  ATTR static inline void multiply_##SUFFIX(                                   \
      int m, int p, int n, const double *const *x, const double *const *y,     \
      double *z) {                                                             \
    if (lum_gather_detail::consecutive(x, m * p) &&                            \
        lum_gather_detail::consecutive(y, p * n))                              \
      product_contiguous_##SUFFIX(m, p, n, x[0], y[0], z);                     \
    else                                                                       \
      product_indirect_##SUFFIX(m, p, n, x, y, z);                             \
  }
LUM_FOR_EACH_ISA(LUMPROD_VARIANTS)
#undef LUMPROD_VARIANTS

typedef void (*ContiguousProduct)(int, int, int, const double *, const double *,
                                  double *);
typedef void (*IndirectProduct)(int, int, int, const double *const *,
                                const double *const *, double *);
static const ContiguousProduct product_contiguous[] = LUM_ISA_TABLE(product_contiguous_);
static const IndirectProduct product_indirect[] = LUM_ISA_TABLE(product_indirect_);
static const IndirectProduct multiply_variants[] = LUM_ISA_TABLE(multiply_);

/* Z (m x n) = X (m x p) * Y (p x n) through the hosts' element pointers. */
static inline void multiply(int m, int p, int n, const double *const *x,
                            const double *const *y, double *z) {
  /* Too narrow for vectors: nothing to gain from checking the pointers or
   * choosing a path. The rest is one call, so that nothing of this path
   * has to outlive a call. */
  if (m < 4) {
    if (m == p && p == n &&
        lum_small_product::with_fixed_square<FixedNarrow>(m, Indirect{x}, Indirect{y}, z))
      return;
    narrow_product(m, p, n, Indirect{x}, Indirect{y}, z);
    return;
  }
  lum_isa::kernel(multiply_variants, lum_isa::best())(m, p, n, x, y, z);
}

}  // namespace lumprod_product

#endif
