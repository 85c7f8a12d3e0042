/* The instruction-set layer of the core: the compiler extensions behind
 * macros, the one list of instruction sets, and what is generated from
 * it: the enumeration, the names, the processor check, one instance of a
 * kernel per set and the table the dispatchers and the tests index. The
 * square root is here too. Each set's measured choices (its lane width,
 * block sizes, thresholds and fixed shapes) are its row of the tuning
 * table, lum_tuning.h; the vector types of every width are lum_vectors.h.
 *
 * A vector lane does exactly the scalar arithmetic of its own element:
 * the paths differ from the plain loops only in which independent
 * elements are computed together, never in how one is computed.
 *
 * Adding an instruction set is its line in LUM_ISA_LIST and its row in
 * lum_tuning.h; every kernel, dispatcher and test loop follows. */
#ifndef LUM_ISA_H
#define LUM_ISA_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lum_exact.h"

/* ---- Compiler extensions --------------------------------------------------
 * LUM_GNU_EXTENSIONS is 1 when the compiler has the GNU extensions used
 * here and in lum_vectors.h (vector types, always_inline, unroll pragmas,
 * target attributes, the processor check) and LUM_PORTABLE is not
 * defined; otherwise every macro falls back to ISO C++: the vectors become
 * structs whose operators do the same scalar arithmetic lane by lane,
 * inlining and unrolling are left to the compiler, and only the baseline
 * set is built. */
#if defined(__GNUC__) && !defined(LUM_PORTABLE)
#define LUM_GNU_EXTENSIONS 1
#else
#define LUM_GNU_EXTENSIONS 0
#endif

#if LUM_GNU_EXTENSIONS
/* Every helper that takes or returns a vector is inlined, at every
 * optimisation level, so no vector crosses a call and the calling
 * convention of vectors never matters. */
#define LUM_INLINE inline __attribute__((always_inline))
/* A function kept out of line, so that its callers are compiled as if it
 * did not exist (the choices between whole variants of a phase). */
#define LUM_NOINLINE __attribute__((noinline))
#pragma GCC diagnostic ignored "-Wpsabi"
/* Loops over a tile's fixed number of rows or columns are unrolled at
 * every optimisation level, so that the tile lives in registers. */
#define LUM_UNROLL _Pragma("GCC unroll 16")
/* A loop unrolled twice: halves a long loop's own instructions. */
#define LUM_UNROLL_2 _Pragma("GCC unroll 2")
/* A lambda inlined like LUM_INLINE, written after its parameter list. */
#define LUM_INLINE_LAMBDA __attribute__((always_inline))
#else
#define LUM_INLINE inline
#define LUM_NOINLINE
#define LUM_UNROLL
#define LUM_UNROLL_2
#define LUM_INLINE_LAMBDA
#endif

/* ---- The instruction sets ---------------------------------------------------
 * X(name, attribute, processor test) once per instruction set this build
 * compiles paths for, in the order of the kernel tables: the name is the
 * set's entry in lum::Isa and its tuning row lum::tuning<lum::name>, the
 * attribute compiles a function for it, and the test, evaluated once after
 * __builtin_cpu_init, says whether this processor runs it (the compiler's
 * check also asks whether the operating system saves the registers).
 * Multiply and add stay separate on every set: no FMA is enabled. The
 * 512-bit set asks for what its vectors use: the foundation, the 256-bit
 * forms (VL) and the double and byte-word instructions. */
#if LUM_GNU_EXTENSIONS && (defined(__x86_64__) || defined(__i386__))
#define LUM_ON_X86(...) __VA_ARGS__
#else
#define LUM_ON_X86(...)
#endif

#define LUM_ISA_LIST(X)                                                          \
  X(base, , true)                                                                \
  LUM_ON_X86(X(avx2, __attribute__((target("avx2"))), __builtin_cpu_supports("avx2"))) \
  LUM_ON_X86(X(avx512, __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))),   \
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && \
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")))

/* The square root's instruction: SSE2 on x86, the vector unit on 64-bit
 * ARM, reached through the compiler's intrinsics so that no build calls
 * the C library for it, at any optimisation level (some libraries round
 * twice). Elsewhere, and on the ISO path, std::sqrt: correctly rounded by
 * the usual C libraries, and inlined as the instruction by compilers that
 * may leave errno alone (-fno-math-errno). */
