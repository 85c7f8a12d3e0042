/* A module that answers to lumprod's name and declares its output one
 * element wider than the matrix lumprod's description gives that port:
 * what the runtime refuses, naming block, port and both counts, where a
 * description and its module part. Otherwise a sound product of widths
 * m*p and p*n, whose output is all zero. */
#define S_FUNCTION_NAME lumprod
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

static void mdlInitializeSizes(SimStruct *S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  const double *d = mxGetPr(ssGetSFcnParam(S, 0));
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  if (!ssSetNumInputPorts(S, 2)) return;
  ssSetInputPortWidth(S, 0, (int_T)(d[0] * d[1]));
  ssSetInputPortWidth(S, 1, (int_T)(d[1] * d[2]));
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetInputPortDirectFeedThrough(S, 1, 1);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, (int_T)(d[0] * d[2]) + 1);
  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 0);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
}

static void mdlInitializeSampleTimes(SimStruct *S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  real_T *y = ssGetOutputPortRealSignal(S, 0);
  for (int_T i = 0; i < ssGetOutputPortWidth(S, 0); ++i) y[i] = 0.0;
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
