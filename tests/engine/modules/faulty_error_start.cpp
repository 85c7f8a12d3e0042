/* Sets its error status in mdlStart. */
#define S_FUNCTION_NAME faulty_error_start
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) {
  faultyDeclareSizes(S);
}

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

#define MDL_START
// MDL_START has to be defined before the wrapper is included, since that is how the wrapper learns
// of this optional method.
static void mdlStart(SimStruct *S) {
  // A string literal outlives this call, so a stored pointer to it stays valid.
  ssSetErrorStatus(S, "Cannot start");
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  faultySum(S);
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
