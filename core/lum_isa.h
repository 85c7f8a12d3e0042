/* The instruction-set layer of the core and of the blocks' fast paths:
 * the vector types with their loads and stores, the unrolling and
 * inlining macros, the instruction sets this build compiles paths for,
 * the one processor check, and the tables of kernel variants that the
 * dispatchers and the tests index.
 *
 * A vector lane does exactly the scalar arithmetic of its own element:
 * the paths differ from the plain loops only in which independent
 * elements are computed together, never in how one is computed.
 *
 * Adding an instruction set is a change here only: its entry in Isa, its
 * name, its processor check, and its line in LUM_FOR_EACH_ISA and
 * LUM_ISA_TABLE. Every kernel defined through those macros then gets a
 * variant for it, and the dispatchers and tests pick it up. */
#ifndef LUM_ISA_H
#define LUM_ISA_H

#include <cstdint>

/* Every helper that takes or returns a vector is inlined, at every
 * optimisation level, so no vector crosses a call and the calling
 * convention of vectors never matters. */
#define LUM_INLINE inline __attribute__((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

/* Loops over a tile's fixed number of rows or columns are unrolled at
 * every optimisation level, so that the tile lives in registers. */
#define LUM_UNROLL _Pragma("GCC unroll 16")

/* The paths of this build beyond the baseline, and the attribute that
 * compiles a function for each. AVX2 gives 256-bit vectors; multiply and
 * add stay separate (no FMA is enabled). */
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUM_HAVE_AVX2 1
#define LUM_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define LUM_HAVE_AVX2 0
#endif

/* X(name, attribute) once per path of this build: defines one variant of
 * a kernel per instruction set, named with the suffix `name`. */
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

inline Isa widest() {
  for (int i = isa_count - 1; i > base; --i)
    if (compiled(static_cast<Isa>(i)) && processor_has(static_cast<Isa>(i)))
      return static_cast<Isa>(i);
  return base;
}
}  // namespace detail

/* The widest path this build has and this processor runs, read once. */
inline Isa best() {
  static const Isa widest = detail::widest();
  return widest;
}

/* True when this build has a path for `isa` and this processor runs it. */
inline bool runs(Isa isa) {
  if (!compiled(isa)) return false;
  static const bool has_avx2 = detail::processor_has(avx2);
  return isa == base || (isa == avx2 && has_avx2);
}

/* The variant of a kernel for `isa` from its LUM_ISA_TABLE, the baseline
 * where the build has none. */
template <class F>
LUM_INLINE F kernel(const F (&table)[isa_count], Isa isa) {
  return table[isa] != nullptr ? table[isa] : table[base];
}

/* Four doubles, one element per lane. */
typedef double v4d __attribute__((vector_size(32)));
/* The same, for loads and stores at any double-aligned address. */
typedef double v4du __attribute__((vector_size(32), aligned(8), may_alias));

LUM_INLINE v4d load4(const double *p) { return *reinterpret_cast<const v4du *>(p); }
LUM_INLINE void store4(double *p, const v4d &v) { *reinterpret_cast<v4du *>(p) = v; }
LUM_INLINE v4d splat(double x) { return v4d{x, x, x, x}; }
LUM_INLINE v4d make4(double a, double b, double c, double d) { return v4d{a, b, c, d}; }

/* Two addresses as integers, one per lane, for comparing pointers. */
typedef std::uintptr_t v2p __attribute__((vector_size(2 * sizeof(std::uintptr_t))));
typedef std::uintptr_t v2pu
    __attribute__((vector_size(2 * sizeof(std::uintptr_t)), aligned(sizeof(void *)), may_alias));

/* The addresses held in p[0] and p[1]. */
LUM_INLINE v2p load2_addresses(const double *const *p) {
  return *reinterpret_cast<const v2pu *>(p);
}
LUM_INLINE v2p make2(std::uintptr_t a, std::uintptr_t b) { return v2p{a, b}; }

}  // namespace lum_isa

#endif
