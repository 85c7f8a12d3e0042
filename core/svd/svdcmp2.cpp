// Thin SVD in place: Householder bidiagonalisation, accumulation of the
// two sides, then implicitly shifted QR sweeps on the bidiagonal form.
//
// Every formula here and in detail/ is evaluated in the order and grouping
// it is written in; the results are meant to be bit-identical on every
// compiler and optimisation level, so nothing may be reassociated or fused
// (lum_exact.h turns contraction off for this file whatever the flags, and
// lum_isa.h takes square roots from the instruction). Sums start from 0.0
// and run in increasing index order.
//
// Index helpers: A(i, j) = A[i + j*m], V(i, j) = V[i + j*n].
//
// One translation unit: the phases in detail/ (primitives, column steps,
// scaling, phase 1, phases 2 and 3, the rotation log, phase 4, the call
// around them), the fixed shapes of svd/small.h, then the choice of phase
// 4 and the entries, each an operation that lum_isa.h instantiates once
// per instruction set. The floors of the benchmarks (svd/floors.cpp)
// include the same headers.

#include "svd/svdcmp2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "lum_isa.h"
#include "lum_tuning.h"
#include "svd/convergence.h"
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
//  - Updates and rotations run on a vector of rows at once; each lane
//    does exactly the scalar arithmetic of its row. A rotation is applied
//    at once, as written: its vector work is independent of the sweep's
//    chain of divisions and square roots, and the processor overlaps the
//    two.
// All of this is compiled once per instruction set of lum_isa.h, with the
// choices of its row of lum_tuning.h, and svdcmp2 picks the widest the
// processor has.

#include "svd/detail/primitives.h"
#include "svd/detail/columns.h"
#include "svd/detail/scaling.h"
#include "svd/detail/bidiagonalize.h"
#include "svd/detail/accumulate.h"
#include "svd/detail/rotation_log.h"
#include "svd/detail/diagonalize.h"
#include "svd/detail/call.h"
#include "svd/small.h"

