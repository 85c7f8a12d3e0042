/* The wrapper that every S-function module compiles in, at the end of its
 * source. It provides mexFunction, the module's only export, which serves
 * two kinds of caller:
 *
 *  - the engine, which calls mexFunction(SS_REGISTER_NLHS, NULL, 1, {S})
 *    with its SimStruct in place of the one argument; the wrapper checks the
 *    layout and the name the module was loaded under and fills in the
 *    method table, through which the engine then drives the callbacks;
 *  - an interpreter's command line, which calls NAME(t, x, u, flag, p1, ...):
 *    only the size request, flag 0, is served. It runs mdlInitializeSizes
 *    on a SimStruct of its own and returns the declared sizes.
 */
#ifndef S_FUNCTION_NAME
#error "define S_FUNCTION_NAME before including sfunction_wrapper.c"
#endif
#if !defined(S_FUNCTION_LEVEL) || S_FUNCTION_LEVEL != 2
#error "sfunction_wrapper.c serves level-2 S-functions only"
#endif

#include <stdio.h>
#include <string.h>

#define SS_WRAPPER_STR2(x) #x
#define SS_WRAPPER_STR(x) SS_WRAPPER_STR2(x)

static const char ssCompiledName[] = SS_WRAPPER_STR(S_FUNCTION_NAME);

/* The project version the module was built with, kept as an ELF note
 * (owner "lumblocks", type 1, the version text) that the engine reads from
 * the loaded module. A note is no symbol: mexFunction stays the only
 * export, and nothing the module does depends on it. */
#if defined(LUM_VERSION) && defined(__ELF__)
static const struct {
  unsigned int namesz, descsz, type;
  char name[12];
  char desc[(sizeof(LUM_VERSION) + 3) / 4 * 4];
} ssVersionNote __attribute__((used, section(".note.lumblocks"), aligned(4))) = {
    sizeof("lumblocks"), sizeof(LUM_VERSION), 1, "lumblocks", LUM_VERSION};
#endif

/* Command-line errors start with the module's name. Octave's
 * mexErrMsgIdAndTxt already puts "NAME: " before every message, so in the
 * Octave MEX form (LUM_OCTAVE_MEX, see simstruc.h) the name argument is
 * consumed without being printed. */
#if defined(LUM_OCTAVE_MEX)
#define SS_NAMED(fmt) "%.0s" fmt
#else
#define SS_NAMED(fmt) "%s: " fmt
#endif

/* A module answers only to the name it was built under: a renamed file
 * would otherwise run under a name its model does not expect. */
static void ssCheckLoadedName(void) {
  const char *loaded = mexFunctionName();
  if (loaded == NULL || strcmp(loaded, ssCompiledName) != 0) {
    mexErrMsgIdAndTxt("SFunction:nameMismatch",
                      "S-function '%s' was loaded under the name '%s': rename "
                      "the module file to '%s' (the name it was built under)",
                      ssCompiledName, loaded == NULL ? "" : loaded,
                      ssCompiledName);
  }
}

static void ssRegisterWithEngine(SimStruct *S) {
  if (S == NULL || S->layoutVersion != SS_LAYOUT_VERSION ||
      S->layoutSize != sizeof(SimStruct)) {
    mexErrMsgIdAndTxt("SFunction:layout",
                      "S-function '%s' was built for SimStruct layout %d "
                      "(%u bytes), which the host does not provide",
                      ssCompiledName, SS_LAYOUT_VERSION,
                      (unsigned)sizeof(SimStruct));
  }
  ssCheckLoadedName();
  S->sfunctionName = ssCompiledName;
  S->sfunctionLevel = S_FUNCTION_LEVEL;
  S->methods.initializeSizes = mdlInitializeSizes;
#if defined(MDL_CHECK_PARAMETERS)
  S->methods.checkParameters = mdlCheckParameters;
#else
  S->methods.checkParameters = NULL;
#endif
  S->methods.initializeSampleTimes = mdlInitializeSampleTimes;
#if defined(MDL_START)
  S->methods.start = mdlStart;
#else
  S->methods.start = NULL;
#endif
  S->methods.outputs = mdlOutputs;
  S->methods.terminate = mdlTerminate;
}

static mxArray *ssNewRow(size_t n) {
  mxArray *row = mxCreateDoubleMatrix(1, n, mxREAL);
  if (row == NULL)
    mexErrMsgIdAndTxt("SFunction:memory", SS_NAMED("out of memory"),
                      ssCompiledName);
  return row;
}

/* Outputs of the size request:
 *   1: [continuous states, discrete states, total output width,
 *       total input width, 0, direct feedthrough, sample times]
 *   2: the input port widths
 *   3: the output port widths
 *   4: [RWork, IWork, PWork, modes, nonsampled zero crossings] lengths */
