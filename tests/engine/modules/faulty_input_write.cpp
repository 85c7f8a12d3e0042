/* Writes to an element of its second input, casting away const. */
#define S_FUNCTION_NAME faulty_input_write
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
  InputRealPtrsType u1 = ssGetInputPortRealSignalPtrs(S, 1);
  *(real_T *)u1[2] = 0.5;
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