#if !defined(LUM_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || \
                               (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define LUM_SQRT_SSE2 1
#include <emmintrin.h>
#elif LUM_GNU_EXTENSIONS && defined(__aarch64__)
#define LUM_SQRT_NEON 1
#include <arm_neon.h>
#endif

namespace lum {

#define LUM_ISA_ENUM_(name, attribute, test) name,
/* The instruction sets of this build, in the order of the kernel tables. */
enum Isa : int { LUM_ISA_LIST(LUM_ISA_ENUM_) isa_count };
#undef LUM_ISA_ENUM_

/* The name of a set, as the tests and the benchmarks print it. */
inline const char *name(Isa isa) {
#define LUM_ISA_NAME_(name, attribute, test) #name,
  static const char *const names[isa_count] = {LUM_ISA_LIST(LUM_ISA_NAME_)};
#undef LUM_ISA_NAME_
  return names[isa];
}

/* The measured choices of each set: lum_tuning.h. */
template <Isa>
struct tuning;

namespace detail {

/* Which sets this processor runs, read once, at the first call; the
 * widest of them. */
struct Support {
  bool runs[isa_count];
  Isa best;
};

inline Support read_support() {
#if LUM_GNU_EXTENSIONS && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
#endif
#define LUM_ISA_TEST_(name, attribute, test) static_cast<bool>(test),
  const bool runs[isa_count] = {LUM_ISA_LIST(LUM_ISA_TEST_)};
#undef LUM_ISA_TEST_
  Support s{};
  s.best = static_cast<Isa>(0);
  for (int i = 0; i < isa_count; ++i) {
    s.runs[i] = runs[i];
    if (runs[i]) s.best = static_cast<Isa>(i);
  }
  return s;
}

inline const Support &support() {
  static const Support s = read_support();
  return s;
}

/* One instance per set of the kernel Op, with the set's attribute: each
 * runs Op::run<tuning<set>>(args...), kept out of line, so that each is
 * compiled for its set as if the others did not exist. Templates: a
 * translation unit compiles only the instances it takes. */
#define LUM_ISA_INSTANCE_(name, attribute, test)                             \
  template <class Op, class... A>                                           \
  attribute LUM_NOINLINE auto instance_##name(A... args) {                  \
    return Op::template run<::lum::tuning<::lum::name>>(args...);           \
  }
LUM_ISA_LIST(LUM_ISA_INSTANCE_)
#undef LUM_ISA_INSTANCE_

}  // namespace detail

/* The widest set this build has and this processor runs. */
inline Isa best() { return detail::support().best; }

/* True when this processor runs the set (this build has every set of
 * Isa). */
inline bool runs(Isa isa) { return isa >= 0 && isa < isa_count && detail::support().runs[isa]; }

/* The kernel Op on the set of the tuning row Set, from a function of that
 * set: a direct call of its instance (the choices between whole variants
 * of a phase, each compiled on its own). */
#define LUM_ISA_RUN_FOR_(name, attribute, test)                              \
  if constexpr (Set::isa == ::lum::name)                                    \
    return detail::instance_##name<Op, A...>(args...);                      \
  else
template <class Op, class Set, class... A>
LUM_INLINE auto run_for(A... args) {
  LUM_ISA_LIST(LUM_ISA_RUN_FOR_) static_assert(sizeof(Set) == 0, "a set of the list");
}
#undef LUM_ISA_RUN_FOR_

/* ---- One translation unit per instruction set -------------------------------
 * A file of kernels compiles each set's instances and keeps them in a
 * table per set, a struct of pointers to them (LUM_ISA_INSTANCE(set, Op)
 * gives one; the table's member types fix the instance's argument
 * types), which its entries index by Isa. Compiled as it is, the file is
 * one translation unit with every set's table and the entries. The build
 * (core/CMakeLists.txt) compiles it instead once per name of the list:
 * the unit of a set defines LUM_ISA_UNIT as the set's name and
 * LUM_ISA_UNIT_<name> as 1, the unit of the list's first set also
 * LUM_ISA_UNIT_ENTRIES, and each includes the file only when this
 * build's list has the set (LUM_ISA_UNIT_LISTED: the x86 sets' units are
 * empty elsewhere). The file writes
 *   LUM_ISA_UNIT_SETS(D)  D(name, ...) for every set whose table this
 *                         translation unit defines: the unit's own, or
 *                         every set when compiled as it is;
 *   #if LUM_ISA_ENTRIES   around its entries and the array of its tables
 *                         (LUM_ISA_LIST declares them): in the first
 *                         set's unit, or when compiled as it is.
 * So a unit compiles one set's kernels, and the units compile side by
 * side; adding a set adds its units without a line of the build. */
#if defined(LUM_ISA_UNIT)
#define LUM_ISA_LISTED_(name, attribute, test) || LUM_ISA_UNIT_##name
#if 0 LUM_ISA_LIST(LUM_ISA_LISTED_)
#define LUM_ISA_UNIT_LISTED 1
#else
#define LUM_ISA_UNIT_LISTED 0
#endif
#undef LUM_ISA_LISTED_
#define LUM_ISA_APPLY_(D, name) D(name)
#define LUM_ISA_UNIT_SETS(D) LUM_ISA_APPLY_(D, LUM_ISA_UNIT)
#if defined(LUM_ISA_UNIT_ENTRIES)
#define LUM_ISA_ENTRIES 1
#else
#define LUM_ISA_ENTRIES 0
#endif
#else
#define LUM_ISA_UNIT_SETS(D) LUM_ISA_LIST(D)
#define LUM_ISA_ENTRIES 1
#endif

/* The instance of Op on the set `name`, for a table of its unit. */
#define LUM_ISA_INSTANCE(name, Op) (&::lum::detail::instance_##name<Op>)

/* The square root, correctly rounded, the same in every build. */
#if defined(LUM_SQRT_SSE2)
LUM_INLINE double sqrt(double x) {
#if defined(__GNUC__) && !defined(__clang__)
  /* GCC clears the upper lane of _mm_set_sd's register with one more
   * instruction, in the dependent chain of every rotation. The empty asm
   * takes x's register as the vector as it is: the square root reads and
   * writes lane 0 alone, so the upper lane never matters. */
  __m128d v;
  __asm__("" : "=x"(v) : "0"(x));
#else
  const __m128d v = _mm_set_sd(x);
#endif
  /* One register as both operands: no second one to clear. */
  return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
}
#elif defined(LUM_SQRT_NEON)
LUM_INLINE double sqrt(double x) { return vget_lane_f64(vsqrt_f64(vdup_n_f64(x)), 0); }
#else
inline double sqrt(double x) { return std::sqrt(x); }
#endif

}  // namespace lum

#endif
