/* Moves the engine's pointer to its output buffer. */
#define S_FUNCTION_NAME faulty_moved_pointer
#define S_FUNCTION_LEVEL 2

#include "simstruc.h"

#include "faulty_block.h"

static void mdlInitializeSizes(SimStruct *S) {
  faultyDeclareSizes(S);
}

static void mdlInitializeSampleTimes(SimStruct *S) { faultySampleTimes(S); }

static void mdlOutputs(SimStruct *S, int_T tid) {
  (void)tid;
  // The sum comes first, so all four elements are written before this call changes the pointer.
  faultySum(S);
  // Only the address stored in the SimStruct changes, by one element; no signal value is touched.
  S->outputPorts[0].signal = S->outputPorts[0].signal + 1;
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
