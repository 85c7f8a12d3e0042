// The plain, loop-for-loop form of the SVD core, kept as the oracle that
// the optimised core in core/svd/ must match bit for bit. Do not
// optimise this file: its worth is that every loop reads as the algorithm
// is written.
//
// Thin SVD in place: Householder bidiagonalisation, accumulation of the
// two sides, then implicitly shifted QR sweeps on the bidiagonal form.
//
// Every formula below is evaluated in the order and grouping it is written
// in; the results are meant to be bit-identical on every compiler and
// optimisation level, so nothing here may be reassociated or fused (the
// build passes -ffp-contract=off). Sums start from 0.0 and run in
// increasing index order.
//
// Index helpers: A(i, j) = A[i + j*m], V(i, j) = V[i + j*n].

#include "svdcmp2_reference.h"
#include "svd/workspace.h"

#include <cmath>
#include <cstddef>

#include "mex.h"

namespace {

using idx = std::ptrdiff_t;

// Iterations allowed for each singular value, and the message printed when
// one does not converge within them; the number in the message is the
// limit itself.
#define LUM_SVD_MAX_ITERATIONS 50
#define LUM_SVD_TEXT(x) #x
#define LUM_SVD_NUMBER(x) LUM_SVD_TEXT(x)
constexpr int kMaxIterations = LUM_SVD_MAX_ITERATIONS;
constexpr char kNoConvergence[] =
    "No convergence in " LUM_SVD_NUMBER(LUM_SVD_MAX_ITERATIONS) " SVDCMP2 iterations \n";

// Zero test: either signed zero, or NaN.
inline bool is_zero(double x) { return x == 0.0 || std::isnan(x); }

// A reflection is skipped when its scale (the sum of the magnitudes it
// would reflect) is zero, NaN, or has underflowed below the smallest normal
// double. Such a vector cannot be normalised and scaled back without losing
// most of its bits, and the reflection rebuilt from it in phases 2 and 3 is
// then far from orthogonal or overflows (1/g of a subnormal g), spreading
// NaN through U and V. Dropping it changes the matrix by less than 2^-1022
// per element, which is below rounding for any matrix the core factors
// unscaled (its largest magnitude is at least 2^-300).
inline bool is_zero_scale(double x) {
  return is_zero(x) || std::fabs(x) < 0x1p-1022;
}

// Sign test: -0.0 is not negative, NaN is.
inline bool is_negative(double x) { return x < 0.0 || std::isnan(x); }

// x is negligible against the norm of the bidiagonal form when adding it
// changes nothing, or when the sum is NaN.
inline bool is_negligible(double x, double bidiag_norm) {
  const double sum = std::fabs(x) + bidiag_norm;
  return sum == bidiag_norm || std::isnan(sum);
}

// The test that ends the last iteration for a singular value: x is below
// sixteen ulps of bidiag_norm (a 32nd of it leaves the norm unchanged).
// Under the test above, a superdiagonal element can stall at half an ulp
// or one ulp of the norm: the rounding of the rotations keeps it there,
// and the tie of half an ulp rounds the sum away from the norm when its
// last bit is odd. Dropping such an element changes the bidiagonal form by
// far less than the rounding already in it.
inline bool is_negligible_at_limit(double x, double bidiag_norm) {
  return std::fabs(x) * 0x1p-5 + bidiag_norm == bidiag_norm;
}

// |p| with the sign of q, by the sign test.
inline double transfer_sign(double p, double q) {
  return is_negative(q) ? -std::fabs(p) : std::fabs(p);
}

// Rotates columns j1 and j2 of the column-major matrix M (r rows, leading
// dimension r): (u, v) -> (u*cs + v*sn, v*cs - u*sn) in every row.
inline void rotate_columns(double *M, idx r, idx j1, idx j2, double cs,
                           double sn) {
  double *c1 = M + j1 * r;
  double *c2 = M + j2 * r;
  for (idx t = 0; t < r; ++t) {
    const double u = c1[t];
    const double v = c2[t];
    c1[t] = u * cs + v * sn;
    c2[t] = v * cs - u * sn;
  }
}

bool valid_shape(int m, int n) { return n >= 1 && m >= n; }

// The four segments of the workspace.
using Segments = lum::Segments<double>;
using lum::segments;

// The largest magnitude in `A` is brought into [1, 2) when it lies outside
// this range. The diagonalisation squares bidiagonal entries in its shift
// ((y - z)*(y + z), (g - h)*(g + h), y*h) and then divides by such squares.
// The entries are at most the matrix norm, below sqrt(m*n) < 2^31 times the
// largest magnitude; those that are squared were found not negligible, so
// they are at least about 2^-54 of bidiag_norm, which is at least the
// largest magnitude. With the largest magnitude in [2^-300, 2^300) the
// squares and products stay within about [2^-760, 2^662]: normal and far
// from both ends of the double range, so every step commutes exactly with
// scaling by a power of two. Outside it the shift breaks down: 1e155
// squared overflows, 1e-162 squared underflows. (On seeded matrices up to
// 40x40 the unscaled phases were seen to commute with scaling for largest
// magnitudes in about [2^-458, 2^508]; the range keeps a wide margin.)
constexpr int kSafeExponentLow = -300;   // 2^-300 ~ 4.9e-91
constexpr int kSafeExponentHigh = 300;   // 2^300  ~ 2.0e+90

// Power of two by which to multiply `A` before factoring it: 0 for inputs
// inside the safe range, for all-zero inputs and for inputs with a NaN or
// an infinity (these keep the behaviour of the unscaled algorithm).
int scaling_exponent(const double *A, idx count) {
  double largest = 0.0;
  for (idx t = 0; t < count; ++t) {
    const double mag = std::fabs(A[t]);
    if (!std::isfinite(mag)) return 0;
    if (mag > largest) largest = mag;
  }
  if (largest == 0.0) return 0;
  int exponent = 0;  // largest = fraction * 2^exponent, fraction in [0.5, 1)
  std::frexp(largest, &exponent);
  const int log2_floor = exponent - 1;  // largest in [2^log2_floor, 2^(log2_floor+1))
  if (log2_floor >= kSafeExponentLow && log2_floor < kSafeExponentHigh)
    return 0;
  return -log2_floor;
}

// Multiplies `count` doubles by 2^k; exact unless a result leaves the
// normal range.
void scale_by_power_of_two(double *x, idx count, int k) {
  for (idx t = 0; t < count; ++t) x[t] = std::ldexp(x[t], k);
}

// Phase 2's reflection of step i when g = e[i+1] is below 2^-1024, so that
// 1/g and the stored vector overflow: the same reflection with row i of A
// taken at 2^1000 and the vector at 2^-1000. Every product s * V(k, i) is
// the same, without the overflow and without sums in the subnormal range.
inline void accumulate_right_tiny(const double *A, double *V, idx m, idx n, idx i,
                                  double g) {
  const idx l = i + 1;
  const double gs = g * 0x1p1000;
  for (idx j = l; j < n; ++j) V[j + i * n] = (A[i + j * m] / A[i + l * m]) / gs;
  for (idx j = l; j < n; ++j) {
    double s = 0.0;
    for (idx k = l; k < n; ++k) s = s + (A[i + k * m] * 0x1p1000) * V[k + j * n];
    for (idx k = l; k < n; ++k) V[k + j * n] = V[k + j * n] + s * V[k + i * n];
  }
}

// Phase 3's reflection of step i when w[i] is below 2^-1024, so that 1/w[i]
// overflows: column i of A (the reflection vector, of the size of w[i])
// taken at 2^1000 and 1/w[i] at 2^-1000; every update f * A(k, i) is the
// same, without the overflow.
inline void accumulate_left_tiny(double *A, idx m, idx n, idx i, double wi) {
  const idx l = i + 1;
  double *const col = A + i * m;
  for (idx k = i; k < m; ++k) col[k] = col[k] * 0x1p1000;
  const double g = 1.0 / (wi * 0x1p1000);
  for (idx j = l; j < n; ++j) {
    double *const cj = A + j * m;
    double s = 0.0;
    for (idx k = l; k < m; ++k) s = s + cj[k] * col[k];
    const double f = (s / col[i]) * g;
    for (idx k = i; k < m; ++k) cj[k] = cj[k] + f * col[k];
  }
  for (idx k = i; k < m; ++k) col[k] = col[k] * g;
}

}  // namespace

