/* Writes one element past the end of its output. */
#define S_FUNCTION_NAME faulty_output_overrun
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) {
  faultyDeclareSizes(S);
}

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  faultySum(S);
  // The sum fills indices 0 to 3, so index 4 is the first slot behind them and the four results
  // themselves stay correct.
  ssGetOutputPortRealSignal(S, 0)[FAULTY_WIDTH] = 1.0;
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
