/* The core's code paths for the instruction sets a processor may have
 * (core/lum_isa.h). svdcmp2 and the phase entries of svdcmp2.h run the
 * widest path the processor supports; every path gives bit-identical
 * results. The explicit entries below let tests run each path: a variant
 * is an instruction set's number, its lum_isa::Isa, or SVD_VARIANT_AUTO. */
#ifndef LUM_SVDCMP2_VARIANTS_H
#define LUM_SVDCMP2_VARIANTS_H

enum {
  SVD_VARIANT_AUTO = -1 /* the widest the processor supports */
};

/* 1 when this build has the variant and the processor can run it. */
int svd_variant_supported(int variant);

void svdcmp2_variant(double *a, int m, int n, int variant);
double svd_bidiagonalize_variant(double *a, int m, int n, int variant);
void svd_accumulate_right_variant(double *a, int m, int n, int variant);
void svd_accumulate_left_variant(double *a, int m, int n, int variant);
int svd_diagonalize_variant(double *a, int m, int n, double bidiag_norm,
                            int *sweeps, int variant);
/* The same with the rotation log of svdcmp2_scratch, used at every size
 * whenever the scratch is large enough. */
void svdcmp2_scratch_variant(double *a, int m, int n, double *scratch,
                             int count, int variant);
int svd_diagonalize_scratch_variant(double *a, int m, int n, double bidiag_norm,
                                    int *sweeps, double *scratch, int count,
                                    int variant);

#endif
