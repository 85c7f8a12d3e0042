// lumpseudo through the engine: the pseudo-inverse and its cut-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "block_harness.hpp"
#include "lapack_oracle.hpp"

namespace {

using namespace blocktest;

std::vector<double> pseudoInverse(int m, int n, const std::vector<double>& x, double t,
                                  bool scatter = false) {
  BlockRun run("lumpseudo", params(row({double(m), double(n)}), scalar(t)), scatter);
  run->initialize();
  run->setInput(0, x);
  run->outputs();
  return run.out(0);
}

// The singular values of the block's own factorization, in stored order.
std::vector<double> storedSingularValues(int m, int n, const std::vector<double>& x) {
  BlockRun run("lumfactor", params(row({double(m), double(n)})));
  run->initialize();
  run->setInput(0, x);
  run->outputs();
  const int k = std::min(m, n);
  std::vector<double> s;
  for (int p = 0; p < k; ++p) s.push_back(run.out(1)[p * (k + 1)]);
  return s;
}

using testsupport::sameBits;

bool allPositiveZero(const std::vector<double>& a) {
  return std::all_of(a.begin(), a.end(), [](double v) { return bits(v) == 0; });
}

class FullRank : public ::testing::TestWithParam<Shape> {};

// The four Moore-Penrose conditions, within a small multiple of
// max(m, n) * eps * cond; scattered input pointers change no bit.
TEST_P(FullRank, MoorePenroseConditions) {
  const auto [m, n] = GetParam();
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const auto x = randomMatrix(m, n, seed * 100 + m * 7 + n);
    const auto p = pseudoInverse(m, n, x, 1.0);
    EXPECT_TRUE(sameBits(pseudoInverse(m, n, x, 1.0, true), p));

    const auto sv = lapackSvd(x, m, n).s;
    const double cond = sv.front() / sv.back();
    const double bound = 10.0 * std::max(m, n) * kEps * cond;
    const auto xp = multiply(x, p, m, n, m);  // m x m
    const auto px = multiply(p, x, n, m, n);  // n x n
    EXPECT_LE(distance(multiply(xp, x, m, m, n), x), bound * frobenius(x)) << seed;
    EXPECT_LE(distance(multiply(px, p, n, n, m), p), bound * frobenius(p)) << seed;
    EXPECT_LE(distance(transpose(xp, m, m), xp), bound) << seed;
    EXPECT_LE(distance(transpose(px, n, n), px), bound) << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Lumpseudo, FullRank,
                         ::testing::Values(Shape{1, 1}, Shape{4, 1}, Shape{1, 4},
                                           Shape{3, 2}, Shape{2, 3}, Shape{5, 5},
                                           Shape{8, 3}, Shape{3, 8}, Shape{10, 16},
                                           Shape{16, 10}, Shape{20, 20}),
                         shapeName);

// The output for a wide input is, bit for bit, the transpose of the output
// for its transpose.
TEST(Lumpseudo, WideIsTransposeOfTall) {
  for (const Shape shape : {Shape{1, 4}, Shape{2, 3}, Shape{3, 8}, Shape{10, 16}}) {
    const auto [rows, cols] = shape;
    const auto wide = randomMatrix(rows, cols, 555 + rows + cols);
    for (double t : {1.0, 1e14}) {
      const auto pw = pseudoInverse(rows, cols, wide, t);
      const auto pt = pseudoInverse(cols, rows, transpose(wide, rows, cols), t);
      EXPECT_TRUE(sameBits(pw, transpose(pt, rows, cols))) << rows << "x" << cols << " t " << t;
    }
  }
}

// Rank-deficient inputs A*B (A m x r, B r x n): the rounding-level singular
// values are cut and the result is LAPACK's rank-r pseudo-inverse. Among
// them are inputs whose first stored singular value is the smallest, where
// a cut-off taken from that value would invert rounding noise.
TEST(Lumpseudo, RankDeficientMatchesOracle) {
  struct Case {
    int m, n, r;
  };
  const Case cases[] = {{6, 4, 2}, {4, 6, 2}, {5, 5, 3}, {8, 3, 1}, {3, 8, 1},
                        {10, 10, 7}, {2, 2, 1}, {3, 2, 1}, {2, 3, 1}, {12, 7, 4}};
  const double t = 100.0;
  bool smallestFirstSeen = false;
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      const auto a = randomMatrix(c.m, c.r, seed * 31 + c.m);
      const auto b = randomMatrix(c.r, c.n, seed * 57 + c.n);
      const auto x = multiply(a, b, c.m, c.r, c.n);
      const auto stored = storedSingularValues(c.m, c.n, x);
      if (stored.front() == *std::min_element(stored.begin(), stored.end()))
        smallestFirstSeen = true;

      const auto expected = oraclePseudoInverse(x, c.m, c.n, t);
      const auto sv = lapackSvd(x, c.m, c.n).s;
      const double cond = sv[0] / sv[c.r - 1];
      const double bound = 20.0 * std::max(c.m, c.n) * kEps * cond;
      const auto p = pseudoInverse(c.m, c.n, x, t);
      EXPECT_LE(distance(p, expected), bound * frobenius(expected))
          << c.m << "x" << c.n << " rank " << c.r << " seed " << seed;
    }
  }
  EXPECT_TRUE(smallestFirstSeen) << "no input stored its smallest singular value first";
}

