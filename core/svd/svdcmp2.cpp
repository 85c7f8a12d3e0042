// Thin SVD in place: Householder bidiagonalisation, accumulation of the
// two sides, then implicitly shifted QR sweeps on the bidiagonal form.
//
// Every formula here and in detail/ is evaluated in the order and grouping
// it is written in; the results are meant to be bit-identical on every
// compiler and optimisation level, so nothing may be reassociated or fused
// (lum_isa.h turns contraction off for this file whatever the flags, and
// takes square roots from the instruction). Sums start from 0.0 and run in
// increasing index order.
//
// Index helpers: A(i, j) = A[i + j*m], V(i, j) = V[i + j*n].
//
// One translation unit: the instruction-set layer first, then the phases
// in detail/ (primitives, column steps, scaling, phase 1, phases 2 and 3,
// the rotation log, phase 4), then the calls around them (the rescaling,
// the fixed shapes of svd/small.h, the choice of phase 4) and one line of
// instances per instruction set.

#include "svd/svdcmp2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "lum_isa.h"
#include "svd/detail/host.h"
#include "svd/variants.h"
#include "svd/workspace.h"

// Speed without changing a bit: the loops of detail/ keep, for every element,
// the operations and their order that the plain formulas give; what they
// change is only which independent elements are computed together.
//  - Dot products that do not depend on each other (one per column in the
//    reflections) run eight or four at a time, each still summing in
//    index order from 0.0, eight of them in vector lanes, one column per
//    lane; those of the rows in the right reflection run in vector lanes.
//  - Phase 3 applies two consecutive reflections in one pass over a group
//    of columns, each column receiving them in the order of the steps.
//  - Updates and rotations run on four rows at once with vector types;
//    each lane does exactly the scalar arithmetic of its row. A rotation
//    is applied at once, as written: its vector work is independent of
//    the sweep's chain of divisions and square roots, and the processor
//    overlaps the two.
// All of this is compiled once per instruction set of lum_isa.h, and
// svdcmp2 picks the widest the processor has.

#include "svd/detail/primitives.h"
#include "svd/detail/columns.h"
#include "svd/detail/scaling.h"
#include "svd/detail/bidiagonalize.h"
#include "svd/detail/accumulate.h"
#include "svd/detail/rotation_log.h"
#include "svd/detail/diagonalize.h"

