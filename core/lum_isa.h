/* The instruction-set layer of the core's kernels: the pragmas that keep
 * their arithmetic exact whatever the build flags (lum_exact.h), the
 * vector types with their loads and stores, the unrolling and
 * inlining macros, the instruction sets this build compiles paths for,
 * the one processor check, the tables of kernel variants that the
 * dispatchers and the tests index, and the square root. Every compiler
 * extension of the core is behind a macro here, with an
 * ISO C++ fallback (LUM_PORTABLE forces it).
 *
 * A vector lane does exactly the scalar arithmetic of its own element:
 * the paths differ from the plain loops only in which independent
 * elements are computed together, never in how one is computed.
 *
 * Adding an instruction set is a change here only: its entry in Isa, its
 * name, its traits (the measured choices of its variants), compiled() and
 * its processor check, and its line in LUM_FOR_EACH_ISA and LUM_ISA_TABLE. Every kernel defined through those
 * macros then gets a variant for it, and the dispatchers and tests pick
 * it up. */
#ifndef LUM_ISA_H
#define LUM_ISA_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lum_exact.h"

/* ---- Compiler extensions --------------------------------------------------
 * LUM_GNU_EXTENSIONS is 1 when the compiler has the GNU extensions used
 * below (vector types, always_inline, unroll pragmas, target attributes,
 * the processor check) and LUM_PORTABLE is not defined; otherwise every
 * macro falls back to ISO C++: the vectors become structs whose operators
 * do the same scalar arithmetic lane by lane, inlining and unrolling are
 * left to the compiler, and only the baseline path is built. */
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

/* The paths of this build beyond the baseline, and the attribute that
 * compiles a function for each. AVX2 gives 256-bit vectors; multiply and
 * add stay separate (no FMA is enabled). */
#if LUM_GNU_EXTENSIONS && (defined(__x86_64__) || defined(__i386__))
#define LUM_HAVE_AVX2 1
#define LUM_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define LUM_HAVE_AVX2 0
#endif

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

/* X(name, attribute) once per path of this build: defines one variant of
 * a kernel per instruction set, named with the suffix `name`, which is
 * also the set's entry in lum_isa::Isa (its traits are
 * lum_isa::traits<lum_isa::name>). */
#if LUM_HAVE_AVX2
#define LUM_FOR_EACH_ISA(X) X(base, ) X(avx2, LUM_TARGET_AVX2)
#else
#define LUM_FOR_EACH_ISA(X) X(base, )
#endif

/* The table of the variants prefix##name of one kernel, indexed by Isa;
 * null where this build has no such path. */
#if LUM_HAVE_AVX2
#define LUM_ISA_TABLE(prefix) {prefix##base, prefix##avx2}
#else
#define LUM_ISA_TABLE(prefix) {prefix##base, nullptr}
#endif

