/* Reads input port 0 as if its elements were contiguous behind the first
 * pointer; the output is input 0 alone. */
#define S_FUNCTION_NAME faulty_contiguous_input
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) {
  faultyDeclareSizes(S);
}

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  const real_T *u = ssGetInputPortRealSignalPtrs(S, 0)[0];
  real_T *y = ssGetOutputPortRealSignal(S, 0);
  for (int_T i = 0; i < FAULTY_WIDTH; ++i) y[i] = u[i];
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
