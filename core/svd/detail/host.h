/* The core's one tie to its host: the message svdcmp2 prints when a
 * singular value does not converge within the iteration limit, written
 * through the host's mexPrintf by host.cpp. Nothing else in core/ sees
 * the host's headers. */
#ifndef LUM_SVD_DETAIL_HOST_H
#define LUM_SVD_DETAIL_HOST_H

/* Iterations allowed for each singular value; the message names it. */
#define LUM_SVD_MAX_ITERATIONS 50

namespace lum_svd::detail {
/* Prints "No convergence in 50 SVDCMP2 iterations \n" through mexPrintf. */
void print_no_convergence();
}  // namespace lum_svd::detail

#endif