namespace lum_isa {

/* The instruction sets, in the order of the kernel tables. */
enum Isa : int { base = 0, avx2 = 1, isa_count = 2 };

inline const char *name(Isa isa) {
  static const char *const names[isa_count] = {"base", "avx2"};
  return names[isa];
}

/* What each instruction set's variants choose, measured per set; a new set
 * states its own choices here, not inside the kernels. The SVD's phases 1
 * to 3 take their thresholds from `svd_tuning` and the tiled products of
 * core/linalg theirs from `tiles`, both measured on AVX2 and shared by the
 * baseline:
 *   terms_block     terms per block: a strip of eight rows of a block
 *                   stays within the first-level cache
 *   columns_block   columns per block of the product, a multiple of six:
 *                   the panel of Y in use stays within the second-level
 *                   cache, and every block copies the strips of X again
 *                   (132 columns take up to 264 in two blocks; 256 in 120
 *                   would take three, the last of 16)
 *   six_wide        the product's strips of eight rows take tiles of six
 *                   columns: twelve running sums, two vectors of X and a
 *                   broadcast fill the sixteen vector registers
 *   pack_from       the product copies its strips of eight rows from this
 *                   many columns on, once several column tiles reuse them
 * and the SVD:
 *   lane_dots       independent dot products in vector lanes, eight
 *                   columns fed by a transposition of their pairs (on the
 *                   baseline the transposition costs more than it gains:
 *                   1.3 to 3 times slower phases)
 *   paired_left     phase 3 applies two reflections per pass over large
 *                   blocks (the baseline keeps the single steps) */
struct svd_tuning {
  /* Phase 1's row part goes in chunks of row_chunk rows when the matrix
   * has at least chunked_from rows and the row part at least
   * chunked_columns columns (measured: below that, registers win). It
   * fuses the row part of a step with the column part of the next while
   * the block they update has at least fused_from elements (beyond the
   * first-level cache; below that, the rows in registers win) and its
   * rows' sums fit a local array of fused_rows. */
  static constexpr std::ptrdiff_t chunked_from = 256;
  static constexpr std::ptrdiff_t chunked_columns = 64;
  static constexpr std::ptrdiff_t row_chunk = 256;
  static constexpr std::ptrdiff_t fused_from = 4096;
  static constexpr std::ptrdiff_t fused_rows = 1024;
  /* Phase 2 copies row i of A side by side while the row part has from 8
   * to row_copy columns (its elements lie m apart, and each would take a
   * cache line of its own beside the columns of V; below 8 the copy
   * costs more). */
  static constexpr std::ptrdiff_t row_copy = 512;
  /* With paired_left, phase 3 applies two reflections per pass while the
   * block they update has at least paired_from elements: from there it
   * outgrows the first-level cache, and one pass instead of two halves
   * its traffic from the second level (below that, the single steps are
   * as fast). */
  static constexpr std::ptrdiff_t paired_from = 8192;
  /* Shapes of at most small_rows rows, and square ones up to
   * small_square, run with their sizes fixed when compiling
   * (core/svd/small.h; the fixed 12x12 and 16x16 were measured no
   * faster). */
  static constexpr std::ptrdiff_t small_rows = 4;
  static constexpr std::ptrdiff_t small_square = 8;
};
struct tiles {
  static constexpr int terms_block = 256;
  static constexpr int columns_block = 132;
  static constexpr bool six_wide = true;
  static constexpr int pack_from = 9;
  /* Square products up to fixed_square run with their size fixed when
   * compiling (core/linalg/small_product.h). */
  static constexpr int fixed_square = 8;
};
template <Isa>
struct traits;
template <>
struct traits<base> : tiles, svd_tuning {
  static constexpr bool lane_dots = false;
  static constexpr bool paired_left = false;
};
template <>
struct traits<avx2> : tiles, svd_tuning {
  static constexpr bool lane_dots = true;
  static constexpr bool paired_left = true;
};

/* True when this build has a path for `isa`. */
constexpr bool compiled(Isa isa) { return isa == base || (isa == avx2 && LUM_HAVE_AVX2); }

namespace detail {
inline bool processor_has(Isa isa) {
#if LUM_HAVE_AVX2
  if (isa == avx2) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }
#endif
  return isa == base;
}

/* Which instruction sets this build has and this processor runs, read
 * once, at the first call. */
struct Support {
  bool runs[isa_count];
  Isa best;
};

inline Support read_support() {
  Support s{};
  s.best = base;
  for (int i = 0; i < isa_count; ++i) {
    const Isa isa = static_cast<Isa>(i);
    s.runs[i] = compiled(isa) && processor_has(isa);
    if (s.runs[i]) s.best = isa;
  }
  return s;
}

inline const Support &support() {
  static const Support s = read_support();
  return s;
}
}  // namespace detail

/* The widest path this build has and this processor runs. */
inline Isa best() { return detail::support().best; }

/* True when this build has a path for `isa` and this processor runs it. */
inline bool runs(Isa isa) { return detail::support().runs[isa]; }

/* The variant of a kernel for `isa` from its LUM_ISA_TABLE, the baseline
 * where the build has none. */
template <class F>
LUM_INLINE F kernel(const F (&table)[isa_count], Isa isa) {
  return table[isa] != nullptr ? table[isa] : table[base];
}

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

#if LUM_GNU_EXTENSIONS

/* Four doubles, one element per lane. */
typedef double v4d __attribute__((vector_size(32)));
/* The same, for loads and stores at any double-aligned address. */
typedef double v4du __attribute__((vector_size(32), aligned(8), may_alias));

LUM_INLINE v4d load4(const double *p) { return *reinterpret_cast<const v4du *>(p); }
LUM_INLINE void store4(double *p, const v4d &v) { *reinterpret_cast<v4du *>(p) = v; }

/* x in every lane, as LUM_SPLAT(x): a macro, so that the lanes are built
 * in the function that uses them. A helper function compiled for the
 * baseline returns a 32-byte vector through memory, and inlined into an
 * AVX2 path that store comes back as lane inserts: two instructions
 * where the AVX2 path broadcasts with one. */
#define LUM_SPLAT(x)                                                 \
  (__extension__({                                                   \
    const double lum_splat_x_ = (x);                                 \
    const ::lum_isa::v4d lum_splat_v_ = {lum_splat_x_, lum_splat_x_, \
                                         lum_splat_x_, lum_splat_x_}; \
    lum_splat_v_;                                                    \
  }))
LUM_INLINE v4d make4(double a, double b, double c, double d) { return v4d{a, b, c, d}; }

/* Two consecutive elements of four columns, one column per lane:
 * lo = {c0[0], c1[0], c2[0], c3[0]}, hi = {c0[1], c1[1], c2[1], c3[1]}.
 * Two-element loads paired into vectors and then interleaved: two
 * shuffles for eight elements. */
