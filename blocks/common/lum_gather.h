/* Reading a matrix input through the host's element pointers into a
 * column-major buffer, straight or transposed. When the pointers happen
 * to be consecutive (checked once per call) the values are copied from
 * the first one on; otherwise each is read through its own pointer. Only
 * copies: the values arrive unchanged either way. */
#ifndef LUM_GATHER_H
#define LUM_GATHER_H

/* True when ptr[i] == ptr[0] + i for every i < count. */
static inline bool lum_consecutive(const double *const *ptr, int count) {
  const double *base = ptr[0];
  for (int i = 1; i < count; ++i)
    if (ptr[i] != base + i) return false;
  return true;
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
