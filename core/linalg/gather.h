/* Reading a matrix input through the host's element pointers into a
 * column-major buffer, straight or transposed. When the pointers happen
 * to be consecutive (checked once per call) the values are copied from
 * the first one on; otherwise each is read through its own pointer. Only
 * copies: the values arrive unchanged either way. */
#ifndef LUM_GATHER_H
#define LUM_GATHER_H

#include <cstdint>

#include "lum_isa.h"

/* True when ptr[i] == ptr[0] + i for every i < count. Compared as
 * addresses, several at a time and without an early exit, so that the loop
 * runs in vector registers; it reads count pointers either way. With the
 * compiler's vector types the lanes hold four addresses, eight compared per
 * turn, and a variant per instruction set of lum_isa.h is chosen at the
 * call (AVX2 compares four in one register); the ISO path compares pairs. */
namespace lum_gather_detail {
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

#if LUM_GNU_EXTENSIONS
LUM_INLINE bool consecutive(const double *const *ptr, int count) {
  using lum_isa::v4p;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(ptr[0]);
  const std::uintptr_t d = sizeof(double);
  const v4p step = {8 * d, 8 * d, 8 * d, 8 * d};
  v4p expect0 = {base, base + d, base + 2 * d, base + 3 * d};
  v4p expect1 = expect0 + 4 * d;
  v4p diff0 = {0, 0, 0, 0}, diff1 = {0, 0, 0, 0};
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    diff0 |= lum_isa::load4_addresses(ptr + i) ^ expect0;
    diff1 |= lum_isa::load4_addresses(ptr + i + 4) ^ expect1;
    expect0 += step;
    expect1 += step;
  }
  const v4p diff = diff0 | diff1;
  return (diff[0] | diff[1] | diff[2] | diff[3] | differences_from(ptr, i, count)) == 0;
}
#else
inline bool consecutive(const double *const *ptr, int count) {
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
  return (diff0[0] | diff0[1] | diff1[0] | diff1[1] | differences_from(ptr, i, count)) == 0;
}
#endif

#define LUM_CONSECUTIVE_VARIANT(SUFFIX, ATTR)                                 \
  ATTR static inline bool consecutive_##SUFFIX(const double *const *ptr,      \
                                               int count) {                   \
    return consecutive(ptr, count);                                           \
  }
LUM_FOR_EACH_ISA(LUM_CONSECUTIVE_VARIANT)
#undef LUM_CONSECUTIVE_VARIANT

typedef bool (*Consecutive)(const double *const *, int);
static const Consecutive consecutive_variants[] = LUM_ISA_TABLE(consecutive_);
}  // namespace lum_gather_detail

/* The variant for `isa`, which the tests call one by one. */
static inline bool lum_consecutive_on(lum_isa::Isa isa, const double *const *ptr,
                                      int count) {
  return lum_isa::kernel(lum_gather_detail::consecutive_variants, isa)(ptr, count);
}

static inline bool lum_consecutive(const double *const *ptr, int count) {
  /* Below one turn of the vector loop only its scalar tail runs: done
   * here, without the call through the table (measured: a few ns of a
   * 2x2 output call). */
  if (count < 8) return lum_gather_detail::differences_from(ptr, 1, count) == 0;
  return lum_consecutive_on(lum_isa::best(), ptr, count);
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
