// Scaling the input by a power of two scales w and e by the same power and
// leaves U and V bit for bit unchanged, over the whole double range, and
// magnitudes the bidiagonal shift cannot square still factor correctly.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "lapack.hpp"
#include "mex_runtime.hpp"
#include "seeded_matrices.hpp"
#include "svd_workspace.hpp"

namespace {

using svdtest::bits;
using svdtest::kEps;
using svdtest::Workspace;

// A seeded matrix whose largest magnitude lies in [1, 2) and whose other
// non-zero entries are at least 2^-20, so that 2^k times it is exact for
// every k in [-1000, 900].
std::vector<double> unit_range_matrix(seeded::SplitMix64& rng, int m, int n, bool rank_deficient) {
  std::vector<double> a(static_cast<std::size_t>(m) * n);
  for (double& x : a) {
    const int zero = rng.below(6) == 0;
    const double mag = std::ldexp(1.0 + rng.unit(), -rng.below(21));
    x = zero ? 0.0 : (rng.below(2) ? mag : -mag);
  }
  if (rank_deficient && n >= 2)  // last column a copy of the first
    for (int i = 0; i < m; ++i) a[i + static_cast<std::size_t>(n - 1) * m] = a[i];
  a[rng.below(static_cast<int>(a.size()))] = 1.0 + rng.unit();
  return a;
}

std::vector<double> scaled(const std::vector<double>& a, int k) {
  std::vector<double> s(a);
  for (double& x : s) x = std::ldexp(x, k);
  return s;
}

TEST(PowerOfTwoScaling, CommutesBitForBitMinus1000To900) {
  seeded::SplitMix64 rng(0x2a2a);
  const int shapes[][2] = {{1, 1}, {2, 2}, {3, 2}, {5, 5}, {7, 3}, {6, 6}};
  for (int s = 0; s < 6; ++s) {
    const int m = shapes[s][0], n = shapes[s][1];
    const std::vector<double> a = unit_range_matrix(rng, m, n, s % 2 == 1);
    Workspace base(m, n, a);
    svdcmp2(base.data(), m, n);
    int mismatches = 0;
    for (int k = -1000; k <= 900 && mismatches < 5; ++k) {
      Workspace ws(m, n, scaled(a, k));
      svdcmp2(ws.data(), m, n);
      bool same = true;
      for (int j = 0; j < n; ++j) {
        same = same && bits(ws.w(j)) == bits(std::ldexp(base.w(j), k));
        for (int i = 0; i < m; ++i) same = same && bits(ws.A(i, j)) == bits(base.A(i, j));
        for (int i = 0; i < n; ++i) same = same && bits(ws.V(i, j)) == bits(base.V(i, j));
      }
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << m << "x" << n << " matrix scaled by 2^" << k
                      << " does not give the scaled factors";
      }
    }
  }
}

// Whole matrices of subnormals are scaled up, which is exact, so they give
// exactly the result of their normal-range counterpart scaled down.
TEST(PowerOfTwoScaling, SubnormalInputsAreFactoredExactly) {
  seeded::SplitMix64 rng(0x5ab);
  for (int sample = 0; sample < 5; ++sample) {
    const int m = 2 + sample, n = 1 + sample;
    std::vector<double> a = unit_range_matrix(rng, m, n, false);
    for (double& x : a) x = std::ldexp(std::trunc(std::ldexp(x, 20)), -20);  // 21 bits at most
    const int k = -1050;  // the entries become subnormal but keep every bit
    Workspace base(m, n, a), tiny(m, n, scaled(a, k));
    svdcmp2(base.data(), m, n);
    svdcmp2(tiny.data(), m, n);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(bits(tiny.w(j)), bits(std::ldexp(base.w(j), k)));
      for (int i = 0; i < m; ++i) EXPECT_EQ(bits(tiny.A(i, j)), bits(base.A(i, j)));
      for (int i = 0; i < n; ++i) EXPECT_EQ(bits(tiny.V(i, j)), bits(base.V(i, j)));
    }
  }
}

// The shift squares bidiagonal entries: a plain matrix times 1e155 or
// 1e-170 overflows or underflows there when factored as it stands. Run
// through svdcmp2 it comes out finite and right.
TEST(ExtremeMagnitudes, GiveFiniteCorrectSingularValues) {
  const std::vector<double> plain = {1.0, 3.0, -2.0, 2.0, 4.0, 0.5, 0.25, -1.0, 5.0};  // 3x3
  const double factors[] = {1e-170, 1e155, 1e-162, 1e-300, 1e300, 1e-310, 1e307};
  const std::vector<double> reference = testsupport::lapackSingularValues(plain, 3, 3);
  ASSERT_EQ(reference.size(), 3u);
  for (double factor : factors) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    std::vector<double> a(plain);
    for (double& x : a) x = x * factor;
    Workspace ws(3, 3, a);
    svdcmp2(ws.data(), 3, 3);
    const std::vector<double> w = svdtest::sorted_descending(ws);
    const double tol = factor < 1e-300 ? 1e-7 : 16 * kEps;  // subnormal inputs carry fewer bits
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(std::isfinite(w[i])) << "w = " << w[i];
      EXPECT_NEAR(w[i] / factor, reference[i], tol * reference[0]) << i;
    }
    EXPECT_LE(svdtest::reconstruction_error(ws, a), tol * w[0]);
    EXPECT_LE(svdtest::orthogonality_error(ws, false), 16 * kEps);
    EXPECT_LE(svdtest::orthogonality_error(ws, true), 16 * kEps);
  }
}

