// The whole call for the smallest shapes, with m and n known when
// compiling: the same steps as for any shape (the phases' templates of
// svdcmp2.cpp, which includes this file inside its own namespace after
// them), so every element gets the same operations in the same order.
// With the sizes constant, the loops of phases 1 to 3 and of the
// rotations unroll and their bounds, group choices and tails cost
// nothing; the call itself is chosen by one switch on the shape.
// (Measured: at 2x2 these fixed costs were two thirds of the core's
// instructions, at 8x8 a third.)
#ifndef LUM_SVD_SMALL_H
#define LUM_SVD_SMALL_H

// The shapes the switch below has: up to four rows, square up to 8x8.
constexpr idx kFixedRowsMost = 4;
constexpr idx kFixedSquareMost = 8;

// Shapes with at most Set::small_rows rows take a fixed path, and so do
// the square ones up to Set::small_square.
template <class Set>
LUM_INLINE bool has_fixed_path(idx m, idx n) {
  static_assert(Set::small_rows <= kFixedRowsMost && Set::small_square <= kFixedSquareMost,
                "the fixed shapes' switch has no case for these");
  return m <= Set::small_rows || (m == n && m <= Set::small_square);
}

template <class Set, idx M, idx N>
LUM_INLINE void svdcmp2_fixed(double *a, BidiagonalizeStepsFn fused, PhaseFn left_paired) {
  const Prepared p = svdcmp2_front<Set>(a, M, N, fused, left_paired);
  diagonalize_steps<false>(a, M, N, p.bidiag_norm, nullptr, nullptr);
  svdcmp2_back(a, M, N, p.exponent);
}

// The fixed path for an m x n call (1 <= n <= m), if there is one: true
// when it ran.
template <class Set>
LUM_INLINE bool svdcmp2_small(double *a, idx m, idx n, BidiagonalizeStepsFn fused,
                              PhaseFn left_paired) {
  switch (m * 64 + n) {
#define LUM_SVD_SMALL_CASE(M, N)                      \
  case M * 64 + N:                                    \
    svdcmp2_fixed<Set, M, N>(a, fused, left_paired);  \
    return true;
    LUM_SVD_SMALL_CASE(1, 1)
    LUM_SVD_SMALL_CASE(2, 1)
    LUM_SVD_SMALL_CASE(2, 2)
    LUM_SVD_SMALL_CASE(3, 1)
    LUM_SVD_SMALL_CASE(3, 2)
    LUM_SVD_SMALL_CASE(3, 3)
    LUM_SVD_SMALL_CASE(4, 1)
    LUM_SVD_SMALL_CASE(4, 2)
    LUM_SVD_SMALL_CASE(4, 3)
    LUM_SVD_SMALL_CASE(4, 4)
    LUM_SVD_SMALL_CASE(5, 5)
    LUM_SVD_SMALL_CASE(6, 6)
    LUM_SVD_SMALL_CASE(7, 7)
    LUM_SVD_SMALL_CASE(8, 8)
#undef LUM_SVD_SMALL_CASE
    default:
      return false;
  }
}

#endif
