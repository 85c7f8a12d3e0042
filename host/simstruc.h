/* The SimStruct: the host's record of one block instance, and the ss...
 * operations through which an S-function reaches it.
 *
 * A block source defines S_FUNCTION_NAME and S_FUNCTION_LEVEL, includes
 * this header, defines its callbacks (the optional ones announced by the
 * MDL_... macros) and includes "sfunction_wrapper.c" at its end.
 *
 * Whoever owns a SimStruct (the engine, or the wrapper when a module is
 * called from the command line) fills the parameter and port tables; the
 * wrapper fills in the method table. Port tables have a fixed capacity,
 * so declaring ports never allocates. */
#ifndef LUM_SIMSTRUC_H
#define LUM_SIMSTRUC_H

#include <stddef.h>

/* The MEX interface the module is built against, chosen by the
 * build of the module form: LUM_OCTAVE_MEX for the Octave interpreter's
 * own (found on mkoctfile's include path); otherwise the runtime's own,
 * beside this header, whatever else the include path holds. */
#if defined(LUM_OCTAVE_MEX)
#include <mex.h>
#if !defined(HAVE_OCTAVE)
#error "LUM_OCTAVE_MEX is defined, but <mex.h> is not the Octave interpreter's"
#endif
#else
#include "mexapi/mex.h"
#endif
#include "sf_types.h"

#define INHERITED_SAMPLE_TIME (-1.0)

/* Version of the layout below; the wrapper refuses a host built against
 * another one. */
#define SS_LAYOUT_VERSION 1
#define SS_MAX_PORTS 8
#define SS_MAX_SAMPLE_TIMES 8
/* mexFunction(SS_REGISTER_NLHS, NULL, 1, {(const mxArray *)S}) asks the
 * wrapper to fill in S's method table (see sfunction_wrapper.c). */
#define SS_REGISTER_NLHS (-1)

typedef const real_T *const *InputRealPtrsType;

typedef struct SimStruct_tag SimStruct;

typedef struct {
  void (*initializeSizes)(SimStruct *S);
  void (*checkParameters)(SimStruct *S);   /* NULL when the block has none */
  void (*initializeSampleTimes)(SimStruct *S);
  void (*start)(SimStruct *S);             /* NULL when the block has none */
  void (*outputs)(SimStruct *S, int_T tid);
  void (*terminate)(SimStruct *S);
} ssMethods;

typedef struct {
  int_T width;
  int_T directFeedThrough;
  InputRealPtrsType signalPtrs; /* one pointer per element, set by the engine */
} ssInputPort;

typedef struct {
  int_T width;
  real_T *signal; /* width contiguous doubles, set by the engine */
} ssOutputPort;

struct SimStruct_tag {
  /* Set by the owner before any callback. */
  int_T layoutVersion;        /* SS_LAYOUT_VERSION */
  size_t layoutSize;          /* sizeof(SimStruct) */
  const char *path;           /* the block's name in messages */
  int_T sfcnParamsCount;      /* parameters given */
  const mxArray *const *sfcnParams;

  /* Filled in by the wrapper. */
  const char *sfunctionName;
  int_T sfunctionLevel;
  ssMethods methods;

  /* Declared by mdlInitializeSizes. */
  int_T numSFcnParams;        /* parameters expected */
  int_T numContStates;
  int_T numDiscStates;
  int_T numInputPorts;
  int_T numOutputPorts;
  ssInputPort inputPorts[SS_MAX_PORTS];
  ssOutputPort outputPorts[SS_MAX_PORTS];
  int_T numSampleTimes;
  int_T numRWork;
  int_T numIWork;
  int_T numPWork;
  int_T numModes;
  int_T numNonsampledZCs;
  /* Entry 0 exists whatever count is declared. */
  real_T sampleTimes[SS_MAX_SAMPLE_TIMES];
  real_T offsetTimes[SS_MAX_SAMPLE_TIMES];

  /* Work vectors, set by the host before mdlStart. */
  int_T *iwork;
  real_T *rwork;
  void **pwork;

  const char *errorStatus;
  /* The first misuse of an ss operation (a port index out of range, a
   * negative count), for the host to report; NULL when there was none. */
  const char *protocolFault;
};

static inline void ssProtocolFault(SimStruct *S, const char *what) {
  if (S->protocolFault == NULL) S->protocolFault = what;
}

/* Parameters. */
static inline void ssSetNumSFcnParams(SimStruct *S, int_T n) {
  S->numSFcnParams = n;
}
static inline int_T ssGetNumSFcnParams(const SimStruct *S) {
  return S->numSFcnParams;
}
static inline int_T ssGetSFcnParamsCount(const SimStruct *S) {
  return S->sfcnParamsCount;
}
static inline const mxArray *ssGetSFcnParam(const SimStruct *S, int_T i) {
  if (i < 0 || i >= S->sfcnParamsCount) return NULL;
  return S->sfcnParams[i];
}
static inline const char *ssGetPath(const SimStruct *S) { return S->path; }

/* States. */
static inline void ssSetNumContStates(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumContStates: negative count");
  S->numContStates = n;
}
static inline void ssSetNumDiscStates(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumDiscStates: negative count");
  S->numDiscStates = n;
}

