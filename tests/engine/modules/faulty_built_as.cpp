/* Built under this S-function name but installed as faulty_renamed, so
 * that the wrapper refuses the name it is loaded under. */
#define S_FUNCTION_NAME faulty_built_as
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

#include "sfunction_wrapper.c"
