/* Vectors of doubles for the kernels, of any width a set's tuning row
 * names (2, 4 or 8 lanes), with their loads and stores, the broadcast,
 * the lanes taken from separate columns, and vectors of addresses for
 * comparing pointers. With the compiler's vector types each width is one
 * or more registers of the set the kernel is compiled for; on the ISO C++
 * path they are structs whose operators do the same scalar arithmetic
 * lane by lane, operands in the order written. */
#ifndef LUM_VECTORS_H
#define LUM_VECTORS_H

#include <cstddef>
#include <cstdint>

#include "lum_isa.h"

namespace lum::detail {

#if LUM_GNU_EXTENSIONS

template <int L>
struct vector_types {
  /* L doubles, one element per lane. */
  typedef double type __attribute__((vector_size(8 * L)));
  /* The same, for loads and stores at any double-aligned address. */
  typedef double unaligned __attribute__((vector_size(8 * L), aligned(8), may_alias));
  /* L addresses as integers, for comparing pointers; the same for loads
   * at any pointer-aligned address. */
  typedef std::uintptr_t addresses __attribute__((vector_size(L * sizeof(std::uintptr_t))));
  typedef std::uintptr_t addresses_unaligned
      __attribute__((vector_size(L * sizeof(std::uintptr_t)), aligned(sizeof(void *)), may_alias));
};

template <int L>
using vec = typename vector_types<L>::type;
template <int L>
using addr_vec = typename vector_types<L>::addresses;

/* The number of lanes of a vector type. */
template <class V>
inline constexpr int lanes_of = static_cast<int>(sizeof(V) / sizeof(double));

template <class V>
LUM_INLINE V load(const double *p) {
  return *reinterpret_cast<const typename vector_types<lanes_of<V>>::unaligned *>(p);
}
template <class V>
LUM_INLINE void store(double *p, const V &v) {
  *reinterpret_cast<typename vector_types<lanes_of<V>>::unaligned *>(p) = v;
}

/* The addresses held in p[0..L-1]. */
template <int L>
LUM_INLINE addr_vec<L> load_addresses(const double *const *p) {
  return *reinterpret_cast<const typename vector_types<L>::addresses_unaligned *>(p);
}

/* x in every lane of a V, as LUM_SPLAT(V, x): a macro, so that the lanes
 * are built in the function that uses them. A helper function compiled
 * for the baseline returns a wide vector through memory, and inlined into
 * a wider set's path that store comes back as lane inserts: several
 * instructions where the path broadcasts with one. V is a kernel's
 * template-dependent vector type (the widths it is not are never
 * instantiated). */
#define LUM_SPLAT(V, x)                                                      \
  (__extension__({                                                           \
    const double lum_splat_x_ = (x);                                         \
    V lum_splat_v_;                                                          \
    if constexpr (sizeof(V) == 64)                                           \
      lum_splat_v_ = V{lum_splat_x_, lum_splat_x_, lum_splat_x_, lum_splat_x_, \
                       lum_splat_x_, lum_splat_x_, lum_splat_x_, lum_splat_x_}; \
    else if constexpr (sizeof(V) == 32)                                      \
      lum_splat_v_ = V{lum_splat_x_, lum_splat_x_, lum_splat_x_, lum_splat_x_}; \
    else                                                                     \
      lum_splat_v_ = V{lum_splat_x_, lum_splat_x_};                          \
    lum_splat_v_;                                                            \
  }))

/* Lane q of the result is c[q][k]; built from a list of its lanes, which
 * the compiler assembles in registers (lane by lane assignment goes
 * through memory). */
template <class V>
LUM_INLINE V lanes_from(const double *const *c, std::ptrdiff_t k) {
  if constexpr (lanes_of<V> == 8)
    return V{c[0][k], c[1][k], c[2][k], c[3][k], c[4][k], c[5][k], c[6][k], c[7][k]};
  else if constexpr (lanes_of<V> == 4)
    return V{c[0][k], c[1][k], c[2][k], c[3][k]};
  else
    return V{c[0][k], c[1][k]};
}

/* Two consecutive elements of L columns (4 or 8), one column per lane:
 * lo = {c0[k], c1[k], ...}, hi = {c0[k+1], c1[k+1], ...}. Two-element
 * loads paired into vectors and then interleaved. */
typedef double v2d_pair __attribute__((vector_size(16)));
typedef double v2du_pair __attribute__((vector_size(16), aligned(8), may_alias));
template <class V>
LUM_INLINE void transpose_pairs(const double *const *c, std::ptrdiff_t k, V &lo, V &hi) {
  typedef vec<4> v4;
  const auto pair = [&](int q) LUM_INLINE_LAMBDA {
    return *reinterpret_cast<const v2du_pair *>(c[q] + k);
  };
  /* {cq[k], cq[k+1], cr[k], cr[k+1]} */
  const auto two = [&](int q, int r) LUM_INLINE_LAMBDA {
    return v4(__builtin_shufflevector(pair(q), pair(r), 0, 1, 2, 3));
  };
  if constexpr (lanes_of<V> == 4) {
    const v4 ac = two(0, 2);
    const v4 bd = two(1, 3);
    lo = __builtin_shufflevector(ac, bd, 0, 4, 2, 6);
    hi = __builtin_shufflevector(ac, bd, 1, 5, 3, 7);
  } else {
    const V even = __builtin_shufflevector(two(0, 2), two(4, 6), 0, 1, 2, 3, 4, 5, 6, 7);
    const V odd = __builtin_shufflevector(two(1, 3), two(5, 7), 0, 1, 2, 3, 4, 5, 6, 7);
    lo = __builtin_shufflevector(even, odd, 0, 8, 2, 10, 4, 12, 6, 14);
    hi = __builtin_shufflevector(even, odd, 1, 9, 3, 11, 5, 13, 7, 15);
  }
}

/* The square of L vectors (4 or 8 lanes) transposed in registers: with
 * r[q] holding L consecutive rows of column q, afterwards r[t] holds row t
 * of the L columns, column q in lane q. */
template <class V>
LUM_INLINE void transpose_square(V *r) {
  if constexpr (lanes_of<V> == 8) {
    V t[8], u[8];
    LUM_UNROLL
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
      t[2 * i + 1] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    LUM_UNROLL
    for (int i = 0; i < 2; ++i)
      LUM_UNROLL
      for (int p = 0; p < 2; ++p) {
        u[4 * i + p] = __builtin_shufflevector(t[4 * i + p], t[4 * i + 2 + p], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * i + 2 + p] =
            __builtin_shufflevector(t[4 * i + p], t[4 * i + 2 + p], 2, 3, 10, 11, 6, 7, 14, 15);
      }
    LUM_UNROLL
    for (int p = 0; p < 4; ++p) {
      r[p] = __builtin_shufflevector(u[p], u[4 + p], 0, 1, 2, 3, 8, 9, 10, 11);
      r[4 + p] = __builtin_shufflevector(u[p], u[4 + p], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  } else {
    const V t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
    const V t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const V t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
    const V t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  }
}

/* {a, a + d, a + 2d, ...}: lane q holds a + q*d. */
template <int L>
LUM_INLINE addr_vec<L> address_steps(std::uintptr_t a, std::uintptr_t d) {
  /* The steps, a constant where d is one, plus a broadcast: lanes built
   * one by one from a take a chain of inserts instead. */
  addr_vec<L> steps;
  if constexpr (L == 8)
    steps = addr_vec<L>{0, d, 2 * d, 3 * d, 4 * d, 5 * d, 6 * d, 7 * d};
  else
    steps = addr_vec<L>{0, d, 2 * d, 3 * d};
  return steps + a;
}

/* The bitwise or of an address vector's lanes: halves or-ed together down
 * to four lanes, then lane by lane. */
template <int L>
LUM_INLINE std::uintptr_t or_lanes(const addr_vec<L> &v) {
  if constexpr (L == 8) {
    const addr_vec<4> half = __builtin_shufflevector(v, v, 0, 1, 2, 3) |
                             __builtin_shufflevector(v, v, 4, 5, 6, 7);
    return or_lanes<4>(half);
  } else {
    std::uintptr_t r = 0;
    LUM_UNROLL
    for (int q = 0; q < L; ++q) r |= v[q];
    return r;
  }
}

#else

/* L doubles, one element per lane; each operator does the scalar
 * operation lane by lane, operands in the order written. */
template <int L>
struct vec_struct {
  double lane[L];
  double operator[](int i) const { return lane[i]; }
  double &operator[](int i) { return lane[i]; }
};
template <int L>
using vec = vec_struct<L>;

template <class V>
struct lanes_of_struct;
template <int L>
struct lanes_of_struct<vec_struct<L>> {
  static constexpr int value = L;
};
template <class V>
inline constexpr int lanes_of = lanes_of_struct<V>::value;

template <int L>
inline vec<L> operator+(const vec<L> &a, const vec<L> &b) {
  vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a.lane[i] + b.lane[i];
  return r;
}
template <int L>
inline vec<L> operator-(const vec<L> &a, const vec<L> &b) {
  vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a.lane[i] - b.lane[i];
  return r;
}
template <int L>
inline vec<L> operator-(const vec<L> &a) {
  vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = -a.lane[i];
  return r;
}
template <int L>
inline vec<L> operator*(const vec<L> &a, const vec<L> &b) {
  vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a.lane[i] * b.lane[i];
  return r;
}

template <int L>
inline vec<L> operator/(const vec<L> &a, const vec<L> &b) {
  vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a.lane[i] / b.lane[i];
  return r;
}

template <class V>
inline V load(const double *p) {
  V r;
  for (int i = 0; i < lanes_of<V>; ++i) r.lane[i] = p[i];
  return r;
}
template <class V>
inline void store(double *p, const V &v) {
  for (int i = 0; i < lanes_of<V>; ++i) p[i] = v.lane[i];
}
template <class V>
inline V splat(double x) {
  V r;
  for (int i = 0; i < lanes_of<V>; ++i) r.lane[i] = x;
  return r;
}
/* x in every lane of a V. */
#define LUM_SPLAT(V, x) (::lum::detail::splat<V>(x))

template <class V>
inline V lanes_from(const double *const *c, std::ptrdiff_t k) {
  V v;
  for (int q = 0; q < lanes_of<V>; ++q) v.lane[q] = c[q][k];
  return v;
}

template <class V>
inline void transpose_pairs(const double *const *c, std::ptrdiff_t k, V &lo, V &hi) {
  lo = lanes_from<V>(c, k);
  hi = lanes_from<V>(c, k + 1);
}

template <class V>
inline void transpose_square(V *r) {
  constexpr int L = lanes_of<V>;
  V t[L];
  for (int q = 0; q < L; ++q)
    for (int p = 0; p < L; ++p) t[p].lane[q] = r[q].lane[p];
  for (int p = 0; p < L; ++p) r[p] = t[p];
}

/* L addresses as integers, one per lane. */
template <int L>
struct addr_vec {
  std::uintptr_t lane[L];
  std::uintptr_t operator[](int i) const { return lane[i]; }
  std::uintptr_t &operator[](int i) { return lane[i]; }
};

template <int L>
inline addr_vec<L> operator^(const addr_vec<L> &a, const addr_vec<L> &b) {
  addr_vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a.lane[i] ^ b.lane[i];
  return r;
}
template <int L>
inline addr_vec<L> &operator|=(addr_vec<L> &a, const addr_vec<L> &b) {
  for (int i = 0; i < L; ++i) a.lane[i] |= b.lane[i];
  return a;
}
template <int L>
inline addr_vec<L> operator|(const addr_vec<L> &a, const addr_vec<L> &b) {
  addr_vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a.lane[i] | b.lane[i];
  return r;
}
template <int L>
inline addr_vec<L> address_steps(std::uintptr_t a, std::uintptr_t d) {
  addr_vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = a + static_cast<std::uintptr_t>(i) * d;
  return r;
}
template <int L>
inline addr_vec<L> &operator+=(addr_vec<L> &a, const addr_vec<L> &b) {
  for (int i = 0; i < L; ++i) a.lane[i] += b.lane[i];
  return a;
}

template <int L>
inline addr_vec<L> load_addresses(const double *const *p) {
  addr_vec<L> r;
  for (int i = 0; i < L; ++i) r.lane[i] = reinterpret_cast<std::uintptr_t>(p[i]);
  return r;
}

template <int L>
inline std::uintptr_t or_lanes(const addr_vec<L> &v) {
  std::uintptr_t r = 0;
  for (int q = 0; q < L; ++q) r |= v[q];
  return r;
}

#endif

/* The lanes of v stored back where lanes_from took them: c[q][k] = v[q]. */
template <class V>
LUM_INLINE void lanes_to(double *const *c, std::ptrdiff_t k, const V &v) {
  LUM_UNROLL
  for (int q = 0; q < lanes_of<V>; ++q) c[q][k] = v[q];
}

}  // namespace lum::detail

#endif