double safe_hypot_reference(double a, double b) {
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

// Phase 1: Householder reduction to upper bidiagonal form. Leaves the
// diagonal in w, the superdiagonal in e[1..n-1] (e[0] = 0), the scaled
// reflection vectors in A, and returns the running maximum of
// |w[i]| + |e[i]|.
double svd_bidiagonalize_reference(double *a, int m_, int n_) {
  if (!valid_shape(m_, n_)) return 0.0;
  const idx m = m_;
  const idx n = n_;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  double *const w = ws.w;
  double *const e = ws.e;

  double g = 0.0;
  double scale = 0.0;
  double bidiag_norm = 0.0;
  for (idx i = 0; i < n; ++i) {
    const idx l = i + 1;
    e[i] = scale * g;  // superdiagonal from the row part of step i-1
    g = 0.0;
    double s = 0.0;
    scale = 0.0;

    // Column part: reflect rows i..m-1 of column i onto the diagonal.
    double *const col = A + i * m;
    for (idx k = i; k < m; ++k) scale = scale + std::fabs(col[k]);
    if (!is_zero_scale(scale)) {
      for (idx k = i; k < m; ++k) {
        col[k] = col[k] / scale;
        s = s + col[k] * col[k];
      }
      const double f = col[i];
      g = is_negative(f) ? std::sqrt(s) : -std::sqrt(s);
      const double h = f * g - s;
      col[i] = f - g;
      for (idx j = l; j < n; ++j) {
        double *const cj = A + j * m;
        double sp = 0.0;
        for (idx k = i; k < m; ++k) sp = sp + cj[k] * col[k];
        const double fp = sp / h;
        for (idx k = i; k < m; ++k) cj[k] = cj[k] + fp * col[k];
      }
      for (idx k = i; k < m; ++k) col[k] = scale * col[k];
    }
    w[i] = scale * g;

    g = 0.0;
    s = 0.0;
    scale = 0.0;

    // Row part: reflect columns l..n-1 of row i onto the superdiagonal.
    if (i < n - 1) {
      for (idx k = l; k < n; ++k) scale = scale + std::fabs(A[i + k * m]);
      if (!is_zero_scale(scale)) {
        for (idx k = l; k < n; ++k) {
          A[i + k * m] = A[i + k * m] / scale;
          s = s + A[i + k * m] * A[i + k * m];
        }
        const double f = A[i + l * m];
        g = is_negative(f) ? std::sqrt(s) : -std::sqrt(s);
        const double h = f * g - s;
        A[i + l * m] = f - g;
        // e[l..n-1] holds the reflection vector divided by h until step
        // i+1 overwrites e[l] with its superdiagonal value.
        for (idx k = l; k < n; ++k) e[k] = A[i + k * m] / h;
        for (idx j = l; j < m; ++j) {
          double sp = 0.0;
          for (idx k = l; k < n; ++k) sp = sp + A[j + k * m] * A[i + k * m];
          for (idx k = l; k < n; ++k) A[j + k * m] = A[j + k * m] + sp * e[k];
        }
        for (idx k = l; k < n; ++k) A[i + k * m] = scale * A[i + k * m];
      }
    }

    const double t = std::fabs(w[i]) + std::fabs(e[i]);
    if (!(bidiag_norm > t)) bidiag_norm = t;
  }
  return bidiag_norm;
}

// Phase 2: product of the right reflections, built into V from the last
// one backwards.
void svd_accumulate_right_reference(double *a, int m_, int n_) {
  if (!valid_shape(m_, n_)) return;
  const idx m = m_;
  const idx n = n_;
  const Segments ws = segments(a, m, n);
  const double *const A = ws.A;
  double *const V = ws.V;
  const double *const e = ws.e;

  for (idx i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      const idx l = i + 1;
      const double g = e[l];
      if (!is_zero(g) && std::isinf(1.0 / g)) {
        accumulate_right_tiny(A, V, m, n, i, g);
      } else if (!is_zero(g)) {
        // Divide by A(i, l) first and by g second.
        for (idx j = l; j < n; ++j)
          V[j + i * n] = (A[i + j * m] / A[i + l * m]) / g;
        for (idx j = l; j < n; ++j) {
          double s = 0.0;
          for (idx k = l; k < n; ++k) s = s + A[i + k * m] * V[k + j * n];
          for (idx k = l; k < n; ++k) V[k + j * n] = V[k + j * n] + s * V[k + i * n];
        }
      }
      for (idx j = l; j < n; ++j) {
        V[i + j * n] = 0.0;
        V[j + i * n] = 0.0;
      }
    }
    V[i + i * n] = 1.0;
  }
}

