/* What the SVD blocks do with a matrix that holds a NaN or an infinity.
 *
 * Such a matrix has no meaningful factors, and the factorisation cannot be
 * trusted to say so: its zero and negligibility tests count NaN as zero
 * and as negligible, so a NaN can vanish and leave the plausible finite
 * factors of another matrix. The blocks therefore look once over the
 * gathered input and, when an element is not finite, skip the
 * factorisation and write NaN to every output element they write. */
#ifndef LUM_NONFINITE_H
#define LUM_NONFINITE_H

#include <cfloat>
#include <cmath>
#include <limits>

/* True when none of x[0..count) is NaN or infinite. No early exit, so
 * that the loop runs in vector registers. */
static inline bool lum_all_finite(const double *x, int count) {
  int finite = 1;
  for (int i = 0; i < count; ++i) finite &= std::fabs(x[i]) <= DBL_MAX;
  return finite != 0;
}

/* y[i*stride] = NaN for i < count. */
static inline void lum_fill_nan(double *y, int count, int stride) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < count; ++i) y[i * stride] = nan;
}

#endif
