/* The product Z = X*Y, summed in the order lumprod defines.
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
#ifndef LUM_LINALG_PRODUCT_H
#define LUM_LINALG_PRODUCT_H

#include "lum_isa.h"
#include "linalg/gather.h"
#include "linalg/small_product.h"
#include "linalg/tiled_product.h"

namespace lum_product {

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

/* A strip of 4*RV rows of X, read in place. */
template <class XA>
struct Strip {
  XA x;
  int m, i;
  LUM_INLINE void load(v4d &v, int r, int k) const {
    vgather(v, x, i + 4 * r + k * m);
  }
};
/* A strip of 8 rows of X copied for a block of k from k0: consecutive
 * in k, whatever the stride or the pointers of X. */
struct PackedStrip {
  const double *buf;
  int k0;
  LUM_INLINE void load(v4d &v, int r, int k) const {
    v = lum_isa::load4(buf + (k - k0) * 8 + 4 * r);
  }
};

/* The term policy of the product (tiled_product.h) on the instruction set
 * with traits Set: term k of element (i, j) adds X(i,k)*Y(k,j) to its
 * running sum. Strips of eight rows are copied (`pack`) into `strip`,
 * consecutive in k. */
template <class Set, class XA, class YA>
struct ProductTerms {
  static constexpr bool kSixWide = Set::six_wide;
  /* Two steps of k per turn halve the loop's own instructions. */
  static constexpr bool kUnrollTerms = true;
  XA x;
  YA y;
  int m, p;
  bool pack;
  double *strip;

  struct Cols {
    YA y;
    int p, j;
    LUM_INLINE double at(int k, int c) const { return y[k + (j + c) * p]; }
    LUM_INLINE Cols plus(int c) const { return Cols{y, p, j + c}; }
  };
  struct Step {
    LUM_INLINE v4d sum(const v4d &acc, const v4d &xv, const v4d &bv) const {
      return acc + xv * bv;
    }
    LUM_INLINE double sum(double acc, double a, double b) const { return acc + a * b; }
  };
  LUM_INLINE Cols cols(int j) const { return Cols{y, p, j}; }
  LUM_INLINE double row(int i, int k) const { return x[i + k * m]; }
  LUM_INLINE Step step(int) const { return Step{}; }
  LUM_INLINE Strip<XA> strip4(int i) const { return Strip<XA>{x, m, i}; }
  template <class F>
  LUM_INLINE void strip8(int i, int k0, int k1, F f) const {
    if (pack) {
      for (int k = k0; k < k1; ++k)
        LUM_UNROLL
        for (int r = 0; r < 8; ++r) strip[(k - k0) * 8 + r] = x[i + r + k * m];
      f(PackedStrip{strip, k0});
    } else {
      f(Strip<XA>{x, m, i});
    }
  }
};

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

/* The product in blocks of k and of columns (Set's terms_block and
 * columns_block), for any sizes. */
template <class Set, class XA, class YA>
LUM_INLINE static void product_sized(int m, int p, int n, XA x, YA y, double *z) {
  if (m < 4) {
    narrow_product(m, p, n, x, y, z);
    return;
  }
  constexpr int K = Set::terms_block;
  constexpr int J = Set::columns_block;
  double strip[8 * K];
  const ProductTerms<Set, XA, YA> t{x, y, m, p, n >= Set::pack_from, strip};
  for (int k0 = 0; k0 < p; k0 += K) {
    const int k1 = p - k0 > K ? k0 + K : p;
    for (int jb = 0; jb < n; jb += J) {
      const int je = n - jb > J ? jb + J : n;
      lum_tiled::panel(t, m, k0, k1, jb, je, k0 == 0, z, m);
    }
  }
}

/* The product with its sizes fixed, for the square sizes that have it. */
template <class Set>
struct FixedProduct {
  template <int S>
  struct Op {
    template <class XA, class YA>
    LUM_INLINE static void run(XA x, YA y, double *z) {
      product_sized<Set>(S, S, S, x, y, z);
    }
  };
};
template <int S>
struct FixedNarrow {
  LUM_INLINE static void run(Indirect x, Indirect y, double *z) {
    narrow_product(S, S, S, x, y, z);
  }
};

template <class Set, class XA, class YA>
LUM_INLINE static void product(int m, int p, int n, XA x, YA y, double *z) {
  if (m == p && p == n &&
      lum_small_product::with_fixed_square<Set, FixedProduct<Set>::template Op>(m, x, y, z))
    return;
  product_sized<Set>(m, p, n, x, y, z);
}

/* The variants the dispatcher chooses from, one per instruction set of
 * lum_isa.h, and their tables; the tests call each. multiply_* checks the
 * pointers with its own instruction set's comparison and takes the path
 * they allow. */
#define LUMPROD_VARIANTS(SUFFIX, ATTR)                                         \
  using set_##SUFFIX = lum_isa::traits<lum_isa::SUFFIX>;                       \
  ATTR static inline void product_contiguous_##SUFFIX(                         \
      int m, int p, int n, const double *x, const double *y, double *z) {     \
    product<set_##SUFFIX>(m, p, n, Contiguous{x}, Contiguous{y}, z);           \
  }                                                                            \
  ATTR static inline void product_indirect_##SUFFIX(                           \
      int m, int p, int n, const double *const *x, const double *const *y,     \
      double *z) {                                                             \
    product<set_##SUFFIX>(m, p, n, Indirect{x}, Indirect{y}, z);               \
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
    /* scalar code: the baseline's choice of fixed sizes */
    if (m == p && p == n &&
        lum_small_product::with_fixed_square<lum_isa::traits<lum_isa::base>, FixedNarrow>(
            m, Indirect{x}, Indirect{y}, z))
      return;
    narrow_product(m, p, n, Indirect{x}, Indirect{y}, z);
    return;
  }
  lum_isa::kernel(multiply_variants, lum_isa::best())(m, p, n, x, y, z);
}

}  // namespace lum_product

#endif
