/* Reading a matrix input through the host's element pointers into a
 * column-major buffer, straight or transposed. When the pointers happen
 * to be consecutive (checked once per call) the values are copied from
 * the first one on; otherwise each is read through its own pointer. Only
 * copies: the values arrive unchanged either way. */
#ifndef LUM_GATHER_H
#define LUM_GATHER_H

#include <cstdint>

#include "../../core/lum_isa.h"

/* True when ptr[i] == ptr[0] + i for every i < count. Compared as
 * addresses, four at a time in two pairs and without an early exit, so
 * that the loop runs in vector registers of the baseline instruction set;
 * it reads count pointers either way. */
static inline bool lum_consecutive(const double *const *ptr, int count) {
  using lum_isa::v2p;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(ptr[0]);
  const std::uintptr_t d = sizeof(double);
  const v2p step = lum_isa::make2(4 * d, 4 * d);
  v2p expect0 = lum_isa::make2(base, base + d);
  v2p expect1 = lum_isa::make2(base + 2 * d, base + 3 * d);
  v2p diff0 = lum_isa::make2(0, 0), diff1 = lum_isa::make2(0, 0);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    diff0 |= lum_isa::load2_addresses(ptr + i) ^ expect0;
    diff1 |= lum_isa::load2_addresses(ptr + i + 2) ^ expect1;
    expect0 += step;
    expect1 += step;
  }
  std::uintptr_t rest = diff0[0] | diff0[1] | diff1[0] | diff1[1];
  for (; i < count; ++i)
    rest |= reinterpret_cast<std::uintptr_t>(ptr[i]) ^
            (base + d * static_cast<std::uintptr_t>(i));
  return rest == 0;
}

/* dst[i] = *u[i] for i < count. */
static inline void lum_gather(const double *const *u, int count, double *dst) {
  if (lum_consecutive(u, count)) {
    const double *src = u[0];
    for (int i = 0; i < count; ++i) dst[i] = src[i];
  } else {
    for (int i = 0; i < count; ++i) dst[i] = *u[i];
  }
}

/* The m x n input, transposed: dst[j + i*n] = *u[i + j*m]. */
static inline void lum_gather_transposed(const double *const *u, int m, int n,
                                         double *dst) {
  if (lum_consecutive(u, m * n)) {
    const double *src = u[0];
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) dst[j + i * n] = src[i + j * m];
  } else {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) dst[j + i * n] = *u[i + j * m];
  }
}

#endif