// Phase 3: product of the left reflections, built in place of the stored
// vectors in A from the last one backwards.
void svd_accumulate_left_reference(double *a, int m_, int n_) {
  if (!valid_shape(m_, n_)) return;
  const idx m = m_;
  const idx n = n_;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  const double *const w = ws.w;

  for (idx i = n - 1; i >= 0; --i) {
    const idx l = i + 1;
    double g = w[i];
    double *const col = A + i * m;
    for (idx j = l; j < n; ++j) A[i + j * m] = 0.0;
    if (!is_zero(g) && std::isinf(1.0 / g)) {
      accumulate_left_tiny(A, m, n, i, g);
    } else if (!is_zero(g)) {
      g = 1.0 / g;
      for (idx j = l; j < n; ++j) {
        double *const cj = A + j * m;
        double s = 0.0;
        for (idx k = l; k < m; ++k) s = s + cj[k] * col[k];
        const double f = (s / col[i]) * g;  // divide first, then multiply
        for (idx k = i; k < m; ++k) cj[k] = cj[k] + f * col[k];
      }
      for (idx k = i; k < m; ++k) col[k] = col[k] * g;
    } else {
      for (idx k = i; k < m; ++k) col[k] = 0.0;
    }
    col[i] = col[i] + 1.0;
  }
}

