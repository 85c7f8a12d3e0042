/* The plain form of the SVD core, the oracle of the optimised one: same
 * contract as svdcmp2.h, each entry suffixed _reference. */
#ifndef LUM_SVDCMP2_REFERENCE_H
#define LUM_SVDCMP2_REFERENCE_H

double safe_hypot_reference(double a, double b);
void svdcmp2_reference(double *a, int m, int n);
double svd_bidiagonalize_reference(double *a, int m, int n);
void svd_accumulate_right_reference(double *a, int m, int n);
void svd_accumulate_left_reference(double *a, int m, int n);
int svd_diagonalize_reference(double *a, int m, int n, double bidiag_norm,
                              int *sweeps);

#endif
