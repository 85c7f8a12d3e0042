/* A small sound block for the engine's tests: y = 2u over a width n given
 * by its one dialog parameter. mdlStart keeps n in IWork[0], from which
 * every output call reads it, and counts in IWork[1] the RWork elements it
 * found NaN; IWork[2] and RWork it leaves as the engine filled them. */
#define S_FUNCTION_NAME good_gain
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

static const char msgNotReal[] = "The width must be a real double";
static const char msgNotScalar[] = "The width must be one number";
static const char msgRange[] =
    "The width must be a whole number from 0 to 2147483647";

static int_T widthOf(SimStruct *S) {
  return (int_T)mxGetPr(ssGetSFcnParam(S, 0))[0];
}

#define MDL_CHECK_PARAMETERS
static void mdlCheckParameters(SimStruct *S) {
  const mxArray *p = ssGetSFcnParam(S, 0);
  if (mxIsEmpty(p) || mxIsSparse(p) || mxIsComplex(p) || !mxIsNumeric(p) ||
      !mxIsDouble(p)) {
    ssSetErrorStatus(S, msgNotReal);
    return;
  }
  if (mxGetNumberOfElements(p) != 1) {
    ssSetErrorStatus(S, msgNotScalar);
    return;
  }
  const double w = mxGetPr(p)[0];
  if (!mxIsFinite(w) || w < 0.0 || w > 2147483647.0 || w != (double)(int_T)w)
    ssSetErrorStatus(S, msgRange);
}

static void mdlInitializeSizes(SimStruct *S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  mdlCheckParameters(S);
  if (ssGetErrorStatus(S) != NULL) return;

  const int_T n = widthOf(S);
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, n);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, n);
  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, n);
  ssSetNumIWork(S, 3);
  ssSetNumPWork(S, 1);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
}

static void mdlInitializeSampleTimes(SimStruct *S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

#define MDL_START
static void mdlStart(SimStruct *S) {
  int_T *iwork = ssGetIWork(S);
  const real_T *rwork = ssGetRWork(S);
  const int_T n = widthOf(S);
  int_T nans = 0;
  for (int_T i = 0; i < n; ++i)
    if (rwork[i] != rwork[i]) ++nans;
  iwork[0] = n;
  iwork[1] = nans;
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  real_T *y = ssGetOutputPortRealSignal(S, 0);
  const int_T n = ssGetIWork(S)[0];
  for (int_T i = 0; i < n; ++i) y[i] = 2.0 * *u[i];
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