// All-ones inputs, whose rounding-level remnants underflow during the
// factorization: the pseudo-inverse of ones(m, n) is ones(n, m) / (m*n),
// finite everywhere.
TEST(Lumpseudo, AllOnesWithUnderflowingRemnants) {
  for (const Shape shape : {Shape{35, 16}, Shape{16, 35}, Shape{44, 44}, Shape{76, 76}}) {
    const auto [m, n] = shape;
    const std::vector<double> x(static_cast<std::size_t>(m) * n, 1.0);
    const auto p = pseudoInverse(m, n, x, 1.0);
    const std::vector<double> expected(p.size(), 1.0 / (double(m) * n));
    ASSERT_TRUE(std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); }))
        << m << "x" << n;
    EXPECT_LE(distance(p, expected), 20.0 * std::max(m, n) * kEps * frobenius(expected))
        << m << "x" << n;
  }
}

// Rows (1, 2) and (3, 4): the smaller singular value (about 0.366) is stored
// first. With t = 1e15 the cut-off from the largest value (about 5.46)
// drops it, leaving the rank-1 pseudo-inverse; with t = 1 nothing is cut.
TEST(Lumpseudo, CutoffFollowsTheLargestSingularValue) {
  const std::vector<double> x{1, 3, 2, 4};
  const auto stored = storedSingularValues(2, 2, x);
  ASSERT_LT(stored[0], stored[1]);

  const auto rank1 = pseudoInverse(2, 2, x, 1e15);
  const auto expected = oraclePseudoInverse(x, 2, 2, 1e15);
  EXPECT_LE(distance(rank1, expected), 16 * kEps * frobenius(expected));
  const auto inverse = pseudoInverse(2, 2, x, 1.0);
  const std::vector<double> exact{-2, 1.5, 1, -0.5};
  EXPECT_LE(distance(inverse, exact), 64 * kEps * frobenius(exact));
}

// A first column of zeros stores w_0 = 0; the one positive singular value
// is inverted: first row zero, second row (1, 2, 3)/14. Transposed for the
// wide case.
TEST(Lumpseudo, ZeroFirstColumn) {
  const std::vector<double> tall{0, 0, 0, 1, 2, 3};
  const std::vector<double> row2{1.0 / 14, 2.0 / 14, 3.0 / 14};
  for (double t : {1.0, 1e6}) {
    const auto p = pseudoInverse(3, 2, tall, t);  // 2 x 3
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(p[0 + j * 2], 0.0);
      EXPECT_NEAR(p[1 + j * 2], row2[j], 8 * kEps);
    }
    const auto pw = pseudoInverse(2, 3, transpose(tall, 3, 2), t);  // 3 x 2
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pw[i + 0 * 3], 0.0);
      EXPECT_NEAR(pw[i + 1 * 3], row2[i], 8 * kEps);
    }
  }
}

// 1x1: 1/x exactly while the value is above the cut-off; at t = 2^52 the
// cut-off equals |x| and the output is 0; an input of 0 gives 0.
TEST(Lumpseudo, OneByOne) {
  struct Case {
    double x, t, y;
  };
  const Case cases[] = {{4, 1, 0.25},       {-3, 1, 1.0 / -3},   {0.1, 1, 1.0 / 0.1},
                        {4, 0x1p51, 0.25},  {4, 0x1p52, 0.0},    {-3, 0x1p52, 0.0},
                        {0.1, 0x1p52, 0.0}, {0, 1, 0.0},         {-0.0, 1, 0.0},
                        {-2, INFINITY, 0.0}};
  for (const Case& c : cases) {
    const auto y = pseudoInverse(1, 1, {c.x}, c.t);
    EXPECT_EQ(bits(y[0]), bits(c.y)) << "x " << c.x << " t " << c.t << ": " << y[0];
  }
}

