/* The test of consecutive pointers, L addresses to a vector: true when
 * ptr[i] == ptr[0] + i for every i < count. Compared as addresses, two
 * vectors a turn and without an early exit, so that the loop runs in
 * vector registers; it reads count pointers either way. */
#ifndef LUM_LINALG_DETAIL_CONSECUTIVE_H
#define LUM_LINALG_DETAIL_CONSECUTIVE_H

#include <cstdint>

#include "lum_isa.h"
#include "lum_vectors.h"

namespace lum::detail {

/* The bits in which ptr[i..count) differ from ptr[0] + i, one at a time:
 * the tail of the vector loops, and the whole check below their width. */
LUM_INLINE std::uintptr_t differences_from(const double *const *ptr, int i, int count) {
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(ptr[0]);
  std::uintptr_t rest = 0;
  for (; i < count; ++i)
    rest |= reinterpret_cast<std::uintptr_t>(ptr[i]) ^
            (base + sizeof(double) * static_cast<std::uintptr_t>(i));
  return rest;
}

template <int L>
LUM_INLINE bool consecutive_lanes(const double *const *ptr, int count) {
  using P = addr_vec<L>;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(ptr[0]);
  const std::uintptr_t d = sizeof(double);
  const P step = address_steps<L>(2 * L * d, 0);  // every lane 2L doubles on
  P expect0 = address_steps<L>(base, d);
  P expect1 = address_steps<L>(base + L * d, d);
  P diff0 = address_steps<L>(0, 0), diff1 = diff0;
  int i = 0;
  for (; i + 2 * L <= count; i += 2 * L) {
    diff0 |= load_addresses<L>(ptr + i) ^ expect0;
    diff1 |= load_addresses<L>(ptr + i + L) ^ expect1;
    expect0 += step;
    expect1 += step;
  }
  return (or_lanes<L>(diff0 | diff1) | differences_from(ptr, i, count)) == 0;
}

/* The test on the set with tuning row Set: in its own lanes from
 * wide_addresses_from pointers on, in four below (the wider vectors' set-up
 * and reduction cost more than they save on short runs). */
template <class Set>
LUM_INLINE bool consecutive_for(const double *const *ptr, int count) {
  if constexpr (Set::lanes > 4) {
    if (count < Set::wide_addresses_from) return consecutive_lanes<4>(ptr, count);
  }
  return consecutive_lanes<Set::lanes>(ptr, count);
}

}  // namespace lum::detail

#endif