// Entries near 1e36 or above among subnormal ones: inside the range the
// core factors unscaled, but the sweeps then meet rotations whose length
// is subnormal, whose reciprocal overflows; they are formed at a power-of-
// two scale. The factors come out finite and orthonormal, reproducing the
// input, and the large singular values match LAPACK's.
TEST(ExtremeMagnitudes, SubnormalEntriesAmongLargeOnes) {
  const struct {
    int m, n;
    std::vector<double> a;
  } cases[] = {
      // columns (1e-313, 4e36, 1e-313): w2 would be NaN
      {3, 3, {0x0.000053ace9eafp-1022, -0x1.821dcp+121, 0x1.967166a957f6ap-1009,
              0x0.00000035288p-1022, -0x1.65b1cd3p+97, 0x0.0001cd8274291p-1022,
              0x0.000053ace9eafp-1022, -0x1.821dcp+121, 0x1.967166a957f6ap-1009}},
      {2, 2, {4e36, 1e-313, 1e-313, 3e36}},
      {3, 2, {1e-320, 1e40, 5e-324, 1e-310, 2e-315, 1e38}},
      {2, 2, {0x1p299, 0x1p-1074, 0x1p-1074, 0x1p-1074}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " case " << (&c - cases));
    Workspace ws(c.m, c.n, c.a);
    std::ostringstream messages;
    {
      mexrt::CallScope scope("core_tests", &messages);
      svdcmp2(ws.data(), c.m, c.n);
    }
    EXPECT_EQ(messages.str(), "");
    for (int j = 0; j < c.n; ++j) {
      EXPECT_TRUE(std::isfinite(ws.w(j)) && ws.w(j) >= 0.0) << "w" << j << " = " << ws.w(j);
      for (int i = 0; i < c.m; ++i) EXPECT_TRUE(std::isfinite(ws.A(i, j)));
      for (int i = 0; i < c.n; ++i) EXPECT_TRUE(std::isfinite(ws.V(i, j)));
    }
    const std::vector<double> w = svdtest::sorted_descending(ws);
    const std::vector<double> reference = testsupport::lapackSingularValues(c.a, c.m, c.n);
    ASSERT_EQ(reference.size(), w.size());
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], reference[i], 8 * kEps * reference[0]) << i;
    EXPECT_LE(svdtest::reconstruction_error(ws, c.a), 8 * kEps * w[0]);
    EXPECT_LE(svdtest::orthogonality_error(ws, false), 8 * kEps);
    EXPECT_LE(svdtest::orthogonality_error(ws, true), 8 * kEps);
  }
}

// A 90x64 matrix of rank 1 whose entries repeat 3, 2, 0, -1, -1.5 down the
// columns: past the rank, the bidiagonalisation works on rounding noise,
// which shrinks by about 2^-52 a step until reflections of subnormal size
// remain, whose reciprocals overflow in the accumulation of U and V. Those
// are formed at a power-of-two scale: the factors are finite, orthonormal
// and reproduce the input.
TEST(ExtremeMagnitudes, NoiseReflectionsDownToSubnormal) {
  const int m = 90, n = 64;
  const double run[] = {3, 2, 0, -1, -1.5};
  std::vector<double> a(static_cast<std::size_t>(m) * n);
  for (std::size_t t = 0; t < a.size(); ++t) a[t] = run[t % 5];
  Workspace ws(m, n, a);
  std::ostringstream messages;
  {
    mexrt::CallScope scope("core_tests", &messages);
    svdcmp2(ws.data(), m, n);
  }
  EXPECT_EQ(messages.str(), "");
  bool finite = true;
  for (int j = 0; j < n; ++j) {
    finite = finite && std::isfinite(ws.w(j)) && ws.w(j) >= 0.0;
    for (int i = 0; i < m; ++i) finite = finite && std::isfinite(ws.A(i, j));
    for (int i = 0; i < n; ++i) finite = finite && std::isfinite(ws.V(i, j));
  }
  ASSERT_TRUE(finite);
  const std::vector<double> w = svdtest::sorted_descending(ws);
  const std::vector<double> reference = testsupport::lapackSingularValues(a, m, n);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(w[i], reference[i], m * kEps * reference[0]) << i;
  EXPECT_LE(svdtest::reconstruction_error(ws, a), m * kEps * w[0]);
  EXPECT_LE(svdtest::orthogonality_error(ws, false), m * kEps);
  EXPECT_LE(svdtest::orthogonality_error(ws, true), m * kEps);
}

// The same matrices through the unscaled phases: what the rescaling
// guards against.
TEST(ExtremeMagnitudes, WithoutRescalingPhasesBreakDown) {
  const std::vector<double> plain = {1.0, 3.0, -2.0, 2.0, 4.0, 0.5, 0.25, -1.0, 5.0};
  for (double factor : {1e-170, 1e155}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    std::vector<double> a(plain);
    for (double& x : a) x = x * factor;
    Workspace ws(3, 3, a);
    svdtest::run_phases(ws);
    bool all_finite = true;
    for (int i = 0; i < 3; ++i) all_finite = all_finite && std::isfinite(ws.w(i));
    EXPECT_FALSE(all_finite);
  }
}

}  // namespace