// Phase 4: diagonalisation of the bidiagonal form by implicitly shifted QR
// sweeps, converging the singular values from the last to the first.
int svd_diagonalize_reference(double *a, int m_, int n_, double bidiag_norm,
                    int *sweeps) {
  int sweep_count = 0;
  if (sweeps) *sweeps = 0;
  if (!valid_shape(m_, n_)) return 1;
  const idx m = m_;
  const idx n = n_;
  const Segments ws = segments(a, m, n);
  double *const A = ws.A;
  double *const w = ws.w;
  double *const V = ws.V;
  double *const e = ws.e;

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
        for (idx i = l; i <= k; ++i) {
          const double f = sn * e[i];
          e[i] = cs * e[i];
          if (is_negligible(f, bidiag_norm)) break;
          const double g = w[i];
          double h = safe_hypot_reference(f, g);
          w[i] = h;
          if (std::isinf(1.0 / h)) {
            // h below 2^-1024, its reciprocal overflows: the same rotation
            // from f and g at 2^1000, where they are normal.
            const double fs = f * 0x1p1000;
            const double gs = g * 0x1p1000;
            h = 1.0 / safe_hypot_reference(fs, gs);
            cs = gs * h;
            sn = -(fs * h);
          } else {
            h = 1.0 / h;
            cs = g * h;
            sn = -(f * h);
          }
          rotate_columns(A, m, p, i, cs, sn);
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
          for (idx t = 0; t < n; ++t) V[t + k * n] = -V[t + k * n];
        }
        break;
      }

      if (iter == kMaxIterations) {
        mexPrintf("%s", kNoConvergence);
        if (sweeps) *sweeps = sweep_count;
        return 0;
      }

      // Shift from the trailing 2x2 block of the unreduced part.
      double x = w[l];
      const idx p = k - 1;
      double y = w[p];
      double g = e[p];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * (y * h));
      g = safe_hypot_reference(f, 1.0);
      f = ((x - z) * (x + z) + h * (y / (f + transfer_sign(g, f)) - h)) / x;

      // QR sweep over the block l..k.
      double cs = 1.0;
      double sn = 1.0;
      for (idx j = l; j < k; ++j) {
        const idx i = j + 1;
        g = e[i];
        y = w[i];
        h = sn * g;
        g = cs * g;

        z = safe_hypot_reference(f, h);
        e[j] = z;
        cs = f / z;
        sn = h / z;

        // Each right side uses the values from before these four lines:
        // f reads the old g, and h reads y before y changes.
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y = y * cs;

        rotate_columns(V, n, j, i, cs, sn);

        z = safe_hypot_reference(f, h);
        w[j] = z;
        if (!is_zero(z)) {
          if (std::isinf(1.0 / z)) {
            // z below 2^-1024, its reciprocal overflows (the sine of an
            // earlier rotation underflowed): the same rotation from f and
            // h at 2^1000, where they are normal.
            const double fs = f * 0x1p1000;
            const double hs = h * 0x1p1000;
            z = 1.0 / safe_hypot_reference(fs, hs);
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

        rotate_columns(A, m, j, i, cs, sn);
      }
      ++sweep_count;
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  if (sweeps) *sweeps = sweep_count;
  return 1;
}

void svdcmp2_reference(double *a, int m_, int n_) {
  if (!valid_shape(m_, n_)) return;
  const idx m = m_;
  const idx n = n_;
  const Segments ws = segments(a, m, n);

  // Inputs whose magnitude the shift cannot square are factored at a
  // power-of-two scale, which U and V do not see; w and e are scaled back.
  const int k = scaling_exponent(ws.A, m * n);
  if (k != 0) scale_by_power_of_two(ws.A, m * n, k);

  const double bidiag_norm = svd_bidiagonalize_reference(a, m_, n_);
  svd_accumulate_right_reference(a, m_, n_);
  svd_accumulate_left_reference(a, m_, n_);
  svd_diagonalize_reference(a, m_, n_, bidiag_norm, nullptr);

  if (k != 0) {
    scale_by_power_of_two(ws.w, n, -k);
    scale_by_power_of_two(ws.e, n, -k);
  }
}
