/* The numerical core's decomposition: thin singular value decomposition
 * in place in one flat workspace, and the overflow-safe hypotenuse it
 * rotates with.
 *
 * The workspace, its length and its segments are those of
 * svd/workspace.h.
 */
#ifndef LUM_SVDCMP2_H
#define LUM_SVDCMP2_H

#include "svd/convergence.h"

/* Length of the vector (a, b) without destructive overflow or underflow. */
double safe_hypot(double a, double b);

/* Factors the m x n matrix in segment A of `a` as U * diag(w) * V^T.
 * Returns at once, touching nothing, when n < 1 or m < n. On
 * non-convergence prints "No convergence in 50 SVDCMP2 iterations \n"
 * through mexPrintf and returns early: the singular values that had not
 * converged then may be negative. */
void svdcmp2(double *a, int m, int n);

/* svdcmp2 with `count` doubles of scratch at `scratch`, outside the
 * workspace, which the call may overwrite: the same results, bit for bit.
 * Once U and V together are large ((m + n) * n of at least 3 * 2^14
 * doubles on the 256-bit paths, 2^15 on the 512-bit one: lum_tuning.h),
 * phase 4 keeps its rotations of U and V there and applies them a batch
 * of sweeps at a time. Scratch of fewer than 16*n + 64 doubles (32*n + 64
 * on the 512-bit path) is not used. */
void svdcmp2_scratch(double *a, int m, int n, double *scratch, int count);

namespace lum {

/* svdcmp2_scratch (scratch may be null) without the message: the status
 * tells its callers inside the core whether every value converged. */
Status factor(double *a, int m, int n, double *scratch, int count);

/* The phases, for tests. svdcmp2 runs them in order on the (possibly
 * rescaled) matrix; bidiag_norm passes from phase 1 to phase 4. Each
 * returns at once, touching nothing, when n < 1 or m < n. Phase 1 may use
 * segment V as scratch, all of which phase 2 writes. */
double svd_bidiagonalize(double *a, int m, int n);  /* phase 1 */
void svd_accumulate_right(double *a, int m, int n); /* phase 2 */
void svd_accumulate_left(double *a, int m, int n);  /* phase 3 */
/* Phase 4. Returns 1 when every singular value converged, 0 when the
 * iteration limit was reached (after printing the message). When
 * `sweeps` is not null it receives the number of QR sweeps made. */
int svd_diagonalize(double *a, int m, int n, double bidiag_norm, int *sweeps);

/* Phase 4's chain alone on the bidiagonal form in w and e: its split
 * searches, shifts and sweeps exactly as phase 4 runs them, without
 * rotating U or V or negating a column of V (A and V are not touched).
 * The floor under phase 4, which the benchmarks time. */
Status diagonalize_chain(double *a, int m, int n, double bidiag_norm, int *sweeps);

/* The whole call's chain alone on the input in segment A: phases 1 to 3
 * updating only the column and the row that each next step reads first
 * (their dependent chain of sums, square roots, divisions and products),
 * then phase 4's chain (diagonalize_chain) on the bidiagonal form w, e of
 * norm `norm` that phase 1 gives the same input. The floor under a whole
 * call, which the benchmarks time; the workspace's results are not a
 * factorisation. */
Status factor_chain(double *a, int m, int n, const double *w, const double *e, double norm);

}  // namespace lum

#endif
