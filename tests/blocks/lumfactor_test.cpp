// lumfactor through the engine: U, S and V of tall, square and wide inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "block_harness.hpp"

namespace {

using namespace blocktest;

struct Factors {
  std::vector<double> u, s, v;  // s: the whole k x k output buffer
};

Factors factor(int m, int n, const std::vector<double>& x, bool scatter = false) {
  BlockRun run("lumfactor", params(row({double(m), double(n)})), scatter);
  run->initialize();
  run->setInput(0, x);
  run->outputs();
  return {run.out(0), run.out(1), run.out(2)};
}

// U * diag(S) * V' from the block's outputs.
std::vector<double> reconstruct(const Factors& f, int m, int n) {
  const int k = std::min(m, n);
  std::vector<double> us(f.u);
  for (int p = 0; p < k; ++p)
    for (int i = 0; i < m; ++i) us[i + p * m] *= f.s[p * (k + 1)];
  return multiply(us, transpose(f.v, n, k), m, k, n);
}

// ||Q'Q - I||_F for an r x c matrix Q.
double orthonormalityError(const std::vector<double>& q, int r, int c) {
  return distance(multiply(transpose(q, r, c), q, c, r, c), identity(c));
}

class Factorization : public ::testing::TestWithParam<Shape> {};

// X = U*S*V' and orthonormal columns, within a small multiple of
// max(m, n) * eps.
TEST_P(Factorization, OrthonormalAndExact) {
  const auto [m, n] = GetParam();
  const int k = std::min(m, n);
  const double bound = 8.0 * std::max(m, n) * kEps;
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const auto x = randomMatrix(m, n, seed * 1000 + m * 37 + n);
    const Factors f = factor(m, n, x);
    EXPECT_LE(distance(reconstruct(f, m, n), x), bound * frobenius(x)) << seed;
    EXPECT_LE(orthonormalityError(f.u, m, k), bound) << seed;
    EXPECT_LE(orthonormalityError(f.v, n, k), bound) << seed;
    for (int p = 0; p < k; ++p) EXPECT_GE(f.s[p * (k + 1)], 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lumfactor, Factorization,
                         ::testing::Values(Shape{1, 1}, Shape{4, 1}, Shape{1, 4},
                                           Shape{3, 2}, Shape{2, 3}, Shape{5, 5},
                                           Shape{8, 3}, Shape{3, 8}, Shape{10, 16},
                                           Shape{16, 10}, Shape{20, 20}),
                         shapeName);

// Diagonal inputs keep the order of their diagonal; the off-diagonal of S
// is never written.
TEST(Lumfactor, SingularValuesUnsorted) {
  struct Case {
    std::vector<double> x;
    double s0, s3;
  };
  for (const Case& c : {Case{{1, 0, 0, 3}, 1, 3}, Case{{3, 0, 0, 1}, 3, 1}}) {
    BlockRun run("lumfactor", params(row({2, 2})));
    run->initialize();
    auto s = run->mutableOutput(1);
    std::fill(s.begin(), s.end(), kSentinel);
    run->setInput(0, c.x);
    run->outputs();
    EXPECT_EQ(run.out(1), (std::vector<double>{c.s0, kSentinel, kSentinel, c.s3}));
  }
}

// A single row or column: S = 5 for (1, 2, 2, 4), and the one pair of
// singular vectors gives back the input divided by 5.
TEST(Lumfactor, RowAndColumnVectors) {
  const std::vector<double> x{1, 2, 2, 4};
  for (const Shape shape : {Shape{1, 4}, Shape{4, 1}}) {
    const Factors f = factor(shape.m, shape.n, x);
    ASSERT_EQ(f.s.size(), 1u);
    EXPECT_NEAR(f.s[0], 5.0, 4 * 5.0 * kEps);
    const auto& single = shape.m == 1 ? f.u : f.v;
    const auto& vector = shape.m == 1 ? f.v : f.u;
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(vector.size(), 4u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(single[0] * vector[i], x[i] / 5.0, 4 * kEps) << i;
  }
}

// [2.5 4]: a 2x4 problem in larger buffers. The surplus input elements are
// not read, the surplus output elements not written.
TEST(Lumfactor, NonIntegralDimensionsLeaveSurplusUntouched) {
  const auto x = randomMatrix(2, 4, 5);
  const Factors exact = factor(2, 4, x);

  BlockRun run("lumfactor", params(row({2.5, 4})));
  run->initialize();
  for (int port = 0; port < 3; ++port) {
    auto out = run->mutableOutput(port);
    std::fill(out.begin(), out.end(), kSentinel);
  }
  std::vector<double> input(x);
  input.push_back(NAN);
  input.push_back(INFINITY);
  run->setInput(0, input);
  run->outputs();

  std::vector<double> u = exact.u, v = exact.v;
  u.insert(u.end(), 2, kSentinel);
  v.insert(v.end(), 2, kSentinel);
  const std::vector<double> s{exact.s[0], kSentinel, kSentinel, exact.s[3], kSentinel,
                              kSentinel};
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (bits(a[i]) != bits(b[i])) return false;
    return true;
  };
  EXPECT_TRUE(same(run.out(0), u));
  EXPECT_TRUE(same(run.out(1), s));
  EXPECT_TRUE(same(run.out(2), v));
}

// Non-finite inputs go through without a crash or an error status, and the
// next step with a finite input is as if nothing had happened.
TEST(Lumfactor, NonFiniteInputsKeepTheRunGoing) {
  const double nan = NAN, inf = INFINITY;
  const std::vector<std::vector<double>> bad{
      {nan, 1, 2, 3, 4, 5}, {1, inf, 2, 3, 4, 5}, {1, 2, 3, 4, 5, -inf},
      {nan, nan, nan, nan, nan, nan}, {inf, -inf, inf, 0, 0, 0}};
  const auto good = randomMatrix(3, 2, 9);
  for (const Shape shape : {Shape{3, 2}, Shape{2, 3}}) {
    const Factors expected = factor(shape.m, shape.n, good);
    BlockRun run("lumfactor", params(row({double(shape.m), double(shape.n)})), true);
    run->initialize();
    for (const auto& x : bad) {
      run->setInput(0, x);
      EXPECT_NO_THROW(run->outputs());
    }
    EXPECT_TRUE(onlyConvergenceNotices(run.messages.str())) << run.messages.str();
    run->setInput(0, good);
    run->outputs();
    EXPECT_EQ(run.out(0), expected.u);
    EXPECT_EQ(run.out(1), expected.s);
    EXPECT_EQ(run.out(2), expected.v);
  }
}

// A NaN or an infinity anywhere in the matrix: NaN in every element the
// output call writes (all of U and V, the diagonal of S), whatever the
// other elements are; S's off-diagonal elements are not written. Without
// the check, the NaN of [0 NaN; 0 1.5] vanished in the factorisation and
// left the factors of [0 0; 0 1.5].
TEST(Lumfactor, NonFiniteInputGivesNaNEverywhere) {
  const double nan = NAN, inf = INFINITY;
  const struct Case {
    int m, n;
    std::vector<double> x;
  } cases[] = {
      {2, 2, {0, 0, nan, 1.5}},       {2, 2, {nan, 1, 2, 3}},        {2, 2, {inf, 1, 2, 3}},
      {2, 2, {1, 2, 3, -inf}},        {2, 2, {0, 0, 0, nan}},        {1, 1, {nan}},
      {1, 1, {-inf}},                 {3, 2, {1, 2, 3, 4, 5, nan}},  {2, 3, {1, 2, 3, 4, 5, nan}},
      {2, 3, {inf, 0, 0, 0, 0, 0}},   {1, 4, {1, 2, inf, 4}},        {4, 1, {1, 2, nan, 4}},
      {3, 3, {1, 0, 0, 0, 1e308, 0, 0, 0, inf}},
  };
  for (const Case& c : cases) {
    const int k = std::min(c.m, c.n);
    BlockRun run("lumfactor", params(row({double(c.m), double(c.n)})));
    run->initialize();
    for (int port = 0; port < 3; ++port) {
      auto out = run->mutableOutput(port);
      std::fill(out.begin(), out.end(), kSentinel);
    }
    run->setInput(0, c.x);
    run->outputs();
    const std::string where = std::to_string(c.m) + "x" + std::to_string(c.n) + " case " +
                              std::to_string(&c - cases);
    for (double u : run.out(0)) EXPECT_TRUE(std::isnan(u)) << where << " U";
    for (double v : run.out(2)) EXPECT_TRUE(std::isnan(v)) << where << " V";
    const auto s = run.out(1);
    for (int i = 0; i < k * k; ++i) {
      if (i % (k + 1) == 0)
        EXPECT_TRUE(std::isnan(s[i])) << where << " S " << i;
      else
        EXPECT_EQ(s[i], kSentinel) << where << " S " << i;
    }
    EXPECT_EQ(run.messages.str(), "") << where;
  }
}

// A matrix scaled down to 1e-170 factors as well as the unscaled one: the
// singular values scale with it and the reconstruction holds relative to
// its own norm.
TEST(Lumfactor, TinyScaledMatrix) {
  for (const Shape shape : {Shape{4, 3}, Shape{3, 4}, Shape{5, 5}}) {
    const auto [m, n] = shape;
    const int k = std::min(m, n);
    const auto x = randomMatrix(m, n, 31 + m + n);
    const auto tiny = scaled(x, 1e-170);
    const Factors f = factor(m, n, tiny);
    const Factors reference = factor(m, n, x);
    const double bound = 8.0 * std::max(m, n) * kEps;
    EXPECT_LE(distance(reconstruct(f, m, n), tiny), bound * frobenius(tiny));
    EXPECT_LE(orthonormalityError(f.u, m, k), bound);
    EXPECT_LE(orthonormalityError(f.v, n, k), bound);
    std::vector<double> s, sref;
    for (int p = 0; p < k; ++p) {
      s.push_back(f.s[p * (k + 1)] * 1e170);
      sref.push_back(reference.s[p * (k + 1)]);
    }
    std::sort(s.begin(), s.end());
    std::sort(sref.begin(), sref.end());
    for (int p = 0; p < k; ++p) EXPECT_NEAR(s[p], sref[p], bound * sref.back()) << p;
  }
}

}  // namespace
