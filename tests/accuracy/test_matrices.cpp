/*
 * Builds reproducible test matrices, most of them from chosen singular values and two random
 * orthogonal factors. makeMatrix seeds one generator from its arguments; the zero, identity and
 * random types are filled directly and return early, while the others take their values from
 * singularValuesOf and their factors from randomOrthogonal. The product is formed in long double
 * and rounded to double at the end. Where the pseudo-inverse is known, it comes from the same
 * unrounded factors.
 */
#include "test_matrices.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace accuracy {

namespace {

constexpr long double kUlp = DBL_EPSILON;  // 2^-52

// Singular values of the types that have them, in the order they are
// placed on the diagonal (k = min(m, n)).
std::vector<long double> singularValuesOf(MatrixType type, int k) {
  std::vector<long double> s(static_cast<std::size_t>(k), 0.0L);
  for (int i = 0; i < k; ++i) {
    // Runs from 0 at the first value to 1 at the last. With k = 1 the quotient would be 0/0, so t
    // is set to 0 and the single value is 1 for the spaced types.
    const long double t = k > 1 ? static_cast<long double>(i) / (k - 1) : 0.0L;
    long double v = 0.0L;
    switch (type) {
      case MatrixType::EvenlySpaced:
      case MatrixType::NearUnderflow:
      case MatrixType::NearOverflow:
        // For k = 3 this gives 1, about 0.5, and ulp.
        v = 1.0L - t * (1.0L - kUlp);
        break;
      case MatrixType::Geometric:
        // For k = 3 this gives 1, 2^-26 and 2^-52.
        v = std::pow(kUlp, t);
        break;
      case MatrixType::RankDeficient: {
        // For k = 5 the rank is 2 and the values are 1, 0.75, 0, 0, 0. For k = 1 the rank is 0, so
        // the division by rank is never reached and the matrix is zero.
        const int rank = k / 2;
        v = i < rank ? 1.0L - 0.5L * static_cast<long double>(i) / rank : 0.0L;
        break;
      }
      case MatrixType::Repeated:
        v = i % 2 == 0 ? 1.0L : 0.5L;
        break;
      default:
        break;
    }
    // Scaling by a power of two changes only the exponent, so the relative spacing of the values
    // is that of EvenlySpaced.
    if (type == MatrixType::NearUnderflow) v = std::ldexp(v, -960);
    if (type == MatrixType::NearOverflow) v = std::ldexp(v, 1000);
    s[static_cast<std::size_t>(i)] = v;
  }
  return s;
}

}  // namespace

std::string_view typeName(MatrixType type) {
  switch (type) {
    case MatrixType::Zero: return "zero";
    case MatrixType::Identity: return "identity";
    case MatrixType::EvenlySpaced: return "evenly spaced";
    case MatrixType::Geometric: return "geometric";
    case MatrixType::NearUnderflow: return "near underflow";
    case MatrixType::NearOverflow: return "near overflow";
    case MatrixType::Random: return "random";
    case MatrixType::RankDeficient: return "rank-deficient";
    case MatrixType::Repeated: return "repeated";
  }
  return "?";
}

std::string_view typeDescription(MatrixType type) {
  switch (type) {
    case MatrixType::Zero: return "all entries 0";
    case MatrixType::Identity: return "ones on the diagonal";
    case MatrixType::EvenlySpaced: return "singular values evenly spaced from 1 down to ulp";
    case MatrixType::Geometric: return "singular values spread geometrically from 1 down to ulp (condition 1/ulp)";
    case MatrixType::NearUnderflow: return "evenly spaced, scaled by 2^-960 (largest entry near 1e-289)";
    case MatrixType::NearOverflow: return "evenly spaced, scaled by 2^1000 (largest entry near 1e301)";
    case MatrixType::Random: return "entries uniform in (-1, 1)";
    case MatrixType::RankDeficient: return "rank min(m,n)/2, the other singular values in [0.5, 1]";
    case MatrixType::Repeated: return "singular values 1 and 0.5, each repeated about min(m,n)/2 times";
  }
  return "?";
}