typedef double v2du __attribute__((vector_size(16), aligned(8), may_alias));
LUM_INLINE void transpose_pairs(const double *c0, const double *c1, const double *c2,
                                const double *c3, v4d &lo, v4d &hi) {
  typedef double v2d __attribute__((vector_size(16)));
  const v2d a = *reinterpret_cast<const v2du *>(c0);
  const v2d b = *reinterpret_cast<const v2du *>(c1);
  const v2d c = *reinterpret_cast<const v2du *>(c2);
  const v2d d = *reinterpret_cast<const v2du *>(c3);
  const v4d ac = __builtin_shufflevector(a, c, 0, 1, 2, 3);
  const v4d bd = __builtin_shufflevector(b, d, 0, 1, 2, 3);
  lo = __builtin_shufflevector(ac, bd, 0, 4, 2, 6);
  hi = __builtin_shufflevector(ac, bd, 1, 5, 3, 7);
}

/* Four addresses as integers, one per lane, for comparing pointers; the
 * same for loads at any pointer-aligned address. */
typedef std::uintptr_t v4p __attribute__((vector_size(4 * sizeof(std::uintptr_t))));
typedef std::uintptr_t v4pu __attribute__((vector_size(4 * sizeof(std::uintptr_t)),
                                           aligned(sizeof(void *)), may_alias));

/* The addresses held in p[0..3]. */
LUM_INLINE v4p load4_addresses(const double *const *p) {
  return *reinterpret_cast<const v4pu *>(p);
}

/* Two addresses as integers, one per lane, for comparing pointers. */
typedef std::uintptr_t v2p __attribute__((vector_size(2 * sizeof(std::uintptr_t))));
typedef std::uintptr_t v2pu
    __attribute__((vector_size(2 * sizeof(std::uintptr_t)), aligned(sizeof(void *)), may_alias));

/* The addresses held in p[0] and p[1]. */
LUM_INLINE v2p load2_addresses(const double *const *p) {
  return *reinterpret_cast<const v2pu *>(p);
}
LUM_INLINE v2p make2(std::uintptr_t a, std::uintptr_t b) { return v2p{a, b}; }

#else

/* Four doubles, one element per lane; each operator does the scalar
 * operation lane by lane, operands in the order written. */
struct v4d {
  double lane[4];
  double operator[](int i) const { return lane[i]; }
};

LUM_INLINE v4d operator+(const v4d &a, const v4d &b) {
  v4d r;
  for (int i = 0; i < 4; ++i) r.lane[i] = a.lane[i] + b.lane[i];
  return r;
}
LUM_INLINE v4d operator-(const v4d &a, const v4d &b) {
  v4d r;
  for (int i = 0; i < 4; ++i) r.lane[i] = a.lane[i] - b.lane[i];
  return r;
}
LUM_INLINE v4d operator-(const v4d &a) {
  v4d r;
  for (int i = 0; i < 4; ++i) r.lane[i] = -a.lane[i];
  return r;
}
LUM_INLINE v4d operator*(const v4d &a, const v4d &b) {
  v4d r;
  for (int i = 0; i < 4; ++i) r.lane[i] = a.lane[i] * b.lane[i];
  return r;
}

LUM_INLINE v4d load4(const double *p) {
  v4d r;
  for (int i = 0; i < 4; ++i) r.lane[i] = p[i];
  return r;
}
LUM_INLINE void store4(double *p, const v4d &v) {
  for (int i = 0; i < 4; ++i) p[i] = v.lane[i];
}
LUM_INLINE v4d splat(double x) { return v4d{{x, x, x, x}}; }
/* x in every lane. */
#define LUM_SPLAT(x) (::lum_isa::splat(x))
LUM_INLINE v4d make4(double a, double b, double c, double d) { return v4d{{a, b, c, d}}; }

LUM_INLINE void transpose_pairs(const double *c0, const double *c1, const double *c2,
                                const double *c3, v4d &lo, v4d &hi) {
  lo = v4d{{c0[0], c1[0], c2[0], c3[0]}};
  hi = v4d{{c0[1], c1[1], c2[1], c3[1]}};
}

/* Two addresses as integers, one per lane. */
struct v2p {
  std::uintptr_t lane[2];
  std::uintptr_t operator[](int i) const { return lane[i]; }
};

LUM_INLINE v2p operator^(const v2p &a, const v2p &b) {
  return v2p{{a.lane[0] ^ b.lane[0], a.lane[1] ^ b.lane[1]}};
}
LUM_INLINE v2p &operator|=(v2p &a, const v2p &b) {
  a.lane[0] |= b.lane[0];
  a.lane[1] |= b.lane[1];
  return a;
}
LUM_INLINE v2p &operator+=(v2p &a, const v2p &b) {
  a.lane[0] += b.lane[0];
  a.lane[1] += b.lane[1];
  return a;
}

LUM_INLINE v2p load2_addresses(const double *const *p) {
  return v2p{{reinterpret_cast<std::uintptr_t>(p[0]), reinterpret_cast<std::uintptr_t>(p[1])}};
}
LUM_INLINE v2p make2(std::uintptr_t a, std::uintptr_t b) { return v2p{{a, b}}; }

#endif

}  // namespace lum_isa

#endif
