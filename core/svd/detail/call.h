/* The whole call around phase 4: the rescaling and phases 1 to 3 before
 * it, the scaling back after it. Free: nothing; these are the steps of
 * svdcmp2 in its order.
 *
 * Part of the translation units of svd/svdcmp2.cpp and svd/floors.cpp,
 * which include the detail/ headers in phase order inside their
 * namespace; internal to them. */
#ifndef LUM_SVD_DETAIL_CALL_H
#define LUM_SVD_DETAIL_CALL_H

#include "svd/detail/accumulate.h"
#include "svd/detail/bidiagonalize.h"
#include "svd/detail/scaling.h"

namespace lum::detail {
namespace {

// The call around phase 4: the rescaling and phases 1 to 3 before it, the
// scaling back after it.
struct Prepared {
  double bidiag_norm;
  int exponent;
};

template <class Set>
LUM_INLINE Prepared svdcmp2_front(double *a, idx m, idx n) {
  const Segments ws = segments(a, m, n);

  // Inputs whose magnitude the shift cannot square are factored at a
  // power-of-two scale, which U and V do not see; w and e are scaled back.
  const int k = scaling_exponent(ws.A, m * n);
  if (k != 0) scale_by_power_of_two(ws.A, m * n, k);

  const double bidiag_norm = bidiagonalize_impl<Set>(a, m, n);
  accumulate_right_impl<Set>(a, m, n);
  accumulate_left_impl<Set>(a, m, n);
  return Prepared{bidiag_norm, k};
}

LUM_INLINE void svdcmp2_back(double *a, idx m, idx n, int k) {
  if (k != 0) {
    const Segments ws = segments(a, m, n);
    scale_by_power_of_two(ws.w, n, -k);
    scale_by_power_of_two(ws.e, n, -k);
  }
}

}  // namespace
}  // namespace lum::detail

#endif
