/* Writes just behind the last element of input port 0, as if the elements
 * were contiguous: past the end of the buffer, or, with scattered inputs,
 * into the slot after that element. */
#define S_FUNCTION_NAME faulty_input_overrun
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
  real_T *last = (real_T *)ssGetInputPortRealSignalPtrs(S, 0)[FAULTY_WIDTH - 1];
  last[1] = 0.0;
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
