/* Reading a matrix input through its element pointers into a
 * column-major buffer, straight or transposed. When the pointers happen
 * to be consecutive (checked once per call) the values are copied from
 * the first one on; otherwise each is read through its own pointer. Only
 * copies: the values arrive unchanged either way. */
#ifndef LUM_LINALG_GATHER_H
#define LUM_LINALG_GATHER_H

namespace lum {

/* True when ptr[i] == ptr[0] + i for every i < count. */
bool consecutive(const double *const *ptr, int count);

/* dst[i] = *u[i] for i < count. */
void gather(const double *const *u, int count, double *dst);

/* The m x n input, transposed: dst[j + i*n] = *u[i + j*m]. */
void gather_transposed(const double *const *u, int m, int n, double *dst);

}  // namespace lum

#endif