/* Ports. */
static inline bool ssSetNumInputPorts(SimStruct *S, int_T n) {
  if (n < 0 || n > SS_MAX_PORTS) return false;
  S->numInputPorts = n;
  for (int_T i = 0; i < SS_MAX_PORTS; ++i) {
    S->inputPorts[i].width = 0;
    S->inputPorts[i].directFeedThrough = 0;
    S->inputPorts[i].signalPtrs = NULL;
  }
  return true;
}
static inline bool ssSetNumOutputPorts(SimStruct *S, int_T n) {
  if (n < 0 || n > SS_MAX_PORTS) return false;
  S->numOutputPorts = n;
  for (int_T i = 0; i < SS_MAX_PORTS; ++i) {
    S->outputPorts[i].width = 0;
    S->outputPorts[i].signal = NULL;
  }
  return true;
}
static inline int_T ssGetNumInputPorts(const SimStruct *S) {
  return S->numInputPorts;
}
static inline int_T ssGetNumOutputPorts(const SimStruct *S) {
  return S->numOutputPorts;
}
static inline void ssSetInputPortWidth(SimStruct *S, int_T port, int_T w) {
  if (port < 0 || port >= S->numInputPorts) {
    ssProtocolFault(S, "ssSetInputPortWidth: no such input port");
    return;
  }
  if (w < 0) ssProtocolFault(S, "ssSetInputPortWidth: negative width");
  S->inputPorts[port].width = w;
}
static inline void ssSetInputPortDirectFeedThrough(SimStruct *S, int_T port,
                                                   int_T on) {
  if (port < 0 || port >= S->numInputPorts) {
    ssProtocolFault(S, "ssSetInputPortDirectFeedThrough: no such input port");
    return;
  }
  S->inputPorts[port].directFeedThrough = on;
}
static inline void ssSetOutputPortWidth(SimStruct *S, int_T port, int_T w) {
  if (port < 0 || port >= S->numOutputPorts) {
    ssProtocolFault(S, "ssSetOutputPortWidth: no such output port");
    return;
  }
  if (w < 0) ssProtocolFault(S, "ssSetOutputPortWidth: negative width");
  S->outputPorts[port].width = w;
}
static inline int_T ssGetInputPortWidth(const SimStruct *S, int_T port) {
  if (port < 0 || port >= S->numInputPorts) return 0;
  return S->inputPorts[port].width;
}
static inline int_T ssGetOutputPortWidth(const SimStruct *S, int_T port) {
  if (port < 0 || port >= S->numOutputPorts) return 0;
  return S->outputPorts[port].width;
}
static inline InputRealPtrsType ssGetInputPortRealSignalPtrs(
    const SimStruct *S, int_T port) {
  if (port < 0 || port >= S->numInputPorts) return NULL;
  return S->inputPorts[port].signalPtrs;
}
static inline real_T *ssGetOutputPortRealSignal(const SimStruct *S,
                                                int_T port) {
  if (port < 0 || port >= S->numOutputPorts) return NULL;
  return S->outputPorts[port].signal;
}

/* Sample times. */
static inline void ssSetNumSampleTimes(SimStruct *S, int_T n) {
  if (n < 0 || n > SS_MAX_SAMPLE_TIMES)
    ssProtocolFault(S, "ssSetNumSampleTimes: count out of range");
  S->numSampleTimes = n;
}
static inline void ssSetSampleTime(SimStruct *S, int_T i, real_T t) {
  if (i < 0 || i >= SS_MAX_SAMPLE_TIMES) {
    ssProtocolFault(S, "ssSetSampleTime: no such sample time");
    return;
  }
  S->sampleTimes[i] = t;
}
static inline void ssSetOffsetTime(SimStruct *S, int_T i, real_T t) {
  if (i < 0 || i >= SS_MAX_SAMPLE_TIMES) {
    ssProtocolFault(S, "ssSetOffsetTime: no such sample time");
    return;
  }
  S->offsetTimes[i] = t;
}

/* Work vectors. */
static inline void ssSetNumRWork(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumRWork: negative length");
  S->numRWork = n;
}
static inline void ssSetNumIWork(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumIWork: negative length");
  S->numIWork = n;
}
static inline void ssSetNumPWork(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumPWork: negative length");
  S->numPWork = n;
}
static inline void ssSetNumModes(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumModes: negative count");
  S->numModes = n;
}
static inline void ssSetNumNonsampledZCs(SimStruct *S, int_T n) {
  if (n < 0) ssProtocolFault(S, "ssSetNumNonsampledZCs: negative count");
  S->numNonsampledZCs = n;
}
static inline int_T *ssGetIWork(const SimStruct *S) { return S->iwork; }
static inline real_T *ssGetRWork(const SimStruct *S) { return S->rwork; }
static inline void **ssGetPWork(const SimStruct *S) { return S->pwork; }
static inline int_T ssGetNumRWork(const SimStruct *S) { return S->numRWork; }
static inline int_T ssGetNumIWork(const SimStruct *S) { return S->numIWork; }

/* Error status: a message that outlives the callback, or NULL. */
static inline void ssSetErrorStatus(SimStruct *S, const char *msg) {
  S->errorStatus = msg;
}
static inline const char *ssGetErrorStatus(const SimStruct *S) {
  return S->errorStatus;
}

#endif
