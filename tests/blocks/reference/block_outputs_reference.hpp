// The output calls of the three blocks as plain loops, one pointer read
// per element and one operation at a time in the order the blocks define:
// the oracles that the optimised output calls must match bit for bit. The
// SVD blocks factor with the plain core of tests/core/reference. Do not
// optimise these loops: their worth is that they read as the definition.
#pragma once

#include <cmath>

#include "../../core/reference/svdcmp2_reference.h"
#include "svd/workspace.h"

namespace reference {

// lumprod: z (m x n) = x (m x p) * y (p x n), each element from +0.0,
// k ascending.
inline void lumprod_outputs(int m, int p, int n, const double* const* x,
                            const double* const* y, double* z) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      z[i + j * m] = 0.0;
      for (int k = 0; k < p; ++k) {
        z[i + j * m] = z[i + j * m] + (*x[i + k * m]) * (*y[k + j * p]);
      }
    }
  }
}

// True when an input element the block reads is NaN or infinite.
inline bool any_nonfinite(int m, int n, const double* const* u) {
  for (int i = 0; i < m * n; ++i) {
    if (!std::isfinite(*u[i])) return true;
  }
  return false;
}

// lumfactor: NaN in every written element when the input holds a NaN or
// an infinity; otherwise gather (transposed when wide), factor, copy U,
// the diagonal of S and V out. w is the block's RWork.
inline void lumfactor_outputs(int m, int n, const double* const* u, double* w,
                              double* uOut, double* sOut, double* vOut) {
  const int k = m >= n ? n : m;
  if (any_nonfinite(m, n, u)) {
    for (int i = 0; i < m * k; ++i) uOut[i] = NAN;
    for (int i = 0; i < k; ++i) sOut[i * (k + 1)] = NAN;
    for (int i = 0; i < n * k; ++i) vOut[i] = NAN;
    return;
  }
  if (m >= n) {
    for (int i = 0; i < m * n; ++i) w[i] = *u[i];
    svdcmp2_reference(w, m, n);
    const lum::Segments<double> ws = lum::segments(w, m, n);
    for (int i = 0; i < m * n; ++i) uOut[i] = ws.A[i];
    for (int i = 0; i < n; ++i) sOut[i * (n + 1)] = ws.w[i];
    for (int i = 0; i < n * n; ++i) vOut[i] = ws.V[i];
  } else {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i) w[j + i * n] = *u[i + j * m];
    }
    svdcmp2_reference(w, n, m);
    const lum::Segments<double> ws = lum::segments(w, n, m);
    for (int i = 0; i < m * n; ++i) vOut[i] = ws.A[i];
    for (int i = 0; i < m; ++i) sOut[i * (m + 1)] = ws.w[i];
    for (int i = 0; i < m * m; ++i) uOut[i] = ws.V[i];
  }
}

// lumpseudo's accumulation, tall form: y(i, j) over p from +0.0 of
// ((fv[i + p*n] * fa[j + p*m]) * r[p]) + y(i, j).
inline void lumpseudo_accumulate_tall(int m, int n, const double* fa,
                                      const double* fv, const double* r,
                                      double* y) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      y[i + j * n] = 0.0;
      for (int p = 0; p < n; ++p) {
        y[i + j * n] = ((fv[i + p * n] * fa[j + p * m]) * r[p]) + y[i + j * n];
      }
    }
  }
}

// Wide form: ((fv[j + p*m] * fa[i + p*n]) * r[p]) + y(i, j), p < m.
inline void lumpseudo_accumulate_wide(int m, int n, const double* fa,
                                      const double* fv, const double* r,
                                      double* y) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      y[i + j * n] = 0.0;
      for (int p = 0; p < m; ++p) {
        y[i + j * n] = ((fv[j + p * m] * fa[i + p * n]) * r[p]) + y[i + j * n];
      }
    }
  }
}

// lumpseudo: NaN in every element when the input holds a NaN or an
// infinity; otherwise gather, factor, cut-off from the largest singular
// value (NaN as soon as one is NaN), reciprocals into segment e,
// accumulation. The cut-off is ((t * wmax) * M) * 2^-52; when that
// overflows with t and wmax finite, the same products are taken of their
// significands and the exponents added at the end. w is the block's RWork
// with the tolerance after the SVD workspace.
inline void lumpseudo_outputs(int m, int n, const double* const* u, double* w,
                              double* y) {
  const int M = m >= n ? m : n;
  const int N = m >= n ? n : m;
  if (any_nonfinite(m, n, u)) {
    for (int i = 0; i < m * n; ++i) y[i] = NAN;
    return;
  }
  if (m >= n) {
    for (int i = 0; i < m * n; ++i) w[i] = *u[i];
    svdcmp2_reference(w, m, n);
  } else {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < m; ++j) w[i + j * n] = *u[j + i * m];
    }
    svdcmp2_reference(w, n, m);
  }
  const lum::Segments<double> ws = lum::segments(w, M, N);
  const double* sv = ws.w;
  const double tol = w[lum::workspace_length(M, N)];
  double wmax = sv[0];
  for (int p = 1; p < N; ++p) {
    if (std::isnan(sv[p])) {
      wmax = sv[p];
      break;
    }
    if (sv[p] > wmax) wmax = sv[p];
  }
  double cutoff = ((tol * wmax) * static_cast<double>(M)) * 0x1p-52;
  if (std::isinf(cutoff) && std::isfinite(tol) && std::isfinite(wmax)) {
    int et = 0;
    int ew = 0;
    const double ft = std::frexp(tol, &et);
    const double fw = std::frexp(wmax, &ew);
    cutoff = std::ldexp(((ft * fw) * static_cast<double>(M)) * 0x1p-52, et + ew);
  }
  double* r = ws.e;
  for (int p = 0; p < N; ++p) r[p] = sv[p] > cutoff ? 1.0 / sv[p] : 0.0;
  const double* fa = ws.A;
  const double* fv = ws.V;
  if (m >= n)
    lumpseudo_accumulate_tall(m, n, fa, fv, r, y);
  else
    lumpseudo_accumulate_wide(m, n, fa, fv, r, y);
}

}  // namespace reference
