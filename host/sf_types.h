/* Scalar type names used by S-function sources. */
#ifndef SF_TYPES_H
#define SF_TYPES_H

#include <stdint.h>

/* Maps scalar names to C types: int_T and uint_T follow the compiler's int, while the sized
   integer names keep an exact width. */
typedef double real_T;
typedef float real32_T;
typedef double real64_T;
typedef double time_T;
typedef int int_T;
typedef unsigned int uint_T;
/* Unlike bool, this keeps only the low byte: assigning 256 stores 0. */
typedef unsigned char boolean_T;
typedef char char_T;
typedef int8_t int8_T;
typedef uint8_t uint8_T;
typedef int16_t int16_T;
typedef uint16_t uint16_T;
typedef int32_t int32_T;
typedef uint32_t uint32_T;
typedef int64_t int64_T;
typedef uint64_t uint64_T;

#ifndef TRUE
#define TRUE (1U)
#endif
#ifndef FALSE
#define FALSE (0U)
#endif

#endif
