/* The paths of core/linalg per instruction set of lum_isa.h, each
 * callable on its own for the tests; the entries of product.h, pinv.h
 * and gather.h run the widest the processor has. A path the processor
 * lacks must not be called (lum::runs tells). */
#ifndef LUM_LINALG_VARIANTS_H
#define LUM_LINALG_VARIANTS_H

#include "lum_isa.h"

namespace lum {

/* The product on the buffers themselves, and through the pointers. */
void product_contiguous_on(Isa isa, int m, int p, int n, const double *x, const double *y,
                           double *z);
void product_indirect_on(Isa isa, int m, int p, int n, const double *const *x,
                         const double *const *y, double *z);

/* The pseudo-inverse's accumulation: y (n x m) with
 *   y(i, j) = sum over p < N, ascending, from +0.0, of (R(i,p) * C(j,p)) * r[p]
 * (R of leading dimension n, C of leading dimension m); with row_first
 * false the product is formed as C(j,p) * R(i,p). C may be left
 * rearranged; y needs room for m*N doubles (N <= n). */
void accumulate(bool row_first, int n, int m, int N, const double *R, double *C,
                const double *r, double *y);
void accumulate_on(Isa isa, bool row_first, int n, int m, int N, const double *R, double *C,
                   const double *r, double *y);

/* The test of consecutive pointers. */
bool consecutive_on(Isa isa, const double *const *ptr, int count);

}  // namespace lum

#endif
