// The product Z = X*Y (linalg/product.h) on every instruction set.
//
// Every output element is summed exactly as the block defines it:
// starting from +0.0, adding X(i,k)*Y(k,j) for k ascending, each product
// and each sum rounded to double. What is free is the order in which the
// elements are computed, so the kernels work on register tiles of rows and
// columns at once (detail/tiled_product.h), each lane of a tile being one
// element's own running sum. No fused multiply-add is formed and nothing
// is reassociated.

#include "linalg/product.h"

#include <array>
#include <cstddef>
#include <type_traits>

#include "linalg/detail/consecutive.h"
#include "linalg/detail/fixed.h"
#include "linalg/detail/tiled_product.h"
#include "linalg/variants.h"
#include "lum_isa.h"
#include "lum_tuning.h"
#include "lum_vectors.h"

namespace lum::detail {
namespace {

/* Operand access: element index -> value. */
struct Contiguous {
  const double *base;
  double operator[](int i) const { return base[i]; }
};
struct Indirect {
  const double *const *ptr;
  double operator[](int i) const { return *ptr[i]; }
};

/* A vector of consecutive elements from index i. Vectors pass by
 * reference: these helpers are always inlined, and no vector crosses a
 * call. */
template <class W>
LUM_INLINE void vgather(W &v, Indirect a, int i) {
  v = lanes_from<W>(a.ptr + i, 0);
}
template <class W>
LUM_INLINE void vgather(W &v, Contiguous a, int i) {
  v = load<W>(a.base + i);
}

/* A strip of rows of X from i, read in place: vector r of width W holds
 * rows i + r*lanes .. */
template <class XA>
struct Strip {
  XA x;
  int m, i;
  template <class W>
  LUM_INLINE void load(W &v, int r, int k) const {
    vgather(v, x, i + lanes_of<W> * r + k * m);
  }
};
/* A strip of 2L rows of X copied for a block of k from k0: consecutive
 * in k, whatever the stride or the pointers of X. */
template <int L>
struct PackedStrip {
  const double *buf;
  int k0;
  template <class W>
  LUM_INLINE void load(W &v, int r, int k) const {
    v = detail::load<W>(buf + (k - k0) * 2 * L + L * r);
  }
};

/* The term policy of the product (tiled_product.h) on the instruction set
 * with tuning row Set: term k of element (i, j) adds X(i,k)*Y(k,j) to its
 * running sum. Strips of two vectors of rows are copied (`pack`) into
 * `buffer`, consecutive in k. */
template <class Set, class XA, class YA>
struct ProductTerms {
  using V = vec<Set::product_lanes>;
  static constexpr int L = Set::product_lanes;
  static constexpr int kWide = Set::wide_columns;
  /* Two steps of k per turn halve the loop's own instructions. */
  static constexpr bool kUnrollTerms = true;
  XA x;
  YA y;
  int m, p;
  bool pack;
  double *buffer;

