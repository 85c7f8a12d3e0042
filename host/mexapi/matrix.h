/* The array library: the interpreter's array type through which dialog
 * parameters reach a block, and the functions that read and make arrays.
 * Implemented by runtime/libmx. */
#ifndef LUM_MATRIX_H
#define LUM_MATRIX_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's exports: a DLL's import or export table on Windows (the
 * library itself is built with LUM_BUILDING_MX), the default visibility
 * elsewhere. The attributes here and in mex.h are GNU extensions, left out
 * by a compiler without them. */
#if defined(_WIN32)
#if defined(LUM_BUILDING_MX)
#define LUM_MX_API __declspec(dllexport)
#else
#define LUM_MX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define LUM_MX_API __attribute__((visibility("default")))
#else
#define LUM_MX_API
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;
typedef bool mxLogical;   /* one byte per element */
typedef uint16_t mxChar;  /* one UTF-16 code unit per element */

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Tests. */
LUM_MX_API bool mxIsEmpty(const mxArray *pa);
LUM_MX_API bool mxIsSparse(const mxArray *pa);
LUM_MX_API bool mxIsComplex(const mxArray *pa);
LUM_MX_API bool mxIsNumeric(const mxArray *pa);
LUM_MX_API bool mxIsDouble(const mxArray *pa);
LUM_MX_API bool mxIsSingle(const mxArray *pa);
LUM_MX_API bool mxIsLogical(const mxArray *pa);
LUM_MX_API bool mxIsChar(const mxArray *pa);
LUM_MX_API bool mxIsCell(const mxArray *pa);
LUM_MX_API bool mxIsFinite(double value);
LUM_MX_API bool mxIsInf(double value);
LUM_MX_API bool mxIsNaN(double value);
LUM_MX_API double mxGetInf(void);
LUM_MX_API double mxGetNaN(void);
LUM_MX_API double mxGetEps(void);

/* Shape and class. */
LUM_MX_API mxClassID mxGetClassID(const mxArray *pa);
LUM_MX_API const char *mxGetClassName(const mxArray *pa);
LUM_MX_API size_t mxGetNumberOfElements(const mxArray *pa);
LUM_MX_API size_t mxGetM(const mxArray *pa);
LUM_MX_API size_t mxGetN(const mxArray *pa);
LUM_MX_API mwSize mxGetNumberOfDimensions(const mxArray *pa);
LUM_MX_API const mwSize *mxGetDimensions(const mxArray *pa);
LUM_MX_API size_t mxGetElementSize(const mxArray *pa);

/* Data. mxGetPr and mxGetPi give NULL for arrays that are not double;
 * for a sparse array they give the stored non-zeros. */
LUM_MX_API double *mxGetPr(const mxArray *pa);
LUM_MX_API double *mxGetPi(const mxArray *pa);
LUM_MX_API void *mxGetData(const mxArray *pa);
LUM_MX_API void *mxGetImagData(const mxArray *pa);
LUM_MX_API mxLogical *mxGetLogicals(const mxArray *pa);
LUM_MX_API mxChar *mxGetChars(const mxArray *pa);
LUM_MX_API double mxGetScalar(const mxArray *pa);
LUM_MX_API mwIndex *mxGetIr(const mxArray *pa);
LUM_MX_API mwIndex *mxGetJc(const mxArray *pa);
LUM_MX_API mwSize mxGetNzmax(const mxArray *pa);
LUM_MX_API mxArray *mxGetCell(const mxArray *pa, mwIndex i);
LUM_MX_API void mxSetCell(mxArray *pa, mwIndex i, mxArray *value);
/* A newly allocated NUL-terminated copy of a char array (free with mxFree),
 * or NULL when the array is not char. */
LUM_MX_API char *mxArrayToString(const mxArray *pa);

/* Creation and destruction. Every create function returns NULL when the
 * memory cannot be had. */
LUM_MX_API mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c);
LUM_MX_API mxArray *mxCreateDoubleScalar(double value);
LUM_MX_API mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls,
                                          mxComplexity c);
LUM_MX_API mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims,
                                         mxClassID cls, mxComplexity c);
LUM_MX_API mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n);
LUM_MX_API mxArray *mxCreateLogicalScalar(mxLogical value);
LUM_MX_API mxArray *mxCreateString(const char *str);
LUM_MX_API mxArray *mxCreateCharMatrixFromStrings(mwSize m, const char **str);
LUM_MX_API mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
LUM_MX_API mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax,
                                   mxComplexity c);
LUM_MX_API mxArray *mxDuplicateArray(const mxArray *pa);
LUM_MX_API void mxDestroyArray(mxArray *pa);
LUM_MX_API void *mxMalloc(size_t n);
LUM_MX_API void *mxCalloc(size_t n, size_t size);
LUM_MX_API void mxFree(void *ptr);

#ifdef __cplusplus
}
#endif

#endif
