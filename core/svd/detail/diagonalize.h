/* Phase 4: implicitly shifted QR sweeps on the bidiagonal form,
 * converging the singular values from the last to the first.
 *
 * Leaves the singular values in w, non-negative, U in A and V in V, and
 * reports Status::converged; a value still unconverged after
 * max_iterations sweeps stops it with Status::no_convergence, the work
 * so far in place (its callers print the message). Free: whether U's and
 * V's rotations are applied at once, at once from an aligned row, or
 * through the rotation log. Not free: the shift, the splitting and
 * convergence tests, the order of the rotations, or the iteration limit.
 * The same code without U and V (Rotations::none) is the chain alone,
 * which the benchmarks time as the floor under phase 4.
 *
 * Part of the one translation unit of svd/svdcmp2.cpp, which includes the
 * detail/ headers in phase order inside its namespace; internal to it. */
#ifndef LUM_SVD_DETAIL_DIAGONALIZE_H
#define LUM_SVD_DETAIL_DIAGONALIZE_H

#include <cmath>

#include "lum_isa.h"
#include "svd/convergence.h"
#include "svd/detail/rotation_log.h"
#include "svd/detail/scaling.h"

namespace lum::detail {
namespace {

// Where phase 4 applies its rotations of U and V: at once, at once with
// the vectors of long columns from an aligned row (align_rotations picks
// them), through the rotation log, or nowhere (the chain alone).
enum class Rotations { at_once, aligned, logged, none };

// Phase 4: diagonalisation of the bidiagonal form by implicitly shifted QR
// sweeps, converging the singular values from the last to the first.
// Each way of applying the rotations (R) is an instantiation of its own,
// so that the sweep without a log, or without alignment, carries no trace
// of it; `log` is used only with Rotations::logged.
template <class Set, Rotations R>
LUM_INLINE Status diagonalize_steps(double *a, idx m, idx n, double bidiag_norm,
                                    int *sweeps, RotationLog *log) {
  constexpr bool Logged = R == Rotations::logged;
  constexpr bool Applied = R != Rotations::logged && R != Rotations::none;
  int sweep_count = 0;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  double *const w = ws.w;
  double *const V = ws.V;
  double *const e = ws.e;
  [[maybe_unused]] const bool align_v =
      R == Rotations::aligned && align_rotations<Set>(n, m, n);
  [[maybe_unused]] const bool align_a =
      R == Rotations::aligned && align_rotations<Set>(m, m, n);

  for (idx k = n - 1; k >= 0; --k) {
    for (int iter = 1; iter <= kMaxIterations; ++iter) {
      // Split search: the unreduced block that ends at k starts at l.
      // e[0] is 0, so the search stops at l = 0 at the latest; the l == 0
      // guard only keeps w[-1] out of reach should it not be.
      idx l = k;
      bool cancel = false;
      for (; l >= 0; --l) {
        if (is_negligible(e[l], bidiag_norm) || l == 0) break;
        if (is_negligible(w[l - 1], bidiag_norm)) {
          cancel = true;
          break;
        }
      }

      // Cancellation: w[l-1] is negligible, so rotate e[l..k] away
      // against rows of the diagonal.
      if (cancel) {
        const idx p = l - 1;
        double cs = 0.0;
        double sn = 1.0;
        if constexpr (Logged) {
          make_room<Set>(*log, 6, A, m, V, n);
          open_cancel(*log, p, l);
        }
        for (idx i = l; i <= k; ++i) {
          const double f = sn * e[i];
          e[i] = cs * e[i];
          if (is_negligible(f, bidiag_norm)) break;
          const double g = w[i];
          double h = hypot_impl(f, g);
          w[i] = h;
          if (std::isinf(1.0 / h)) {
            // h below 2^-1024, its reciprocal overflows: the same rotation
            // from f and g at 2^1000, where they are normal.
            const double fs = f * 0x1p1000;
            const double gs = g * 0x1p1000;
            h = 1.0 / hypot_impl(fs, gs);
            cs = gs * h;
            sn = -(fs * h);
          } else {
            h = 1.0 / h;
            cs = g * h;
            sn = -(f * h);
          }
          if constexpr (Logged)
            log_cancel_step<Set>(*log, p, i, cs, sn, A, m, V, n);
          else if constexpr (Applied)
            rotate_columns<Set>(A, m, p, i, cs, sn);
        }
      }

      // Convergence: make the singular value non-negative. In the last
      // iteration, a superdiagonal element that stalled just above the
      // threshold is dropped and the value counts as converged.
      double z = w[k];
      const bool stalled = iter == kMaxIterations && l != k &&
                           is_negligible_at_limit(e[k], bidiag_norm);
      if (stalled) e[k] = 0.0;
      if (l == k || stalled) {
        if (is_negative(z)) {
          w[k] = -z;
          if constexpr (Logged)
            log_negate<Set>(*log, k, A, m, V, n);
          else if constexpr (Applied)
            for (idx t = 0; t < n; ++t) V[t + k * n] = -V[t + k * n];
        }
        break;
      }

      if (iter == kMaxIterations) {
        if constexpr (Logged) replay<Set>(*log, A, m, V, n);
        if (sweeps) *sweeps = sweep_count;
        return Status::no_convergence;
      }

      // Shift from the trailing 2x2 block of the unreduced part.
      double x = w[l];
      const idx p = k - 1;
      double y = w[p];
      double g = e[p];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * (y * h));
      g = hypot_impl(f, 1.0);
      f = ((x - z) * (x + z) + h * (y / (f + transfer_sign(g, f)) - h)) / x;

      // QR sweep over the block l..k.
      double cs = 1.0;
      double sn = 1.0;
      if constexpr (Logged) {
        make_room<Set>(*log, 7, A, m, V, n);
        open_sweep(*log, l);
      }
      for (idx j = l; j < k; ++j) {
        const idx i = j + 1;
        g = e[i];
        y = w[i];
        h = sn * g;
        g = cs * g;

        z = hypot_impl(f, h);
        e[j] = z;
        if constexpr (Logged && Set::replay_points >= 3) advance<Set>(*log, Set::replay_step, A, m, V, n);
        cs = f / z;
        sn = h / z;

        // Each right side uses the values from before these four lines:
        // f reads the old g, and h reads y before y changes.
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y = y * cs;

        [[maybe_unused]] const double cs_v = cs;
        [[maybe_unused]] const double sn_v = sn;
        if constexpr (Applied) rotate_columns<Set>(V, n, j, i, cs, sn, align_v);
        if constexpr (Logged && Set::replay_points >= 2) advance<Set>(*log, Set::replay_step, A, m, V, n);

        z = hypot_impl(f, h);
        w[j] = z;
        if constexpr (Logged && Set::replay_points >= 4) advance<Set>(*log, Set::replay_step, A, m, V, n);
        if (!is_zero(z)) {
          if (std::isinf(1.0 / z)) {
            // z below 2^-1024, its reciprocal overflows (the sine of an
            // earlier rotation underflowed): the same rotation from f and
            // h at 2^1000, where they are normal.
            const double fs = f * 0x1p1000;
            const double hs = h * 0x1p1000;
            z = 1.0 / hypot_impl(fs, hs);
            cs = fs * z;
            sn = hs * z;
          } else {
            z = 1.0 / z;
            cs = f * z;
            sn = h * z;
          }
        }

        f = cs * g + sn * y;
        x = cs * y - sn * g;

        if constexpr (Logged)
          log_sweep_step<Set>(*log, j, cs_v, sn_v, cs, sn, A, m, V, n);
        else if constexpr (Applied)
          rotate_columns<Set>(A, m, j, i, cs, sn, align_a);
      }
      ++sweep_count;
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  if constexpr (Logged) replay<Set>(*log, A, m, V, n);
  if (sweeps) *sweeps = sweep_count;
  return Status::converged;
}

}  // namespace
}  // namespace lum::detail

#endif