namespace {

// The log over `scratch`, or null when it is too small to be worth one.
LUM_INLINE RotationLog *make_log(RotationLog &log, idx n, double *scratch,
                                 idx count) {
  if (scratch == nullptr || count < kGroupRows * n + kLogLeast) return nullptr;
  // The group buffer from a 32-byte boundary where the scratch has room,
  // so that no vector access of the replay straddles two cache lines.
  const idx skip = rows_to_alignment(scratch);
  if (count >= skip + kGroupRows * n + kLogLeast) {
    scratch += skip;
    count -= skip;
  }
  log = RotationLog{scratch, scratch + kGroupRows * n, count - kGroupRows * n, 0, 0};
  return &log;
}

// The call around phase 4: the rescaling and phases 1 to 3 before it, the
// scaling back after it.
struct Prepared {
  double bidiag_norm;
  int exponent;
};

template <class Set>
LUM_INLINE Prepared svdcmp2_front(double *a, idx m, idx n, BidiagonalizeStepsFn fused,
                                  PhaseFn left_paired) {
  const Segments ws = segments(a, m, n);

  // Inputs whose magnitude the shift cannot square are factored at a
  // power-of-two scale, which U and V do not see; w and e are scaled back.
  const int k = scaling_exponent(ws.A, m * n);
  if (k != 0) scale_by_power_of_two(ws.A, m * n, k);

  const double bidiag_norm = bidiagonalize_impl<Set>(a, m, n, fused);
  accumulate_right_impl<Set>(a, m, n);
  accumulate_left_impl<Set>(a, m, n, left_paired);
  return Prepared{bidiag_norm, k};
}

LUM_INLINE void svdcmp2_back(double *a, idx m, idx n, int k) {
  if (k != 0) {
    const Segments ws = segments(a, m, n);
    scale_by_power_of_two(ws.w, n, -k);
    scale_by_power_of_two(ws.e, n, -k);
  }
}

#include "svd/small.h"

// Phase 4 as svdcmp2 and the phase entry choose it: with the log when the scratch holds
// one, with aligned rotations where align_rotations picks them, and
// otherwise at once, inlined into the caller (a call of its own costs
// small matrices 4 %). Logged and Aligned are the variant's own
// functions for the first two.
template <auto Logged, auto Aligned>
LUM_INLINE int diagonalize_chosen(double *a, idx m, idx n, double norm, int *sweeps,
                                  double *scratch, idx count) {
  RotationLog log;
  if (RotationLog *lp = make_log(log, n, scratch, count))
    return Logged(a, m, n, norm, sweeps, lp);
  if (align_rotations(m, m, n)) return Aligned(a, m, n, norm, sweeps);
  return diagonalize_steps<false>(a, m, n, norm, sweeps, nullptr);
}

// One definition of each entry per instruction set, with the choices of
// its traits (lum_isa.h). Phase 4 with its log is a function of its own,
// so that the sweep without it is compiled as if the log did not exist
// (inlined beside it, it was measured 5 % slower at 16 to 64 columns); so
// is phase 4 with aligned rotations.
#define LUM_CORE_VARIANT(SUFFIX, ATTR)                                        \
  using set_##SUFFIX = lum_isa::traits<lum_isa::SUFFIX>;                      \
  ATTR LUM_NOINLINE double bidiagonalize_fused_##SUFFIX(double *a, idx m,     \
                                                        idx n) {              \
    return bidiagonalize_steps<set_##SUFFIX, true>(a, m, n);                \
  }                                                                           \
  ATTR LUM_NOINLINE void accumulate_left_paired_##SUFFIX(double *a, idx m,    \
                                                         idx n) {             \
    accumulate_left_steps<set_##SUFFIX, true>(a, m, n);                     \
  }                                                                           \
  ATTR double bidiagonalize_##SUFFIX(double *a, idx m, idx n) {               \
    return bidiagonalize_impl<set_##SUFFIX>(a, m, n,                        \
                                              bidiagonalize_fused_##SUFFIX);  \
  }                                                                           \
  ATTR void accumulate_right_##SUFFIX(double *a, idx m, idx n) {              \
    accumulate_right_impl<set_##SUFFIX>(a, m, n);                           \
  }                                                                           \
  ATTR void accumulate_left_##SUFFIX(double *a, idx m, idx n) {               \
    accumulate_left_impl<set_##SUFFIX>(                                       \
        a, m, n, accumulate_left_paired_##SUFFIX);                            \
  }                                                                           \
  ATTR LUM_NOINLINE int diagonalize_logged_##SUFFIX(                          \
      double *a, idx m, idx n, double norm, int *sweeps, RotationLog *log) {  \
    return diagonalize_steps<true>(a, m, n, norm, sweeps, log);               \
  }                                                                           \
  ATTR LUM_NOINLINE int diagonalize_aligned_##SUFFIX(                         \
      double *a, idx m, idx n, double norm, int *sweeps) {                    \
    return diagonalize_steps<false, true>(a, m, n, norm, sweeps, nullptr);    \
  }                                                                           \
  ATTR int diagonalize_##SUFFIX(double *a, idx m, idx n, double norm,         \
                                int *sweeps, double *scratch, idx count) {    \
    return diagonalize_chosen<diagonalize_logged_##SUFFIX,                    \
                              diagonalize_aligned_##SUFFIX>(                  \
        a, m, n, norm, sweeps, scratch, count);                               \
  }                                                                           \
  /* a function of its own: inlined, it made the other shapes 3-5 % slower */ \
  ATTR LUM_NOINLINE bool svdcmp2_small_##SUFFIX(double *a, idx m, idx n) {    \
    return svdcmp2_small<set_##SUFFIX>(                                       \
        a, m, n, bidiagonalize_fused_##SUFFIX, accumulate_left_paired_##SUFFIX); \
  }                                                                           \
  ATTR void svdcmp2_##SUFFIX(double *a, idx m, idx n, double *scratch,        \
                             idx count) {                                     \
    RotationLog log;                                                          \
    RotationLog *const lp = make_log(log, n, scratch, count);                 \
    if (lp == nullptr && has_fixed_path<set_##SUFFIX>(m, n) &&                \
        svdcmp2_small_##SUFFIX(a, m, n))                                      \
      return;                                                                 \
    const Prepared p = svdcmp2_front<set_##SUFFIX>(                           \
        a, m, n, bidiagonalize_fused_##SUFFIX, accumulate_left_paired_##SUFFIX); \
    /* diagonalize_chosen written out: through it, GCC allocated this      \
     * function's registers otherwise (measured: 0.3 % more instructions   \
     * at 8x8 on the AVX2 path). */                                         \
    if (lp != nullptr)                                                        \
      diagonalize_logged_##SUFFIX(a, m, n, p.bidiag_norm, nullptr, lp);       \
    else if (align_rotations(m, m, n))                                        \
      diagonalize_aligned_##SUFFIX(a, m, n, p.bidiag_norm, nullptr);          \
    else                                                                      \
      diagonalize_steps<false>(a, m, n, p.bidiag_norm, nullptr, nullptr);     \
    svdcmp2_back(a, m, n, p.exponent);                                        \
  }

LUM_FOR_EACH_ISA(LUM_CORE_VARIANT)


using FactorFn = void (*)(double *, idx, idx, double *, idx);
using BidiagonalizeFn = double (*)(double *, idx, idx);
using AccumulateFn = void (*)(double *, idx, idx);
using DiagonalizeFn = int (*)(double *, idx, idx, double, int *, double *, idx);

const FactorFn kSvdcmp2[] = LUM_ISA_TABLE(svdcmp2_);
const BidiagonalizeFn kBidiagonalize[] = LUM_ISA_TABLE(bidiagonalize_);
const AccumulateFn kAccumulateRight[] = LUM_ISA_TABLE(accumulate_right_);
const AccumulateFn kAccumulateLeft[] = LUM_ISA_TABLE(accumulate_left_);
const DiagonalizeFn kDiagonalize[] = LUM_ISA_TABLE(diagonalize_);

// The instruction set to run: the widest this processor has, unless the
// caller asked for one; one this build lacks runs the baseline.
lum_isa::Isa resolve_variant(int variant) {
  if (variant == SVD_VARIANT_AUTO) return lum_isa::best();
  if (variant >= 0 && variant < lum_isa::isa_count) return static_cast<lum_isa::Isa>(variant);
  return lum_isa::base;
}

template <class F>
F pick(const F (&table)[lum_isa::isa_count], int variant) {
  return lum_isa::kernel(table, resolve_variant(variant));
}

}  // namespace

