/* Reading a matrix input through the host's element pointers into a
 * column-major buffer, straight or transposed. When the pointers happen
 * to be consecutive (checked once per call) the values are copied from
 * the first one on; otherwise each is read through its own pointer. Only
 * copies: the values arrive unchanged either way. */
#ifndef LUM_GATHER_H
#define LUM_GATHER_H

#include <cstdint>

/* True when ptr[i] == ptr[0] + i for every i < count. Compared as
 * addresses, four at a time in two pairs and without an early exit, so
 * that the loop runs in vector registers of the baseline instruction set;
 * it reads count pointers either way. */
static inline bool lum_consecutive(const double *const *ptr, int count) {
  typedef std::uint64_t u2 __attribute__((vector_size(16)));
  typedef std::uint64_t u2u __attribute__((vector_size(16), aligned(8), may_alias));
  const std::uint64_t base = reinterpret_cast<std::uintptr_t>(ptr[0]);
  const std::uint64_t d = sizeof(double);
  const u2 step = {4 * d, 4 * d};
  u2 expect0 = {base, base + d}, expect1 = {base + 2 * d, base + 3 * d};
  u2 diff0 = {0, 0}, diff1 = {0, 0};
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    diff0 |= *reinterpret_cast<const u2u *>(ptr + i) ^ expect0;
    diff1 |= *reinterpret_cast<const u2u *>(ptr + i + 2) ^ expect1;
    expect0 += step;
    expect1 += step;
  }
  std::uint64_t rest = diff0[0] | diff0[1] | diff1[0] | diff1[1];
  for (; i < count; ++i)
    rest |= reinterpret_cast<std::uintptr_t>(ptr[i]) ^
            (base + d * static_cast<std::uint64_t>(i));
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