// All-zero input, or an infinite tolerance: every output element is +0.0.
TEST(Lumpseudo, EverythingCutGivesPositiveZeros) {
  for (const Shape shape : {Shape{3, 2}, Shape{2, 3}, Shape{3, 3}, Shape{1, 5}}) {
    const auto [m, n] = shape;
    const std::vector<double> zeros(static_cast<std::size_t>(m) * n, 0.0);
    EXPECT_TRUE(allPositiveZero(pseudoInverse(m, n, zeros, 1.0))) << m << "x" << n;
    std::vector<double> negativeZeros(zeros.size(), -0.0);
    EXPECT_TRUE(allPositiveZero(pseudoInverse(m, n, negativeZeros, 1.0))) << m << "x" << n;
    const auto x = randomMatrix(m, n, 3 + m * n);
    EXPECT_TRUE(allPositiveZero(pseudoInverse(m, n, x, INFINITY))) << m << "x" << n;
  }
}

// Non-integral dimension values: the tolerance is read where start stored
// it, so the cut-off applies as for the integral dimensions, and surplus
// output elements are not written. Singular values 1 and 1e-3 with
// t = 1e13: the cut-off (about 9e-3 or 4e-3) drops the smaller one.
TEST(Lumpseudo, NonIntegralDimensionsKeepTheTolerance) {
  struct Case {
    double a, b;
    int m, n;
  };
  for (const Case c : {Case{2.5, 4, 2, 4}, Case{2.9, 2.1, 2, 2}, Case{4, 2.5, 4, 2}}) {
    std::vector<double> x(static_cast<std::size_t>(c.m) * c.n, 0.0);
    x[0] = 1.0;             // X(0,0)
    x[1 + c.m] = 1e-3;      // X(1,1)
    const double t = 1e13;
    const auto exact = pseudoInverse(c.m, c.n, x, t);
    EXPECT_EQ(exact[0], 1.0);
    EXPECT_EQ(exact[1 + c.n], 0.0) << "the small singular value was not cut";

    BlockRun run("lumpseudo", params(row({c.a, c.b}), scalar(t)));
    run->initialize();
    auto out = run->mutableOutput(0);
    std::fill(out.begin(), out.end(), kSentinel);
    std::vector<double> input(x);
    input.resize(run->sizes().inputs[0].width, NAN);
    run->setInput(0, input);
    run->outputs();
    auto expected = exact;
    expected.resize(run->sizes().outputs[0].width, kSentinel);
    EXPECT_TRUE(sameBits(run.out(0), expected)) << c.a << " x " << c.b;
  }
}

// The tolerance in force is the one copied at start: a check of other
// parameters during the run changes nothing.
TEST(Lumpseudo, RecheckDuringRunKeepsTolerance) {
  const std::vector<double> x{1, 3, 2, 4};
  const auto rank1 = pseudoInverse(2, 2, x, 1e15);
  BlockRun run("lumpseudo", params(row({2, 2}), scalar(1e15)));
  run->initialize();
  run->checkParameters(params(row({2, 2}), scalar(1.0)));
  run->setInput(0, x);
  run->outputs();
  EXPECT_TRUE(sameBits(run.out(0), rank1));
}

// Two instances with different tolerances, stepped in turn, keep their
// own: the block holds nothing outside its work vectors.
TEST(Lumpseudo, InstancesAreIndependent) {
  const std::vector<double> x{1, 3, 2, 4};
  const auto rank1 = pseudoInverse(2, 2, x, 1e15);
  const auto inverse = pseudoInverse(2, 2, x, 1.0);
  BlockRun cut("lumpseudo", params(row({2, 2}), scalar(1e15)));
  BlockRun keep("lumpseudo", params(row({2, 2}), scalar(1.0)));
  cut->initialize();
  keep->initialize();
  for (int step = 0; step < 3; ++step) {
    cut->setInput(0, x);
    keep->setInput(0, x);
    keep->outputs();
    cut->outputs();
    EXPECT_TRUE(sameBits(cut.out(0), rank1)) << step;
    EXPECT_TRUE(sameBits(keep.out(0), inverse)) << step;
  }
}

// Non-finite inputs: no crash, no error status, and the run goes on.
TEST(Lumpseudo, NonFiniteInputsKeepTheRunGoing) {
  const double nan = NAN, inf = INFINITY;
  const std::vector<std::vector<double>> bad{
      {nan, 1, 2, 3, 4, 5}, {1, inf, 2, 3, 4, 5}, {1, 2, 3, 4, 5, -inf},
      {nan, nan, nan, nan, nan, nan}, {inf, -inf, inf, 0, 0, 0}};
  const auto good = randomMatrix(3, 2, 19);
  for (const Shape shape : {Shape{3, 2}, Shape{2, 3}}) {
    const auto expected = pseudoInverse(shape.m, shape.n, good, 1.0);
    BlockRun run("lumpseudo", params(row({double(shape.m), double(shape.n)}), scalar(1.0)), true);
    run->initialize();
    for (const auto& x : bad) {
      run->setInput(0, x);
      EXPECT_NO_THROW(run->outputs());
    }
    EXPECT_TRUE(onlyConvergenceNotices(run.messages.str())) << run.messages.str();
    run->setInput(0, good);
    run->outputs();
    EXPECT_TRUE(sameBits(run.out(0), expected));
  }
}

