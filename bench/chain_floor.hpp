// The floor under phase 4 of the core: its scalar work alone, on the
// bidiagonal form that phase 1 leaves. Split searches, cancellations,
// shifts and the QR sweeps run exactly as in the core, with the same
// tests and the same formulas in the same order, but no rotation is
// applied to U or V and no column of V is negated. What remains is the
// chain each sweep step writes and the next one waits for: two safe
// hypotenuses, the divisions of cs and sn, the reciprocal, and the
// dependent multiplies and adds. No reordering of the core can make its
// phase 4 faster than this, so the benchmark reports the block's time as
// a multiple of it.
#pragma once

#include <cmath>

namespace lumbench {

namespace chain {

inline bool is_zero(double x) { return x == 0.0 || std::isnan(x); }
inline bool is_negative(double x) { return x < 0.0 || std::isnan(x); }
inline bool is_negligible(double x, double norm) {
  const double sum = std::fabs(x) + norm;
  return sum == norm || std::isnan(sum);
}
inline bool is_negligible_at_limit(double x, double norm) {
  return std::fabs(x) * 0x1p-5 + norm == norm;
}
inline double transfer_sign(double p, double q) {
  return is_negative(q) ? -std::fabs(p) : std::fabs(p);
}
inline double hypot(double a, double b) {
  const double p = std::fabs(a);
  const double q = std::fabs(b);
  if (q < p || std::isnan(p) || std::isnan(q)) {
    const double r = q / p;
    return p * std::sqrt(r * r + 1.0);
  }
  if (q == 0.0) return 0.0;
  const double r = p / q;
  return q * std::sqrt(r * r + 1.0);
}

}  // namespace chain

// Phase 4 on w[0..n-1] and e[0..n-1] without U and V. Returns the number
// of sweep steps made (each one link of the chain), or -1 when the
// iteration limit was reached.
inline long chainFloor(double* w, double* e, int n, double norm) {
  using namespace chain;
  long steps = 0;
  for (int k = n - 1; k >= 0; --k) {
    for (int iter = 1; iter <= 50; ++iter) {
      int l = k;
      bool cancel = false;
      for (; l >= 0; --l) {
        if (is_negligible(e[l], norm) || l == 0) break;
        if (is_negligible(w[l - 1], norm)) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        double cs = 0.0, sn = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = sn * e[i];
          e[i] = cs * e[i];
          if (is_negligible(f, norm)) break;
          const double g = w[i];
          double h = hypot(f, g);
          w[i] = h;
          if (std::isinf(1.0 / h)) {
            const double fs = f * 0x1p1000;
            const double gs = g * 0x1p1000;
            h = 1.0 / hypot(fs, gs);
            cs = gs * h;
            sn = -(fs * h);
          } else {
            h = 1.0 / h;
            cs = g * h;
            sn = -(f * h);
          }
        }
      }
      double z = w[k];
      const bool stalled = iter == 50 && l != k && is_negligible_at_limit(e[k], norm);
      if (stalled) e[k] = 0.0;
      if (l == k || stalled) {
        if (is_negative(z)) w[k] = -z;
        break;
      }
      if (iter == 50) return -1;
      double x = w[l];
      double y = w[k - 1];
      double g = e[k - 1];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * (y * h));
      g = hypot(f, 1.0);
      f = ((x - z) * (x + z) + h * (y / (f + transfer_sign(g, f)) - h)) / x;
      double cs = 1.0, sn = 1.0;
      for (int j = l; j < k; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = sn * g;
        g = cs * g;
        z = hypot(f, h);
        e[j] = z;
        cs = f / z;
        sn = h / z;
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y = y * cs;
        z = hypot(f, h);
        w[j] = z;
        if (!is_zero(z)) {
          if (std::isinf(1.0 / z)) {
            const double fs = f * 0x1p1000;
            const double hs = h * 0x1p1000;
            z = 1.0 / hypot(fs, hs);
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
        ++steps;
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  return steps;
}

}  // namespace lumbench
