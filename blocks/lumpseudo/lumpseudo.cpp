/* lumpseudo: the pseudo-inverse of a matrix signal.
 *
 * Dialog parameters: the dimension vector [m n] and the tolerance t.
 * Input 0 is X (m x n), output 0 its pseudo-inverse (n x m), flat
 * column-major doubles. RWork holds the workspace of svdcmp2 for the
 * L x k problem (L = max(m, n), k = min(m, n); a wide X is factored as its
 * transpose) followed by the tolerance. Singular values at or below
 * ((t * w_max) * L) * 2^-52, w_max the largest of them, count as zero.
 * A matrix with a NaN or an infinity gives an output of NaN. */
#define S_FUNCTION_NAME lumpseudo
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "linalg/gather.h"
#include "linalg/pinv.h"
#include "svd/workspace.h"
#include "../common/lum_nonfinite.h"
#include "../common/lum_params.h"

static const char msg_count[] = "The parameter must be a 2 elements vector";
static const char msg_not_real_number[] = "The parameter must be a real number";
static const char msg_tolerance[] = "Tolerance must be greater than zero";

/* RWork is the SVD workspace followed by the tolerance. */
using lum::workspace_length_checked;

/* The tolerance checks; NULL when the tolerance passes. Its data are read
 * only once it is known to be a full, real array of numbers. */
static const char *check_tolerance(const mxArray *tol) {
  if (tol == NULL || mxGetNumberOfElements(tol) != 1) return msg_not_real_number;
  if (mxIsSparse(tol) || mxIsComplex(tol)) return msg_not_real_number;
  if (!mxIsNumeric(tol) && !mxIsLogical(tol)) return msg_not_real_number;
  /* Written so that NaN fails too. */
  if (!(lum_param_value(tol, 0) > 0.0)) return msg_tolerance;
  return NULL;
}

#define MDL_CHECK_PARAMETERS
static void mdlCheckParameters(SimStruct *S) {
  const mxArray *dims = ssGetSFcnParam(S, 0);
  const char *msg = lum_check_dims(dims, 2, msg_count);
  if (msg == NULL) msg = check_tolerance(ssGetSFcnParam(S, 1));
  if (msg == NULL) {
    const double rows = lum_param_value(dims, 0);
    const double cols = lum_param_value(dims, 1);
    const double m = lum_trunc_double(rows);
    const double n = lum_trunc_double(cols);
    /* The widths, the RWork length with its tolerance element, and the
     * extents the output call indexes up to, the tolerance included. */
    const double quantities[] = {rows,
                                 cols,
                                 rows * cols,
                                 workspace_length_checked(rows, cols),
                                 lum_trunc_double(workspace_length_checked(rows, cols)) + 1.0,
                                 m * n,
                                 workspace_length_checked(m, n) + 1.0};
    msg = lum_check_fit(quantities, sizeof quantities / sizeof quantities[0]);
  }
  if (msg != NULL) ssSetErrorStatus(S, msg);
}

static void mdlInitializeSizes(SimStruct *S) {
  ssSetNumSFcnParams(S, 2);
  if (ssGetSFcnParamsCount(S) != 2) return;
  mdlCheckParameters(S);
  if (ssGetErrorStatus(S) != NULL) return;

  const mxArray *dims = ssGetSFcnParam(S, 0);
  const double rows = lum_param_value(dims, 0);
  const double cols = lum_param_value(dims, 1);

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, lum_trunc(rows * cols));
  ssSetInputPortDirectFeedThrough(S, 0, 1);

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, lum_trunc(rows * cols));

  ssSetNumSampleTimes(S, 0);
  ssSetNumIWork(S, 2);
  ssSetNumRWork(S, lum_trunc(workspace_length_checked(rows, cols)) + 1);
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
  const int_T m = lum_trunc(rows);
  const int_T n = lum_trunc(cols);
  const int_T L = m >= n ? m : n;
  const int_T k = m >= n ? n : m;
  int_T *iwork = ssGetIWork(S);
  iwork[0] = m;
  iwork[1] = n;

  /* All of RWork, surplus included, starts at zero; the tolerance goes
   * just past the SVD workspace, where the output call reads it. With
   * non-integral dimension values that element lies before the end. */
  const int_T s = lum_trunc(workspace_length_checked(rows, cols));
  real_T *rwork = ssGetRWork(S);
  for (int_T i = 0; i <= s; ++i) rwork[i] = 0.0;
  rwork[lum::workspace_length(L, k)] = lum_param_value(ssGetSFcnParam(S, 1), 0);
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  const int_T *iwork = ssGetIWork(S);
  const int_T m = iwork[0];
  const int_T n = iwork[1];
  /* The factored matrix is L x k: X itself, or X' when X is wide. */
  const int_T L = m >= n ? m : n;
  const int_T k = m >= n ? n : m;
  real_T *rwork = ssGetRWork(S);
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  real_T *y = ssGetOutputPortRealSignal(S, 0);

  if (m >= n)
    lum::gather(u, m * n, rwork);
  else
    lum::gather_transposed(u, m, n, rwork);
  if (!lum_all_finite(rwork, m * n)) {
    lum_fill_nan(y, m * n, 1);
    return;
  }
  lum::pseudo_inverse(rwork, m, n, rwork[lum::workspace_length(L, k)], y);
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