// A NaN or an infinity anywhere in the matrix gives NaN in every output
// element, for any tolerance. Without the check, [NaN 1 2 3] gave all
// zeros and [0 0 NaN 1.5] the inverse of the 1.5 alone.
TEST(Lumpseudo, NonFiniteInputGivesNaN) {
  const double nan = NAN, inf = INFINITY;
  const struct Case {
    int m, n;
    std::vector<double> x;
  } cases[] = {
      {2, 2, {0, 0, nan, 1.5}},      {2, 2, {nan, 1, 2, 3}},       {2, 2, {inf, 1, 2, 3}},
      {2, 2, {1, 2, 3, -inf}},       {2, 2, {0, 0, 0, nan}},       {1, 1, {nan}},
      {1, 1, {inf}},                 {3, 2, {1, 2, 3, 4, 5, nan}}, {2, 3, {1, 2, 3, 4, 5, nan}},
      {2, 3, {-inf, 0, 0, 0, 0, 0}}, {1, 4, {1, 2, inf, 4}},       {4, 1, {1, 2, nan, 4}},
  };
  for (const Case& c : cases)
    for (double t : {1.0, 1e10, double(INFINITY)}) {
      const auto y = pseudoInverse(c.m, c.n, c.x, t);
      for (std::size_t i = 0; i < y.size(); ++i)
        EXPECT_TRUE(std::isnan(y[i])) << c.m << "x" << c.n << " case " << (&c - cases)
                                      << " tolerance " << t << " element " << i;
    }
}

// The cut-off ((t * w_max) * L) * 2^-52 at scales where the product
// overflows on the way: a singular value is kept exactly when it is above
// the true cut-off. Diagonal inputs, whose singular values and reciprocals
// are exact.
TEST(Lumpseudo, CutoffWithoutOverflow) {
  const struct Case {
    double d0, d1, t;
    double y0, y1;  // the output's diagonal
  } cases[] = {
      // cut-off about 4.4e292: 1e308 is kept, 1e280 is not
      {1e308, 1e280, 1, 1 / 1e308, 0},
      // cut-off about 4.4e294, below both
      {1e300, 1e300, 1e10, 1 / 1e300, 1 / 1e300},
      // cut-off exactly 2^999, then exactly 2^1000 = w (not strictly above)
      {0x1p1000, 0x1p999, 0x1p50, 0x1p-1000, 0},
      {0x1p1000, 0x1p1000, 0x1p51, 0, 0},
      // a cut-off beyond the double range drops everything
      {0x1p1000, 0x1p1000, 0x1p80, 0, 0},
      {1e308, 1e308, 1e300, 0, 0},
      // subnormal tolerance times a huge value: no overflow, as before
      {1e308, 1e200, 0x1p-1074, 1 / 1e308, 1 / 1e200},
  };
  for (const Case& c : cases) {
    const auto y = pseudoInverse(2, 2, {c.d0, 0, 0, c.d1}, c.t);
    EXPECT_EQ(y[0], c.y0) << "diag(" << c.d0 << ", " << c.d1 << ") t " << c.t;
    EXPECT_EQ(y[3], c.y1) << "diag(" << c.d0 << ", " << c.d1 << ") t " << c.t;
    EXPECT_EQ(y[1], 0.0);
    EXPECT_EQ(y[2], 0.0);
  }
}

// A matrix scaled down to 1e-170: the pseudo-inverse scales up by 1e170.
TEST(Lumpseudo, TinyScaledMatrix) {
  for (const Shape shape : {Shape{4, 3}, Shape{3, 4}, Shape{5, 5}}) {
    const auto [m, n] = shape;
    const auto x = randomMatrix(m, n, 41 + m + n);
    const auto reference = pseudoInverse(m, n, x, 1.0);
    const auto p = scaled(pseudoInverse(m, n, scaled(x, 1e-170), 1.0), 1e-170);
    const auto sv = lapackSvd(x, m, n).s;
    const double bound = 10.0 * std::max(m, n) * kEps * (sv.front() / sv.back());
    EXPECT_LE(distance(p, reference), bound * frobenius(reference)) << m << "x" << n;
  }
}

}  // namespace
