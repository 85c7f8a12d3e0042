/* Built for a SimStruct layout other than the engine's, which the wrapper
 * refuses when the engine registers it. */
#define S_FUNCTION_NAME faulty_old_layout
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
}

static void mdlTerminate(SimStruct *S) { (void)S; }

/* As if compiled against an older simstruc.h. */
#undef SS_LAYOUT_VERSION
#define SS_LAYOUT_VERSION 0

#include "sfunction_wrapper.c"
