// The whole call for the smallest shapes, with m and n known when
// compiling: the same steps as for any shape (the phases' templates of
// svd/detail/, included before this file by svdcmp2.cpp and floors.cpp),
// so every element gets the same operations in the same order. With the
// sizes constant, the loops of phases 1 to 3 and of the rotations unroll
// and their bounds, group choices and tails cost nothing; the call itself
// is chosen by one switch on the shape, generated from the set's list of
// fixed shapes (svd_fixed in lum_tuning.h). (Measured: at 2x2 these fixed
// costs were two thirds of the core's instructions, at 8x8 a third.)
#ifndef LUM_SVD_SMALL_H
#define LUM_SVD_SMALL_H

#include <iterator>
#include <utility>

#include "lum_tuning.h"
#include "svd/detail/call.h"
#include "svd/detail/diagonalize.h"

namespace lum::detail {
namespace {

// The key of a shape in the switch: m and n below 2^15.
constexpr idx shape_key(idx m, idx n) { return m * 32768 + n; }

// The set's fixed shapes of at most 8 rows as a mask, bit (m-1)*8 + n-1.
template <class Set>
constexpr unsigned long long small_shape_mask() {
  unsigned long long mask = 0;
  for (const Shape &s : Set::svd_fixed)
    if (s.m <= 8 && s.n <= 8) mask |= 1ull << ((s.m - 1) * 8 + (s.n - 1));
  return mask;
}

// True when the set's list has the shape m x n (1 <= n <= m): one test of
// the mask up to 8 rows, the list beyond.
template <class Set>
LUM_INLINE bool has_fixed_path(idx m, idx n) {
  if (m <= 8) return (small_shape_mask<Set>() >> ((m - 1) * 8 + (n - 1))) & 1;
  const idx key = shape_key(m, n);
  return [&]<std::size_t... I>(std::index_sequence<I...>) LUM_INLINE_LAMBDA {
    return ((Set::svd_fixed[I].m > 8 &&
             key == shape_key(Set::svd_fixed[I].m, Set::svd_fixed[I].n)) ||
            ...);
  }(std::make_index_sequence<std::size(Set::svd_fixed)>{});
}

// f(M, N) with the sizes as std::integral_constant when the set's list has
// the shape m x n: false when it has not, and otherwise true with what f
// returned in `result`.
template <class Set, class R, class F>
LUM_INLINE bool with_fixed_shape(idx m, idx n, R *result, F f) {
  const idx key = shape_key(m, n);
  return [&]<std::size_t... I>(std::index_sequence<I...>) LUM_INLINE_LAMBDA {
    return ((key == shape_key(Set::svd_fixed[I].m, Set::svd_fixed[I].n) &&
             (*result = f(std::integral_constant<idx, Set::svd_fixed[I].m>{},
                          std::integral_constant<idx, Set::svd_fixed[I].n>{}),
              true)) ||
            ...);
  }(std::make_index_sequence<std::size(Set::svd_fixed)>{});
}

template <class Set, idx M, idx N>
LUM_INLINE Status svdcmp2_fixed(double *a) {
  const Prepared p = svdcmp2_front<Set>(a, M, N);
  const Status s = diagonalize_steps<Set, Rotations::at_once>(a, M, N, p.bidiag_norm, nullptr,
                                                              nullptr);
  svdcmp2_back(a, M, N, p.exponent);
  return s;
}

// The fixed path for an m x n call (1 <= n <= m), in a function of its
// own (inlined, it made the other shapes 3-5 % slower): false when the
// set's list has no such shape, and otherwise true with the call's status
// in `status`.
struct FactorFixed {
  template <class Set>
  static LUM_INLINE bool run(double *a, idx m, idx n, Status *status) {
    return with_fixed_shape<Set>(m, n, status, [&](auto M, auto N) LUM_INLINE_LAMBDA {
      return svdcmp2_fixed<Set, M(), N()>(a);
    });
  }
};

}  // namespace
}  // namespace lum::detail

#endif
