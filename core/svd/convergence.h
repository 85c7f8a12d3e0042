/* Convergence of the SVD: the iteration limit of each singular value, the
 * status the core's phase 4 and whole calls report to their callers
 * inside the core, and the message svdcmp2 prints when the limit is
 * reached. The message goes out through mexPrintf (svd/no_convergence.cpp,
 * the one file of core/ that sees the MEX interface). */
#ifndef LUM_SVD_CONVERGENCE_H
#define LUM_SVD_CONVERGENCE_H

/* Iterations allowed for each singular value; the message names it. */
#define LUM_SVD_MAX_ITERATIONS 50

namespace lum {

constexpr int max_iterations = LUM_SVD_MAX_ITERATIONS;

/* What a factorisation reports: every singular value converged, or one
 * reached the iteration limit (the workspace then holds the work so far,
 * the values not converged may be negative). */
enum class Status { converged, no_convergence };

/* Prints "No convergence in 50 SVDCMP2 iterations \n" through mexPrintf. */
void print_no_convergence();

}  // namespace lum

#endif
