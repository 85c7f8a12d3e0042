/* The product Z = X*Y, summed in the order lumprod defines: every output
 * element starts from +0.0 and adds X(i,k)*Y(k,j) for k ascending, each
 * product and each sum rounded to double. No fused multiply-add is formed
 * and nothing is reassociated; linalg/product.cpp computes the elements
 * in register tiles on the widest instruction set the processor has. */
#ifndef LUM_LINALG_PRODUCT_H
#define LUM_LINALG_PRODUCT_H

namespace lum {

/* Z (m x n) = X (m x p) * Y (p x n) through the inputs' element pointers:
 * straight from the buffers when the pointers happen to be consecutive
 * (checked once per call), and through them otherwise. */
void multiply(int m, int p, int n, const double *const *x, const double *const *y, double *z);

}  // namespace lum

#endif