namespace lum::detail {
namespace {

// The log over `scratch`, or null when it is too small to be worth one.
template <class Set>
LUM_INLINE RotationLog *make_log(RotationLog &log, idx n, double *scratch, idx count) {
  constexpr idx kGroupRows = Set::group_rows;
  if (scratch == nullptr || count < kGroupRows * n + Set::log_least) return nullptr;
  // The group buffer from a vector boundary where the scratch has room,
  // so that no vector access of the replay straddles two cache lines.
  const idx skip = rows_to_alignment<Set::align_bytes>(scratch);
  if (count >= skip + kGroupRows * n + Set::log_least) {
    scratch += skip;
    count -= skip;
  }
  const idx half = (count - kGroupRows * n) / 2;
  double *const first = scratch + kGroupRows * n;
  log = RotationLog{scratch, first, first + half, half, 0, 0, 0, ReplayCursor{0, 0, false, 0, 0}};
  return &log;
}

// Phase 4 with its log, and with aligned rotations, each a function of
// its own, so that the sweep without them is compiled as if they did not
// exist (inlined beside it, the logged one was measured 5 % slower at 16
// to 64 columns).
struct DiagonalizeLogged {
  template <class Set>
  static LUM_INLINE Status run(double *a, idx m, idx n, double norm, int *sweeps,
                               RotationLog *log) {
    return diagonalize_steps<Set, Rotations::logged>(a, m, n, norm, sweeps, log);
  }
};
struct DiagonalizeAligned {
  template <class Set>
  static LUM_INLINE Status run(double *a, idx m, idx n, double norm, int *sweeps) {
    return diagonalize_steps<Set, Rotations::aligned>(a, m, n, norm, sweeps, nullptr);
  }
};

// The operations the entries below run, one instance per set each.

// The whole call, with the log when the scratch holds one. The choice of
// phase 4 written out (through a helper, GCC allocated this function's
// registers otherwise: 0.3 % more instructions at 8x8 on AVX2).
struct Factor {
  template <class Set>
  static LUM_INLINE Status run(double *a, idx m, idx n, double *scratch, idx count,
                               bool large_only) {
    // svdcmp2_scratch passes its scratch on only while U and V together
    // reach the set's log_from.
    if (large_only && static_cast<long long>(m + n) * n < Set::log_from) scratch = nullptr;
    RotationLog log;
    RotationLog *const lp = make_log<Set>(log, n, scratch, count);
    Status fixed = Status::converged;
    if (lp == nullptr && has_fixed_path<Set>(m, n) &&
        run_for<FactorFixed, Set>(a, m, n, &fixed))
      return fixed;
    const Prepared p = svdcmp2_front<Set>(a, m, n);
    Status s;
    if (lp != nullptr)
      s = run_for<DiagonalizeLogged, Set>(a, m, n, p.bidiag_norm, static_cast<int *>(nullptr),
                                          lp);
    else if (align_rotations<Set>(m, m, n))
      s = run_for<DiagonalizeAligned, Set>(a, m, n, p.bidiag_norm, static_cast<int *>(nullptr));
    else
      s = diagonalize_steps<Set, Rotations::at_once>(a, m, n, p.bidiag_norm, nullptr, nullptr);
    svdcmp2_back(a, m, n, p.exponent);
    return s;
  }
};

// The least scratch that keeps a log for n columns.
struct LogLeast {
  template <class Set>
  static LUM_INLINE int run(int n) {
    return static_cast<int>(Set::group_rows * n + Set::log_least);
  }
};

struct Bidiagonalize {
  template <class Set>
  static LUM_INLINE double run(double *a, idx m, idx n) {
    return bidiagonalize_impl<Set>(a, m, n);
  }
};
struct AccumulateRight {
  template <class Set>
  static LUM_INLINE void run(double *a, idx m, idx n) {
    accumulate_right_impl<Set>(a, m, n);
  }
};
struct AccumulateLeft {
  template <class Set>
  static LUM_INLINE void run(double *a, idx m, idx n) {
    accumulate_left_impl<Set>(a, m, n);
  }
};

// Phase 4 as the whole call chooses it: with the log when the scratch
// holds one, with aligned rotations where align_rotations picks them,
// and otherwise at once, inlined (a call of its own costs small matrices
// 4 %).
struct Diagonalize {
  template <class Set>
  static LUM_INLINE Status run(double *a, idx m, idx n, double norm, int *sweeps,
                               double *scratch, idx count) {
    RotationLog log;
    if (RotationLog *lp = make_log<Set>(log, n, scratch, count))
      return run_for<DiagonalizeLogged, Set>(a, m, n, norm, sweeps, lp);
    if (align_rotations<Set>(m, m, n)) return run_for<DiagonalizeAligned, Set>(a, m, n, norm, sweeps);
    return diagonalize_steps<Set, Rotations::at_once>(a, m, n, norm, sweeps, nullptr);
  }
};

}  // namespace
}  // namespace lum::detail

namespace lum::detail {

/* The set's instances of the operations above, which the entries call. */
struct SvdKernels {
  Status (*factor)(double *, idx, idx, double *, idx, bool);
  int (*log_least)(int);
  double (*bidiagonalize)(double *, idx, idx);
  void (*accumulate_right)(double *, idx, idx);
  void (*accumulate_left)(double *, idx, idx);
  Status (*diagonalize)(double *, idx, idx, double, int *, double *, idx);
};

#define LUM_SVD_KERNELS_(name, ...)                                           \
  extern const SvdKernels svd_kernels_##name;                                 \
  const SvdKernels svd_kernels_##name = {                                     \
      LUM_ISA_INSTANCE(name, Factor),           LUM_ISA_INSTANCE(name, LogLeast),        \
      LUM_ISA_INSTANCE(name, Bidiagonalize),    LUM_ISA_INSTANCE(name, AccumulateRight), \
      LUM_ISA_INSTANCE(name, AccumulateLeft),   LUM_ISA_INSTANCE(name, Diagonalize)};
