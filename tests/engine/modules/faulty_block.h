/* What the deliberately faulty modules have in common: one small sound
 * block (no dialog parameter; input ports 0 and 1 and output port 0 of
 * width 4; four elements of RWork and IWork, one of PWork; output = sum of
 * the inputs), so that each module differs from a sound block only in its
 * one fault. Included after simstruc.h. */
#ifndef FAULTY_BLOCK_H
#define FAULTY_BLOCK_H

#include "simstruc.h"

#define FAULTY_WIDTH 4

static inline void faultyDeclareSizes(SimStruct *S) {
  ssSetNumSFcnParams(S, 0);
  if (ssGetSFcnParamsCount(S) != 0) return;
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  if (!ssSetNumInputPorts(S, 2)) return;
  ssSetInputPortWidth(S, 0, FAULTY_WIDTH);
  ssSetInputPortWidth(S, 1, FAULTY_WIDTH);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetInputPortDirectFeedThrough(S, 1, 1);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, FAULTY_WIDTH);
  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, FAULTY_WIDTH);
  ssSetNumIWork(S, FAULTY_WIDTH);
  ssSetNumPWork(S, 1);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
}

static inline void faultySampleTimes(SimStruct *S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

/* The sound output: y = u0 + u1, read through one pointer per element. */
static inline void faultySum(SimStruct *S) {
  InputRealPtrsType u0 = ssGetInputPortRealSignalPtrs(S, 0);
  InputRealPtrsType u1 = ssGetInputPortRealSignalPtrs(S, 1);
  real_T *y = ssGetOutputPortRealSignal(S, 0);
  for (int_T i = 0; i < FAULTY_WIDTH; ++i) y[i] = *u0[i] + *u1[i];
}

#endif