  struct Cols {
    YA y;
    int p, j;
    LUM_INLINE double at(int k, int c) const { return y[k + (j + c) * p]; }
    LUM_INLINE Cols plus(int c) const { return Cols{y, p, j + c}; }
  };
  struct Step {
    template <class W>
    LUM_INLINE W sum(const W &acc, const W &xv, const W &bv) const {
      return acc + xv * bv;
    }
    LUM_INLINE double sum(double acc, double a, double b) const { return acc + a * b; }
  };
  LUM_INLINE Cols cols(int j) const { return Cols{y, p, j}; }
  LUM_INLINE double row(int i, int k) const { return x[i + k * m]; }
  LUM_INLINE Step step(int) const { return Step{}; }
  template <class W>
  LUM_INLINE Strip<XA> strip(int i) const {
    return Strip<XA>{x, m, i};
  }
  template <class F>
  LUM_INLINE void wide(int i, int k0, int k1, F f) const {
    if (pack) {
      for (int k = k0; k < k1; ++k)
        LUM_UNROLL
        for (int r = 0; r < 2 * L; ++r) buffer[(k - k0) * 2 * L + r] = x[i + r + k * m];
      f(PackedStrip<L>{buffer, k0});
    } else {
      f(Strip<XA>{x, m, i});
    }
  }
};

/* Fewer rows than a vector: one running sum per element, in a register,
 * with no blocking to set up. */
template <class XA, class YA>
LUM_INLINE void narrow_product(int m, int p, int n, XA x, YA y, double *z) {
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
LUM_INLINE void product_sized(int m, int p, int n, XA x, YA y, double *z) {
  if (m < 4) {
    narrow_product(m, p, n, x, y, z);
    return;
  }
  constexpr int K = Set::terms_block;
  constexpr int J = Set::columns_block;
  double buffer[2 * Set::product_lanes * K];
  const ProductTerms<Set, XA, YA> t{x, y, m, p, n >= Set::pack_from, buffer};
  for (int k0 = 0; k0 < p; k0 += K) {
    const int k1 = p - k0 > K ? k0 + K : p;
    for (int jb = 0; jb < n; jb += J) {
      const int je = n - jb > J ? jb + J : n;
      panel(t, m, k0, k1, jb, je, k0 == 0, z, m);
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

/* The sizes of the set's fixed squares within [from, to). */
template <class Set>
constexpr int fixed_squares_in(int from, int to) {
  int count = 0;
  for (const int s : Set::fixed_squares) count += s >= from && s < to;
  return count;
}
template <class Set, int From, int To>
constexpr auto fixed_squares_within() {
  std::array<int, fixed_squares_in<Set>(From, To)> sizes{};
  int count = 0;
  for (const int s : Set::fixed_squares)
    if (s >= From && s < To) sizes[static_cast<std::size_t>(count++)] = s;
  return sizes;
}

/* The products' choices of the 256-bit rows on a wider set: four lanes,
 * the tiles and blocks that go with them; of its fixed squares only those
 * of the rows it takes them for (the others would never run, and cost the
 * sanitizer build a third of this unit's compile time). */
template <class Set>
struct FourLaneProducts : Set {
  static constexpr int product_lanes = tuning_256::product_lanes;
  static constexpr int wide_columns = tuning_256::wide_columns;
  static constexpr int columns_block = tuning_256::columns_block;
  static constexpr auto fixed_squares =
      fixed_squares_within<Set, Set::indirect_four_from_rows, Set::indirect_wide_from_rows>();
};

template <class Set, class XA, class YA>
LUM_INLINE void product(int m, int p, int n, XA x, YA y, double *z) {
  /* Through the pointers, fewer rows than the set's strip of two vectors
   * are read in place vector by vector, a gather of lanes per tile: then,
   * from the rows where that was measured slower, the strips of four
   * lanes, whose two vectors are copied once. */
  if constexpr (Set::product_lanes > 4 && std::is_same_v<XA, Indirect>) {
    if (m >= Set::indirect_four_from_rows && m < Set::indirect_wide_from_rows) {
      product<FourLaneProducts<Set>>(m, p, n, x, y, z);
      return;
    }
  }
  if (m == p && p == n &&
      with_fixed_square<Set, FixedProduct<Set>::template Op>(m, x, y, z))
    return;
  product_sized<Set>(m, p, n, x, y, z);
}

struct ProductContiguous {
  template <class Set>
  static LUM_INLINE void run(int m, int p, int n, const double *x, const double *y, double *z) {
    product<Set>(m, p, n, Contiguous{x}, Contiguous{y}, z);
  }
};
struct ProductIndirect {
  template <class Set>
  static LUM_INLINE void run(int m, int p, int n, const double *const *x,
                             const double *const *y, double *z) {
    product<Set>(m, p, n, Indirect{x}, Indirect{y}, z);
  }
};
/* The pointers checked with the set's own comparison, then the path they
 * allow: the set's instance of either, each compiled once. */
struct Multiply {
  template <class Set>
  static LUM_INLINE void run(int m, int p, int n, const double *const *x,
                             const double *const *y, double *z) {
    if (consecutive_for<Set>(x, m * p) && consecutive_for<Set>(y, p * n))
      run_for<ProductContiguous, Set>(m, p, n, x[0], y[0], z);
    else
      run_for<ProductIndirect, Set>(m, p, n, x, y, z);
  }
};

}  // namespace

/* The set's instances, which the entries call. */
struct ProductKernels {
  void (*multiply)(int, int, int, const double *const *, const double *const *, double *);
  void (*contiguous)(int, int, int, const double *, const double *, double *);
  void (*indirect)(int, int, int, const double *const *, const double *const *, double *);
};

#define LUM_PRODUCT_KERNELS_(name, ...)                                         \
  extern const ProductKernels product_kernels_##name;                           \
  const ProductKernels product_kernels_##name = {LUM_ISA_INSTANCE(name, Multiply), \
                                                 LUM_ISA_INSTANCE(name, ProductContiguous), \
                                                 LUM_ISA_INSTANCE(name, ProductIndirect)};
LUM_ISA_UNIT_SETS(LUM_PRODUCT_KERNELS_)
#undef LUM_PRODUCT_KERNELS_

}  // namespace lum::detail

#if LUM_ISA_ENTRIES

namespace lum::detail {

#define LUM_PRODUCT_DECLARE_(name, attribute, test) \
  extern const ProductKernels product_kernels_##name;
LUM_ISA_LIST(LUM_PRODUCT_DECLARE_)
#undef LUM_PRODUCT_DECLARE_
#define LUM_PRODUCT_TABLE_(name, attribute, test) &product_kernels_##name,
const ProductKernels *const product_kernels[isa_count] = {LUM_ISA_LIST(LUM_PRODUCT_TABLE_)};
#undef LUM_PRODUCT_TABLE_

}  // namespace lum::detail

namespace lum {

void multiply(int m, int p, int n, const double *const *x, const double *const *y, double *z) {
  using namespace detail;
  /* Too narrow for vectors: nothing to gain from checking the pointers or
   * choosing a path. The rest is one call, so that nothing of this path
   * has to outlive a call. */
  if (m < 4) {
    /* scalar code: the baseline's choice of fixed sizes */
    if (m == p && p == n &&
        with_fixed_square<tuning<base>, FixedNarrow>(m, Indirect{x}, Indirect{y}, z))
      return;
    narrow_product(m, p, n, Indirect{x}, Indirect{y}, z);
    return;
  }
  product_kernels[best()]->multiply(m, p, n, x, y, z);
}

void product_contiguous_on(Isa isa, int m, int p, int n, const double *x, const double *y,
                           double *z) {
  detail::product_kernels[isa]->contiguous(m, p, n, x, y, z);
}

void product_indirect_on(Isa isa, int m, int p, int n, const double *const *x,
                         const double *const *y, double *z) {
  detail::product_kernels[isa]->indirect(m, p, n, x, y, z);
}

}  // namespace lum

#endif  // LUM_ISA_ENTRIES
