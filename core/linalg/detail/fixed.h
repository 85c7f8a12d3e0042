/* Square products with their size fixed when compiling, for the sizes of
 * the set's list (fixed_squares in lum_tuning.h): Op<S>::run(args...) for
 * the size s, the same code as for any size with s a constant, so that
 * its loops unroll and its tile and tail choices cost nothing. The
 * elements' sums and their order are those of the code Op runs, whatever
 * the size; the choice is one switch, generated from the list. */
#ifndef LUM_LINALG_DETAIL_FIXED_H
#define LUM_LINALG_DETAIL_FIXED_H

#include <iterator>
#include <utility>

#include "lum_isa.h"

namespace lum::detail {

/* True when s has a fixed path on the set with tuning row Set, after
 * running it. */
template <class Set, template <int> class Op, class... Args>
LUM_INLINE bool with_fixed_square(int s, Args... args) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) LUM_INLINE_LAMBDA {
    return ((s == Set::fixed_squares[I] && (Op<Set::fixed_squares[I]>::run(args...), true)) ||
            ...);
  }(std::make_index_sequence<std::size(Set::fixed_squares)>{});
}

}  // namespace lum::detail

#endif
