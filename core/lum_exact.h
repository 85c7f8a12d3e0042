/* Exact double arithmetic in every file that includes this one, whatever
 * the build flags. The instruction-set layer, lum_isa.h, starts with it;
 * blocks/common/lum_params.h includes it for the blocks' own operations
 * on doubles (the size checks). */
#ifndef LUM_EXACT_H
#define LUM_EXACT_H

#include <cfloat>

/* ---- Exact arithmetic, whatever the build flags -------------------------
 * Every function after this header keeps multiply and add apart: no fused
 * multiply-add is formed, also when the target has one and the compiler
 * would contract by default (GCC does; GCC ignores the standard pragma, so
 * it gets its own). The pragmas hold to the end of the including file. */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#else
#pragma STDC FP_CONTRACT OFF
#endif

/* Doubles must be evaluated as doubles: extended precision (the x87 unit
 * of 32-bit x86) rounds twice and gives other bits. */
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "lumblocks needs double arithmetic in double precision, but this build evaluates it in extended precision (FLT_EVAL_METHOD is not 0): on 32-bit x86 compile with -msse2 -mfpmath=sse"
#endif

#endif