static void ssCommandLineSizes(int nlhs, mxArray *plhs[], const SimStruct *S) {
  double totalIn = 0.0, totalOut = 0.0, feedThrough = 0.0;
  int_T i;
  for (i = 0; i < S->numInputPorts; ++i) {
    totalIn += (double)S->inputPorts[i].width;
    if (S->inputPorts[i].directFeedThrough) feedThrough = 1.0;
  }
  for (i = 0; i < S->numOutputPorts; ++i)
    totalOut += (double)S->outputPorts[i].width;

  {
    mxArray *sizes = ssNewRow(7);
    double *p = mxGetPr(sizes);
    p[0] = (double)S->numContStates;
    p[1] = (double)S->numDiscStates;
    p[2] = totalOut;
    p[3] = totalIn;
    p[4] = 0.0;
    p[5] = feedThrough;
    p[6] = (double)S->numSampleTimes;
    plhs[0] = sizes;
  }
  if (nlhs >= 2) {
    mxArray *in = ssNewRow((size_t)S->numInputPorts);
    for (i = 0; i < S->numInputPorts; ++i)
      mxGetPr(in)[i] = (double)S->inputPorts[i].width;
    plhs[1] = in;
  }
  if (nlhs >= 3) {
    mxArray *out = ssNewRow((size_t)S->numOutputPorts);
    for (i = 0; i < S->numOutputPorts; ++i)
      mxGetPr(out)[i] = (double)S->outputPorts[i].width;
    plhs[2] = out;
  }
  if (nlhs >= 4) {
    mxArray *work = ssNewRow(5);
    double *p = mxGetPr(work);
    p[0] = (double)S->numRWork;
    p[1] = (double)S->numIWork;
    p[2] = (double)S->numPWork;
    p[3] = (double)S->numModes;
    p[4] = (double)S->numNonsampledZCs;
    plhs[3] = work;
  }
}

/* The size request is a flag equal to 0 of any real numeric or logical
 * class, full or sparse (int8(0), single(0), false, sparse(0)): it is read
 * by its value, as the blocks read their dimension parameters. */
static int ssIsSizeRequest(const mxArray *flag) {
  const void *data;
  if (!(mxIsNumeric(flag) || mxIsLogical(flag)) || mxIsComplex(flag) ||
      mxGetNumberOfElements(flag) != 1)
    return 0;
  if (mxIsSparse(flag) && mxGetJc(flag)[1] == 0) return 1; /* nothing stored */
  data = mxGetData(flag);
  switch (mxGetClassID(flag)) {
    case mxDOUBLE_CLASS: return *(const double *)data == 0.0;
    case mxSINGLE_CLASS: return *(const float *)data == 0.0f;
    case mxINT8_CLASS:
    case mxUINT8_CLASS: return *(const unsigned char *)data == 0;
    case mxINT16_CLASS:
    case mxUINT16_CLASS: return *(const unsigned short *)data == 0;
    case mxINT32_CLASS:
    case mxUINT32_CLASS: return *(const unsigned int *)data == 0;
    case mxINT64_CLASS:
    case mxUINT64_CLASS: return *(const unsigned long long *)data == 0;
    case mxLOGICAL_CLASS: return !*(const mxLogical *)data;
    default: return 0;
  }
}

static void ssCommandLineCall(int nlhs, mxArray *plhs[], int nrhs,
                              const mxArray *prhs[]) {
  SimStruct S;
  const mxArray *flag;

  ssCheckLoadedName();
  if (nrhs < 4) {
    mexErrMsgIdAndTxt("SFunction:usage",
                      SS_NAMED("a command-line call takes (t, x, u, flag, "
                               "parameters...), but %d argument(s) were given"),
                      ssCompiledName, nrhs);
  }
  flag = prhs[3];
  if (!ssIsSizeRequest(flag)) {
    mexErrMsgIdAndTxt("SFunction:request",
                      SS_NAMED("only the size request (flag 0) is served from "
                               "the command line"),
                      ssCompiledName);
  }
  if (nlhs > 4) {
    mexErrMsgIdAndTxt("SFunction:usage",
                      SS_NAMED("the size request returns at most 4 outputs"),
                      ssCompiledName);
  }

  memset(&S, 0, sizeof S);
  S.layoutVersion = SS_LAYOUT_VERSION;
  S.layoutSize = sizeof S;
  S.path = ssCompiledName;
  S.sfcnParamsCount = nrhs - 4;
  S.sfcnParams = prhs + 4;
  S.sfunctionName = ssCompiledName;
  S.sfunctionLevel = S_FUNCTION_LEVEL;

  mdlInitializeSizes(&S);
  if (S.numSFcnParams != S.sfcnParamsCount) {
    mexErrMsgIdAndTxt("SFunction:parameterCount",
                      SS_NAMED("expects %d parameter(s), but %d were given"),
                      ssCompiledName, (int)S.numSFcnParams,
                      (int)S.sfcnParamsCount);
  }
  if (S.errorStatus != NULL) {
    mexErrMsgIdAndTxt("SFunction:parameter", SS_NAMED("%s"), ssCompiledName,
                      S.errorStatus);
  }
  ssCommandLineSizes(nlhs, plhs, &S);
}

#ifdef __cplusplus
extern "C"
#endif
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nlhs == SS_REGISTER_NLHS && plhs == NULL && nrhs == 1 && prhs != NULL) {
    ssRegisterWithEngine((SimStruct *)(void *)prhs[0]);
    return;
  }
  ssCommandLineCall(nlhs, plhs, nrhs, prhs);
}
