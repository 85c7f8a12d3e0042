/* lumprod: the product Z = X*Y of two matrix signals.
 *
 * Dialog parameter: the dimension vector [m p n]. Input 0 is X (m x p),
 * input 1 is Y (p x n), output 0 is Z (m x n), all flat column-major
 * doubles. IWork holds m, p, n from the start of the run on. */
#define S_FUNCTION_NAME lumprod
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "../common/lum_params.h"
#include "linalg/product.h"

static const char msg_count[] = "The parameter must be a 3 elements vector";

#define MDL_CHECK_PARAMETERS
static void mdlCheckParameters(SimStruct *S) {
  const mxArray *dims = ssGetSFcnParam(S, 0);
  const char *msg = lum_check_dims(dims, 3, msg_count);
  if (msg == NULL) {
    const double d0 = lum_param_value(dims, 0);
    const double d1 = lum_param_value(dims, 1);
    const double d2 = lum_param_value(dims, 2);
    const double m = lum_trunc_double(d0);
    const double p = lum_trunc_double(d1);
    const double n = lum_trunc_double(d2);
    /* The widths, the dimensions, and the element counts the output call
     * indexes up to. */
    const double quantities[] = {d0,    d1,    d2,    d0 * d1, d1 * d2,
                                 d0 * d2, m * p, p * n, m * n};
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
  const double d0 = lum_param_value(dims, 0);
  const double d1 = lum_param_value(dims, 1);
  const double d2 = lum_param_value(dims, 2);

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);

  if (!ssSetNumInputPorts(S, 2)) return;
  ssSetInputPortWidth(S, 0, lum_trunc(d0 * d1));
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetInputPortWidth(S, 1, lum_trunc(d1 * d2));
  ssSetInputPortDirectFeedThrough(S, 1, 1);

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, lum_trunc(d0 * d2));

  ssSetNumSampleTimes(S, 0);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 3);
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
  int_T *iwork = ssGetIWork(S);
  iwork[0] = lum_trunc(lum_param_value(dims, 0));
  iwork[1] = lum_trunc(lum_param_value(dims, 1));
  iwork[2] = lum_trunc(lum_param_value(dims, 2));
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  const int_T *iwork = ssGetIWork(S);
  const int_T m = iwork[0];
  const int_T p = iwork[1];
  const int_T n = iwork[2];
  InputRealPtrsType x = ssGetInputPortRealSignalPtrs(S, 0);
  InputRealPtrsType y = ssGetInputPortRealSignalPtrs(S, 1);
  real_T *z = ssGetOutputPortRealSignal(S, 0);

  /* Each element is ((0 + x(i,0)*y(0,j)) + x(i,1)*y(1,j)) + ..., summed
   * in registers tile by tile. */
  lum::multiply(m, p, n, x, y, z);
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
