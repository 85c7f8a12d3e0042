/* The MEX library: printing to the host's message window, errors that
 * return control to the host, and the module entry. Implemented by
 * runtime/libmex. */
#ifndef LUM_MEX_H
#define LUM_MEX_H

#include "matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As LUM_MX_API in matrix.h; the library is built with LUM_BUILDING_MEX.
 * A module exports mexFunction alone: through a symbol map on ELF
 * systems, through a module definition file on Windows. */
#if defined(_WIN32)
#if defined(LUM_BUILDING_MEX)
#define LUM_MEX_API __declspec(dllexport)
#else
#define LUM_MEX_API __declspec(dllimport)
#endif
#define LUM_MEX_ENTRY
#elif defined(__GNUC__)
#define LUM_MEX_API __attribute__((visibility("default")))
#define LUM_MEX_ENTRY __attribute__((visibility("default")))
#else
#define LUM_MEX_API
#define LUM_MEX_ENTRY
#endif

#if defined(__GNUC__)
#define LUM_MEX_NORETURN __attribute__((noreturn))
#define LUM_MEX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#if defined(__cplusplus)
#define LUM_MEX_NORETURN [[noreturn]]
#elif defined(_MSC_VER)
#define LUM_MEX_NORETURN __declspec(noreturn)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define LUM_MEX_NORETURN _Noreturn
#else
#define LUM_MEX_NORETURN
#endif
#define LUM_MEX_PRINTF(f, a)
#endif

/* printf-style output to the host's message stream. */
LUM_MEX_API int mexPrintf(const char *fmt, ...) LUM_MEX_PRINTF(1, 2);
/* Ends the current call of mexFunction and hands the text to the host. */
LUM_MEX_NORETURN LUM_MEX_API void mexErrMsgTxt(const char *msg);
LUM_MEX_NORETURN LUM_MEX_API void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...)
    LUM_MEX_PRINTF(2, 3);
LUM_MEX_API void mexWarnMsgTxt(const char *msg);
/* The name under which the host loaded the running module. */
LUM_MEX_API const char *mexFunctionName(void);

/* The entry of every module. */
LUM_MEX_ENTRY void mexFunction(
    int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

#ifdef __cplusplus
}
#endif

#endif
