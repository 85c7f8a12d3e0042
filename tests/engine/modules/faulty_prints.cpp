/* Prints through mexPrintf in mdlStart and in every output call, counting
 * the calls in IWork[0]. */
#define S_FUNCTION_NAME faulty_prints
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) {
  faultyDeclareSizes(S);
}

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

#define MDL_START
static void mdlStart(SimStruct *S) {
  ssGetIWork(S)[0] = 0;
  mexPrintf("faulty_prints: start\n");
}

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  faultySum(S);
  int_T *calls = ssGetIWork(S);
  ++calls[0];
  mexPrintf("faulty_prints: output call %d\n", (int)calls[0]);
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
