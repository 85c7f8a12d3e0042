/* Writes the element just before the start of RWork. */
#define S_FUNCTION_NAME faulty_rwork_underrun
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
  real_T *rwork = ssGetRWork(S);
  // RWork is declared with four elements, indices 0 to 3. The sum uses no work vector, so the
  // output still equals u0 + u1.
  rwork[-1] = 0.0;
}

static void mdlTerminate(SimStruct *S) { (void)S; }

#include "sfunction_wrapper.c"
