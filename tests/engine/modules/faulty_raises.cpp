/* Raises a MEX error in mdlOutputs. */
#define S_FUNCTION_NAME faulty_raises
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
  // mexErrMsgTxt does not return here, so a statement added below it would not run. The sum is
  // already in the output by then.
  mexErrMsgTxt("Gave up in mdlOutputs");
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
