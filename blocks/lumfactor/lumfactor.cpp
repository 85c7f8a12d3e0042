/* lumfactor: the thin singular value decomposition X = U*S*V' of a matrix
 * signal.
 *
 * Dialog parameter: the dimension vector [m n]. Input 0 is X (m x n);
 * with k = min(m, n), output 0 is U (m x k), output 1 is S (k x k, only
 * its diagonal written) and output 2 is V (n x k), all flat column-major
 * doubles. RWork is the workspace of svdcmp2; a matrix with fewer rows
 * than columns is factored as its transpose, with U and V swapped. A
 * matrix with a NaN or an infinity gives NaN in every element written. */
#define S_FUNCTION_NAME lumfactor
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "svd/svdcmp2.h"
#include "svd/workspace.h"
#include "linalg/gather.h"
#include "../common/lum_nonfinite.h"
#include "../common/lum_params.h"

static const char msg_count[] = "The parameter must be a 2 elements vector";

/* RWork is the SVD workspace, all of it. */
using lum::workspace_length_checked;

#define MDL_CHECK_PARAMETERS
static void mdlCheckParameters(SimStruct *S) {
  const mxArray *dims = ssGetSFcnParam(S, 0);
  const char *msg = lum_check_dims(dims, 2, msg_count);
  if (msg == NULL) {
    const double rows = lum_param_value(dims, 0);
    const double cols = lum_param_value(dims, 1);
    const double kd = lum_smaller_value(rows, cols);
    const double m = lum_trunc_double(rows);
    const double n = lum_trunc_double(cols);
    /* The widths, the RWork length, and the extents the output call
     * indexes up to: the input matrix and the SVD workspace. */
    const double quantities[] = {rows,      cols,        cols * rows,
                                 kd * rows, kd * kd,     kd * cols,
                                 workspace_length_checked(rows, cols), m * n,
                                 workspace_length_checked(m, n)};
    msg = lum_check_fit(quantities, sizeof quantities / sizeof quantities[0]);
  }
  if (msg != NULL) ssSetErrorStatus(S, msg);
}

static void mdlInitializeSizes(SimStruct *S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  mdlCheckParameters(S);
  if (ssGetErrorStatus(S) != NULL) return;

  const mxArray *dims = ssGetSFcnParam(S, 0);
  const double rows = lum_param_value(dims, 0);
  const double cols = lum_param_value(dims, 1);
  const double kd = lum_smaller_value(rows, cols);

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, lum_trunc(cols * rows));
  ssSetInputPortDirectFeedThrough(S, 0, 1);

  if (!ssSetNumOutputPorts(S, 3)) return;
  ssSetOutputPortWidth(S, 0, lum_trunc(kd * rows));
  ssSetOutputPortWidth(S, 1, lum_trunc(kd * kd));
  ssSetOutputPortWidth(S, 2, lum_trunc(kd * cols));

  ssSetNumSampleTimes(S, 0);
  ssSetNumRWork(S, lum_trunc(workspace_length_checked(rows, cols)));
  ssSetNumIWork(S, 2);
  ssSetNumPWork(S, 0);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
}

static void mdlInitializeSampleTimes(SimStruct *S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

#define MDL_START
static void mdlStart(SimStruct *S) {
  const mxArray *dims = ssGetSFcnParam(S, 0);
  const double rows = lum_param_value(dims, 0);
  const double cols = lum_param_value(dims, 1);
  int_T *iwork = ssGetIWork(S);
  iwork[0] = lum_trunc(rows);
  iwork[1] = lum_trunc(cols);

  /* All of RWork, surplus included, starts at zero. */
  const int_T length = lum_trunc(workspace_length_checked(rows, cols));
  real_T *rwork = ssGetRWork(S);
  for (int_T i = 0; i < length; ++i) rwork[i] = 0.0;
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  const int_T *iwork = ssGetIWork(S);
  const int_T m = iwork[0];
  const int_T n = iwork[1];
  real_T *rwork = ssGetRWork(S);
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  real_T *uOut = ssGetOutputPortRealSignal(S, 0);
  real_T *sOut = ssGetOutputPortRealSignal(S, 1);
  real_T *vOut = ssGetOutputPortRealSignal(S, 2);

  const int_T k = m >= n ? n : m;
  if (m >= n)
    lum::gather(u, m * n, rwork);
  else
    lum::gather_transposed(u, m, n, rwork);
  if (!lum_all_finite(rwork, m * n)) {
    lum_fill_nan(uOut, m * k, 1);
    lum_fill_nan(sOut, k, k + 1);
    lum_fill_nan(vOut, n * k, 1);
    return;
  }

  if (m >= n) {
    /* Tall or square: factor X itself; k = n. Until the factors are
     * copied out, the U output is free scratch for the core. */
    svdcmp2_scratch(rwork, m, n, uOut, m * n);
    const lum::Segments<real_T> ws = lum::segments(rwork, m, n);
    for (int_T i = 0; i < m * n; ++i) uOut[i] = ws.A[i];
    for (int_T i = 0; i < n; ++i) sOut[i * (n + 1)] = ws.w[i];
    for (int_T i = 0; i < n * n; ++i) vOut[i] = ws.V[i];
  } else {
    /* Wide: factor X' (n x m); its left factor is V, its right one U;
     * k = m. The V output is free scratch until then. */
    svdcmp2_scratch(rwork, n, m, vOut, m * n);
    const lum::Segments<real_T> ws = lum::segments(rwork, n, m);
    for (int_T i = 0; i < m * n; ++i) vOut[i] = ws.A[i];
    for (int_T i = 0; i < m; ++i) sOut[i * (m + 1)] = ws.w[i];
    for (int_T i = 0; i < m * m; ++i) uOut[i] = ws.V[i];
  }
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
