// The floors the benchmarks time under the core's calls, from the core's
// own code: phase 4's chain alone (no rotation of U or V), and the whole
// call's chain (svd/svdcmp2.h). A translation unit of their own, beside
// svdcmp2.cpp, so that the two compile side by side.

#include "svd/svdcmp2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "lum_isa.h"
#include "lum_tuning.h"
#include "svd/convergence.h"
#include "svd/workspace.h"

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

// Phase 4's chain alone: no rotation of U or V, no column of V negated.
struct DiagonalizeChain {
  template <class Set>
  static LUM_INLINE Status run(double *a, idx m, idx n, double norm, int *sweeps) {
    return diagonalize_steps<Set, Rotations::none>(a, m, n, norm, sweeps, nullptr);
  }
};

// The whole call's chain alone, the floor the benchmarks time under it:
// phases 1 to 3 updating only the column and the row each next step reads
// first (the dependent chain of sums, square roots, divisions and
// products; the other columns' and rows' work is independent of it), then
// phase 4's chain without U and V on the call's own bidiagonal form (w, e
// and its norm, from phase 1 run in full beforehand).
template <class Set>
struct ChainOnly : Set {
  static constexpr bool chain_only = true;
  static constexpr bool paired_left = false;
  static constexpr int right_steps = 1;
  static constexpr std::ptrdiff_t fused_from = PTRDIFF_MAX;
  static constexpr std::ptrdiff_t chunked_from = PTRDIFF_MAX;
};
// The shapes of the set's fixed list run with their sizes fixed, as the
// call does.
template <class C>
LUM_INLINE Status factor_chain_sized(double *a, idx m, idx n, const double *w, const double *e,
                                     double norm) {
  svdcmp2_front<C>(a, m, n);
  const Segments ws = segments(a, m, n);
  for (idx i = 0; i < n; ++i) {
    ws.w[i] = w[i];
    ws.e[i] = e[i];
  }
  return diagonalize_steps<C, Rotations::none>(a, m, n, norm, nullptr, nullptr);
}
struct FactorChain {
  template <class Set>
  static LUM_INLINE Status run(double *a, idx m, idx n, const double *w, const double *e,
                               double norm) {
    using C = ChainOnly<Set>;
    Status s = Status::converged;
    if (with_fixed_shape<Set>(m, n, &s, [&](auto M, auto N) LUM_INLINE_LAMBDA {
          return factor_chain_sized<C>(a, M(), N(), w, e, norm);
        }))
      return s;
    return factor_chain_sized<C>(a, m, n, w, e, norm);
  }
};

}  // namespace
}  // namespace lum::detail

namespace lum::detail {

/* The set's instances of the floors, which the entries call. */
struct FloorKernels {
  Status (*factor_chain)(double *, idx, idx, const double *, const double *, double);
  Status (*diagonalize_chain)(double *, idx, idx, double, int *);
};

#define LUM_FLOOR_KERNELS_(name, ...)                                          \
  extern const FloorKernels floor_kernels_##name;                              \
  const FloorKernels floor_kernels_##name = {LUM_ISA_INSTANCE(name, FactorChain), \
                                             LUM_ISA_INSTANCE(name, DiagonalizeChain)};
LUM_ISA_UNIT_SETS(LUM_FLOOR_KERNELS_)
#undef LUM_FLOOR_KERNELS_

}  // namespace lum::detail

#if LUM_ISA_ENTRIES

namespace lum::detail {

#define LUM_FLOOR_DECLARE_(name, attribute, test) extern const FloorKernels floor_kernels_##name;
LUM_ISA_LIST(LUM_FLOOR_DECLARE_)
#undef LUM_FLOOR_DECLARE_
#define LUM_FLOOR_TABLE_(name, attribute, test) &floor_kernels_##name,
const FloorKernels *const floor_kernels[isa_count] = {LUM_ISA_LIST(LUM_FLOOR_TABLE_)};
#undef LUM_FLOOR_TABLE_

}  // namespace lum::detail

namespace lum {

using detail::floor_kernels;
using detail::idx;
using detail::valid_shape;

Status factor_chain(double *a, int m, int n, const double *w, const double *e, double norm) {
  if (!valid_shape(m, n)) return Status::converged;
  return floor_kernels[best()]->factor_chain(a, idx{m}, idx{n}, w, e, norm);
}

Status diagonalize_chain(double *a, int m, int n, double bidiag_norm, int *sweeps) {
  if (!valid_shape(m, n)) {
    if (sweeps) *sweeps = 0;
    return Status::converged;
  }
  return floor_kernels[best()]->diagonalize_chain(a, idx{m}, idx{n}, bidiag_norm, sweeps);
}

}  // namespace lum

#endif  // LUM_ISA_ENTRIES