LUM_ISA_UNIT_SETS(LUM_SVD_KERNELS_)
#undef LUM_SVD_KERNELS_

}  // namespace lum::detail

#if LUM_ISA_ENTRIES

namespace lum::detail {

#define LUM_SVD_DECLARE_(name, attribute, test) extern const SvdKernels svd_kernels_##name;
LUM_ISA_LIST(LUM_SVD_DECLARE_)
#undef LUM_SVD_DECLARE_
#define LUM_SVD_TABLE_(name, attribute, test) &svd_kernels_##name,
const SvdKernels *const svd_kernels[isa_count] = {LUM_ISA_LIST(LUM_SVD_TABLE_)};
#undef LUM_SVD_TABLE_

}  // namespace lum::detail

namespace lum {

using detail::idx;
using detail::svd_kernels;
using detail::valid_shape;

Status factor_on(Isa isa, double *a, int m, int n, double *scratch, int count) {
  if (!valid_shape(m, n)) return Status::converged;
  return svd_kernels[isa]->factor(a, idx{m}, idx{n}, scratch, idx{count}, false);
}

Status factor(double *a, int m, int n, double *scratch, int count) {
  if (!valid_shape(m, n)) return Status::converged;
  return svd_kernels[best()]->factor(a, idx{m}, idx{n}, scratch, idx{count}, true);
}

int log_scratch_least(Isa isa, int n) { return svd_kernels[isa]->log_least(n); }

double bidiagonalize_on(Isa isa, double *a, int m, int n) {
  if (!valid_shape(m, n)) return 0.0;
  return svd_kernels[isa]->bidiagonalize(a, idx{m}, idx{n});
}

void accumulate_right_on(Isa isa, double *a, int m, int n) {
  if (!valid_shape(m, n)) return;
  svd_kernels[isa]->accumulate_right(a, idx{m}, idx{n});
}

void accumulate_left_on(Isa isa, double *a, int m, int n) {
  if (!valid_shape(m, n)) return;
  svd_kernels[isa]->accumulate_left(a, idx{m}, idx{n});
}

Status diagonalize_on(Isa isa, double *a, int m, int n, double bidiag_norm, int *sweeps,
                      double *scratch, int count) {
  if (!valid_shape(m, n)) {
    if (sweeps) *sweeps = 0;
    return Status::converged;
  }
  return svd_kernels[isa]->diagonalize(a, idx{m}, idx{n}, bidiag_norm, sweeps, scratch,
                                       idx{count});
}

double svd_bidiagonalize(double *a, int m, int n) { return bidiagonalize_on(best(), a, m, n); }
void svd_accumulate_right(double *a, int m, int n) { accumulate_right_on(best(), a, m, n); }
void svd_accumulate_left(double *a, int m, int n) { accumulate_left_on(best(), a, m, n); }
int svd_diagonalize(double *a, int m, int n, double bidiag_norm, int *sweeps) {
  const Status s = diagonalize_on(best(), a, m, n, bidiag_norm, sweeps, nullptr, 0);
  if (s == Status::no_convergence) print_no_convergence();
  return s == Status::converged ? 1 : 0;
}

}  // namespace lum

double safe_hypot(double a, double b) { return lum::detail::hypot_impl(a, b); }

void svdcmp2(double *a, int m, int n) {
  if (lum::factor(a, m, n, nullptr, 0) == lum::Status::no_convergence)
    lum::print_no_convergence();
}

void svdcmp2_scratch(double *a, int m, int n, double *scratch, int count) {
  if (lum::factor(a, m, n, scratch, count) == lum::Status::no_convergence)
    lum::print_no_convergence();
}

#endif  // LUM_ISA_ENTRIES