double Rng::uniform() {
  // 53 bits in [0, 2^53), shifted by one half so that the ends are never hit.
  const double u = (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53;
  return 2.0 * u - 1.0;
}

std::vector<long double> randomOrthogonal(int r, Rng& rng) {
  const std::size_t rr = static_cast<std::size_t>(r);
  std::vector<long double> q(rr * rr, 0.0L);
  for (std::size_t i = 0; i < rr; ++i) q[i + i * rr] = 1.0L;
  std::vector<long double> v(rr);
  for (int h = 0; h < r; ++h) {
    long double vv = 0.0L;
    for (auto& x : v) {
      x = rng.uniform();
      vv += x * x;
    }
    // A zero vector defines no reflection, and the division by vv below would give NaN.
    if (vv == 0.0L) continue;
    // Q <- (I - 2 v v^T / v^T v) Q
    for (std::size_t j = 0; j < rr; ++j) {
      long double d = 0.0L;
      for (std::size_t i = 0; i < rr; ++i) d += v[i] * q[i + j * rr];
      // With d = v^T q_j for column j, the update subtracts (2 d / v^T v) v from it. Each column
      // is updated separately, so no r x r reflection matrix is formed.
      const long double f = 2.0L * d / vv;
      for (std::size_t i = 0; i < rr; ++i) q[i + j * rr] -= f * v[i];
    }
  }
  return q;
}

TestMatrix makeMatrix(MatrixType type, int m, int n, std::uint64_t seed) {
  TestMatrix t;
  t.type = type;
  t.m = m;
  t.n = n;
  const std::size_t mm = static_cast<std::size_t>(m), nn = static_cast<std::size_t>(n);
  const int k = std::min(m, n);
  const std::size_t kk = static_cast<std::size_t>(k);
  t.a.assign(mm * nn, 0.0);
  // The type, m and n are shifted to different bit positions, so 10 x 16 and 16 x 10 draw
  // different numbers under the same seed.
  Rng rng(seed ^ (static_cast<std::uint64_t>(type) << 48) ^
          (static_cast<std::uint64_t>(m) << 32) ^ (static_cast<std::uint64_t>(n) << 16));

  switch (type) {
    case MatrixType::Zero:
      t.sigma.assign(kk, 0.0L);
      t.pinvKnown = true;
      t.pinv.assign(mm * nn, 0.0L);
      return t;
    case MatrixType::Identity:
      t.sigma.assign(kk, 1.0L);
      t.pinvKnown = true;
      t.pinv.assign(mm * nn, 0.0L);
      for (std::size_t i = 0; i < kk; ++i) {
        t.a[i + i * mm] = 1.0;
        // The pseudo-inverse of a rectangular identity is its transpose, so the ones sit on a
        // diagonal with column length n instead of m.
        t.pinv[i + i * nn] = 1.0L;
      }
      return t;
    case MatrixType::Random:
      for (auto& x : t.a) x = rng.uniform();
      // Returns with sigma and pinv empty and pinvKnown false, since nothing is known exactly
      // about these entries.
      return t;
    default:
      break;
  }

  t.sigma = singularValuesOf(type, k);
  // Both factors draw from the same generator, so swapping these two lines would change every
  // matrix built from them.
  const auto u = randomOrthogonal(m, rng);
  const auto v = randomOrthogonal(n, rng);
  for (std::size_t j = 0; j < nn; ++j) {
    for (std::size_t i = 0; i < mm; ++i) {
      long double s = 0.0L;
      // Only the first k columns of U and V contribute; the larger factor's remaining columns are
      // unused.
      for (std::size_t p = 0; p < kk; ++p) s += u[i + p * mm] * t.sigma[p] * v[j + p * nn];
      t.a[i + j * mm] = static_cast<double>(s);
    }
  }
  // Exact zeros and values of at least 0.5 stay well clear of the cut-off
  // of a unit tolerance, so the pseudo-inverse is known from the factors.
  t.pinvKnown = type == MatrixType::RankDeficient || type == MatrixType::Repeated;
  if (t.pinvKnown) {
    t.pinv.assign(nn * mm, 0.0L);
    for (std::size_t j = 0; j < mm; ++j) {
      for (std::size_t i = 0; i < nn; ++i) {
        long double s = 0.0L;
        for (std::size_t p = 0; p < kk; ++p) {
          // Zero singular values are left out rather than inverted, which is what makes this the
          // pseudo-inverse V diag(1/sigma) U^T of a singular matrix.
          if (t.sigma[p] != 0.0L) s += v[i + p * nn] * u[j + p * mm] / t.sigma[p];
        }
        t.pinv[i + j * nn] = s;
      }
    }
  }
  return t;
}

std::vector<std::pair<int, int>> standardShapes() {
  static constexpr int kSides[] = {1, 2, 3, 4, 5, 7, 10, 16, 20, 30, 33, 40};
  std::vector<std::pair<int, int>> shapes;
  // Pairs each side with each other, giving 12 * 12 = 144 shapes, with both orders of every
  // rectangle.
  for (int m : kSides)
    for (int n : kSides) shapes.emplace_back(m, n);
  return shapes;
}

}  // namespace accuracy