int svd_variant_supported(int variant) {
  if (variant < 0 || variant >= lum_isa::isa_count) return 0;
  return lum_isa::runs(static_cast<lum_isa::Isa>(variant)) ? 1 : 0;
}

double safe_hypot(double a, double b) { return hypot_impl(a, b); }

void svdcmp2_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kSvdcmp2, variant)(a, m, n, nullptr, 0);
}

void svdcmp2_scratch_variant(double *a, int m, int n, double *scratch,
                             int count, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kSvdcmp2, variant)(a, m, n, scratch, count);
}

double svd_bidiagonalize_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return 0.0;
  return pick(kBidiagonalize, variant)(a, m, n);
}

void svd_accumulate_right_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kAccumulateRight, variant)(a, m, n);
}

void svd_accumulate_left_variant(double *a, int m, int n, int variant) {
  if (!valid_shape(m, n)) return;
  pick(kAccumulateLeft, variant)(a, m, n);
}

int svd_diagonalize_variant(double *a, int m, int n, double bidiag_norm,
                            int *sweeps, int variant) {
  if (!valid_shape(m, n)) {
    if (sweeps) *sweeps = 0;
    return 1;
  }
  return pick(kDiagonalize, variant)(a, m, n, bidiag_norm, sweeps, nullptr, 0);
}

int svd_diagonalize_scratch_variant(double *a, int m, int n, double bidiag_norm,
                                    int *sweeps, double *scratch, int count,
                                    int variant) {
  if (!valid_shape(m, n)) {
    if (sweeps) *sweeps = 0;
    return 1;
  }
  return pick(kDiagonalize, variant)(a, m, n, bidiag_norm, sweeps, scratch, count);
}

void svdcmp2(double *a, int m, int n) {
  svdcmp2_variant(a, m, n, SVD_VARIANT_AUTO);
}
void svdcmp2_scratch(double *a, int m, int n, double *scratch, int count) {
  if (static_cast<long long>(m + n) * n < kLogFrom) scratch = nullptr;
  svdcmp2_scratch_variant(a, m, n, scratch, count, SVD_VARIANT_AUTO);
}
double svd_bidiagonalize(double *a, int m, int n) {
  return svd_bidiagonalize_variant(a, m, n, SVD_VARIANT_AUTO);
}
void svd_accumulate_right(double *a, int m, int n) {
  svd_accumulate_right_variant(a, m, n, SVD_VARIANT_AUTO);
}
void svd_accumulate_left(double *a, int m, int n) {
  svd_accumulate_left_variant(a, m, n, SVD_VARIANT_AUTO);
}
int svd_diagonalize(double *a, int m, int n, double bidiag_norm, int *sweeps) {
  return svd_diagonalize_variant(a, m, n, bidiag_norm, sweeps, SVD_VARIANT_AUTO);
}
