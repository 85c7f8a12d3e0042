/* Square products up to the instruction set's fixed_square (at most
 * kFixedSquare) with their size fixed when compiling: Op<S>::run(args...)
 * for the size s, the same code as for any size with s a constant, so that
 * its loops unroll and its tile and tail choices cost nothing (measured: at
 * 2x2 to 8x8 the loops' set-up and bounds took most of an output call).
 * The elements' sums and their order are those of the code Op runs,
 * whatever the size. */
#ifndef LUM_LINALG_SMALL_PRODUCT_H
#define LUM_LINALG_SMALL_PRODUCT_H

#include "lum_isa.h"

namespace lum_small_product {

/* The sizes the switch below has. */
enum { kFixedSquare = 8 };

/* True when s has a fixed path on the set with traits Set, after running
 * it. */
template <class Set, template <int> class Op, class... Args>
LUM_INLINE static bool with_fixed_square(int s, Args... args) {
  static_assert(Set::fixed_square <= kFixedSquare, "the switch has no case for these sizes");
  if (s > Set::fixed_square) return false;
  switch (s) {
    case 2: Op<2>::run(args...); return true;
    case 3: Op<3>::run(args...); return true;
    case 4: Op<4>::run(args...); return true;
    case 5: Op<5>::run(args...); return true;
    case 6: Op<6>::run(args...); return true;
    case 7: Op<7>::run(args...); return true;
    case 8: Op<8>::run(args...); return true;
    default: return false;
  }
}

}  // namespace lum_small_product

#endif
