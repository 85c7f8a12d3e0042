/* The core's code paths for the instruction sets a processor may have
 * (core/lum_isa.h), each callable on its own for the tests: svdcmp2 and
 * the entries of svdcmp2.h run the widest path the processor supports,
 * and every path gives bit-identical results. A path the processor lacks
 * must not be called (lum::runs tells). */
#ifndef LUM_SVDCMP2_VARIANTS_H
#define LUM_SVDCMP2_VARIANTS_H

#include "lum_isa.h"
#include "svd/convergence.h"

namespace lum {

/* The whole call with `count` doubles of scratch (none when null): with
 * the rotation log of svdcmp2_scratch whenever the scratch holds one, at
 * every size. */
Status factor_on(Isa isa, double *a, int m, int n, double *scratch, int count);
/* The least scratch with which a set's path keeps the log for n columns:
 * its group of rows times n, and 64 doubles (lum_tuning.h). */
int log_scratch_least(Isa isa, int n);
double bidiagonalize_on(Isa isa, double *a, int m, int n);
void accumulate_right_on(Isa isa, double *a, int m, int n);
void accumulate_left_on(Isa isa, double *a, int m, int n);
/* Phase 4, with the log when the scratch holds one. */
Status diagonalize_on(Isa isa, double *a, int m, int n, double bidiag_norm, int *sweeps,
                      double *scratch, int count);

}  // namespace lum

#endif
