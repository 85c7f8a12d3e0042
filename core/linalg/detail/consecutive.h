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
  P step, expect0, expect1, diff0, diff1;
  LUM_UNROLL
  for (int q = 0; q < L; ++q) {
    step[q] = 2 * L * d;
    expect0[q] = base + static_cast<std::uintptr_t>(q) * d;
    expect1[q] = base + static_cast<std::uintptr_t>(q + L) * d;
    diff0[q] = 0;
    diff1[q] = 0;
  }
  int i = 0;
  for (; i + 2 * L <= count; i += 2 * L) {
    diff0 |= load_addresses<L>(ptr + i) ^ expect0;
    diff1 |= load_addresses<L>(ptr + i + L) ^ expect1;
    expect0 += step;
    expect1 += step;
  }
  return (or_lanes<L>(diff0) | or_lanes<L>(diff1) | differences_from(ptr, i, count)) == 0;
}

}  // namespace lum::detail

#endif
