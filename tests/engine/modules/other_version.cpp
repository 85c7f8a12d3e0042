/* A sound block (y = u0 + u1) built as if by another version of the
 * project: its version note says 0.0.1. The engine loads it all the same. */
#define S_FUNCTION_NAME other_version
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) { faultyDeclareSizes(S); }

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  faultySum(S);
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#undef LUM_VERSION
#define LUM_VERSION "0.0.1"
#include "sfunction_wrapper.c"
