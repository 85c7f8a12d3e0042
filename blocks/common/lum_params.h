/* Reading and checking the dialog parameters of the matrix blocks.
 *
 * Header-only, included by each block source after simstruc.h; it brings
 * in the core's lum_exact.h, whose pragmas keep the block's arithmetic
 * exact for the rest of the source whatever the build flags. Everything
 * here reads a parameter only through the array library, and never past
 * the parameter's data: a parameter of a class other than double is read
 * through mxGetData with the element type its class gives. */
#ifndef LUM_PARAMS_H
#define LUM_PARAMS_H

#include <stddef.h>

#include <cmath>
#include <limits>

#include "lum_exact.h"
#include "simstruc.h"

static const char lum_msg_not_real_finite[] =
    "Parameters must be real finite vectors";
static const char lum_msg_below_one[] = "Dimensions must be greater than zero";
static const char lum_msg_too_large[] = "Dimensions are too large";

/* Widths, work-vector lengths and every index a block forms are int_T:
 * each of them must stay below 2^31. */
static const double lum_int_limit = 2147483648.0;

/* Element i of a full numeric or logical parameter as a double: the value
 * converted to double (a logical as 0 or 1). NaN when there is no such
 * element or the class holds no numbers, so that no read goes past the
 * parameter's data. */
static inline double lum_param_value(const mxArray *p, size_t i) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (p == NULL || mxIsSparse(p) || i >= mxGetNumberOfElements(p)) return nan;
  const mxClassID cls = mxGetClassID(p);
  if (cls == mxDOUBLE_CLASS) return mxGetPr(p)[i];
  const void *data = mxGetData(p);
  if (data == NULL) return nan;
  switch (cls) {
    case mxSINGLE_CLASS: return (double)((const real32_T *)data)[i];
    case mxINT8_CLASS: return (double)((const int8_T *)data)[i];
    case mxUINT8_CLASS: return (double)((const uint8_T *)data)[i];
    case mxINT16_CLASS: return (double)((const int16_T *)data)[i];
    case mxUINT16_CLASS: return (double)((const uint16_T *)data)[i];
    case mxINT32_CLASS: return (double)((const int32_T *)data)[i];
    case mxUINT32_CLASS: return (double)((const uint32_T *)data)[i];
    case mxINT64_CLASS: return (double)((const int64_T *)data)[i];
    case mxUINT64_CLASS: return (double)((const uint64_T *)data)[i];
    case mxLOGICAL_CLASS: return ((const mxLogical *)data)[i] ? 1.0 : 0.0;
    default: return nan;
  }
}

/* The conversion of a dimension value to int_T, toward zero. Values that
 * passed the checks are in range; anything else gives 0 instead of an
 * undefined conversion. */
static inline int_T lum_trunc(double x) {
  if (!(x > -1.0 && x < lum_int_limit)) return 0;
  return (int_T)x;
}

/* Whether every element of a numeric parameter is finite, tested with
 * mxIsFinite in index order up to the first that is not. A double
 * parameter is read through mxGetPr, its count taken after the address. */
static inline bool lum_param_all_finite(const mxArray *p) {
  if (mxGetClassID(p) == mxDOUBLE_CLASS) {
    const double *pr = mxGetPr(p);
    const size_t count = mxGetNumberOfElements(p);
    if (pr == NULL) return count == 0;
    for (size_t i = 0; i < count; ++i) {
      if (!mxIsFinite(pr[i])) return false;
    }
    return true;
  }
  const size_t count = mxGetNumberOfElements(p);
  for (size_t i = 0; i < count; ++i) {
    if (!mxIsFinite(lum_param_value(p, i))) return false;
  }
  return true;
}

/* The checks every dimension vector goes through, in this order: a real,
 * full, non-empty numeric array; every element finite; exactly `count`
 * elements (else `count_msg`); every element at least 1. Returns the
 * message of the first failing check, or NULL when all pass. */
static inline const char *lum_check_dims(const mxArray *p, size_t count,
                                         const char *count_msg) {
  if (p == NULL) return lum_msg_not_real_finite;
  if (mxIsEmpty(p) || mxIsSparse(p) || mxIsComplex(p) || !mxIsNumeric(p)) {
    return lum_msg_not_real_finite;
  }
  if (!lum_param_all_finite(p)) return lum_msg_not_real_finite;
  if (mxGetNumberOfElements(p) != count) return count_msg;
  for (size_t i = 0; i < count; ++i) {
    /* Written so that a value that does not compare (NaN) fails too. */
    if (!(lum_param_value(p, i) >= 1.0)) return lum_msg_below_one;
  }
  return NULL;
}

/* The dimensions are too large when one of the given quantities (widths,
 * lengths, products of truncated dimensions, all formed in double and
 * non-negative) would not fit an int_T. Compared in double, before any
 * conversion. */
static inline const char *lum_check_fit(const double *quantities,
                                        size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!(quantities[i] < lum_int_limit)) return lum_msg_too_large;
  }
  return NULL;
}

/* A dimension value truncated toward zero, kept in double, for the
 * quantities of lum_check_fit. */
static inline double lum_trunc_double(double x) { return std::trunc(x); }

/* The smaller of two dimension values, as a double. */
static inline double lum_smaller_value(double rows, double cols) {
  return cols < rows ? cols : rows;
}

#endif
