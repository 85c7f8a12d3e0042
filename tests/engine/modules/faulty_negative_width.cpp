/* Declares a negative output width. */
#define S_FUNCTION_NAME faulty_negative_width
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) {
  faultyDeclareSizes(S);
  // Has to follow faultyDeclareSizes, which creates the port and gives it width 4; the later call
  // replaces that with -1, while both inputs keep 4.
  ssSetOutputPortWidth(S, 0, -1);
}

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  faultySum(S);
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
