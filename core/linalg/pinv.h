/* The pseudo-inverse of a matrix from its thin SVD: the largest singular
 * value, the cut-off, the reciprocals of the singular values above it,
 * and the accumulation y = V*diag(r)*U' (linalg/pinv.cpp). */
#ifndef LUM_LINALG_PINV_H
#define LUM_LINALG_PINV_H

namespace lum {

/* y (n x m) = the pseudo-inverse of the m x n matrix X, which the caller
 * has put into the SVD workspace `ws` of the L x k problem (L = max(m, n),
 * k = min(m, n)): X itself when tall, X' when wide. Singular values at or
 * below ((tol * w_max) * L) * 2^-52, w_max the largest of them, count as
 * zero. The workspace is used up: the reciprocals go into its segment e,
 * and the accumulation rearranges the factor it reads second where it
 * lies. y is free scratch for the core until the sums are written. On
 * non-convergence the SVD's message is printed, as svdcmp2 prints it. */
void pseudo_inverse(double *ws, int m, int n, double tol, double *y);

/* The cut-off ((t * w_max) * L) * 2^-52, multiplied in this order, and
 * infinite only when that value is beyond the exponent range. */
double cutoff_of(double tol, double wmax, int L);

}  // namespace lum

#endif
