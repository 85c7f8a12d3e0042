// Accuracy of the core routine and of the two SVD blocks over the standard
// test matrix types and shapes from 1x1 to 40x40: every ratio must stay at
// or below kThreshold. For each type the worst case is reported, with how
// many cases failed, instead of one line per case.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "ratios.hpp"
#include "runners.hpp"
#include "svd/svdcmp2.h"
#include "test_matrices.hpp"

namespace accuracy {
namespace {

constexpr std::uint64_t kSeeds[] = {1, 2};

// Worst ratio over all cases of a type, and where it occurred.
struct Worst {
  double ratio = 0;
  std::string where;
  int failures = 0;
  int cases = 0;
  void offer(double r, const TestMatrix& t, std::uint64_t seed, const char* what) {
    ++cases;
    if (!(r <= kThreshold)) ++failures;  // NaN fails
    // NaN is worse than any number.
    const bool worse = !std::isnan(ratio) && (std::isnan(r) || r > ratio);
    if (cases == 1 || worse) {
      ratio = r;
      std::ostringstream s;
      s << t.m << "x" << t.n << " seed " << seed << " (" << what << ")";
      where = s.str();
    }
  }
};

void expectWithin(const Worst& w) {
  EXPECT_EQ(w.failures, 0) << w.failures << " of " << w.cases << " cases above " << kThreshold
                           << "; worst " << w.ratio << " at " << w.where;
}

class AccuracyByType : public ::testing::TestWithParam<MatrixType> {};

std::string paramName(const ::testing::TestParamInfo<MatrixType>& info) {
  std::string s(typeName(info.param));
  for (char& c : s)
    if (c == ' ' || c == '-') c = '_';
  return s;
}

TEST_P(AccuracyByType, Core) {
  Worst worst;
  for (auto [m, n] : standardShapes())
    for (auto seed : kSeeds) {
      const TestMatrix t = makeMatrix(GetParam(), m, n, seed);
      const FactorResult r = runCore(t);
      worst.offer(r.ratios.reconstruction, t, seed, "X - U S V^T");
      worst.offer(r.ratios.orthU, t, seed, "I - U^T U");
      worst.offer(r.ratios.orthV, t, seed, "I - V^T V");
      EXPECT_EQ(r.messages, "") << m << "x" << n << " seed " << seed;
    }
  expectWithin(worst);
}

BlockRunner& runner() {
  static BlockRunner r(LUM_MODULE_DIR);
  return r;
}

TEST_P(AccuracyByType, Lumfactor) {
  Worst worst;
  for (auto [m, n] : standardShapes())
    for (auto seed : kSeeds) {
      const TestMatrix t = makeMatrix(GetParam(), m, n, seed);
      const FactorResult r = runner().factor(t);
      worst.offer(r.ratios.reconstruction, t, seed, "X - U S V^T");
      worst.offer(r.ratios.orthU, t, seed, "I - U^T U");
      worst.offer(r.ratios.orthV, t, seed, "I - V^T V");
      EXPECT_EQ(r.messages, "") << m << "x" << n << " seed " << seed;
    }
  expectWithin(worst);
}

TEST_P(AccuracyByType, Lumpseudo) {
  Worst worst;
  for (auto [m, n] : standardShapes())
    for (auto seed : kSeeds) {
      const TestMatrix t = makeMatrix(GetParam(), m, n, seed);
      const PinvResult r = runner().pseudo(t);
      worst.offer(r.ratios.penrose[0], t, seed, "AZA = A");
      worst.offer(r.ratios.penrose[1], t, seed, "ZAZ = Z");
      worst.offer(r.ratios.penrose[2], t, seed, "(AZ)^T = AZ");
      worst.offer(r.ratios.penrose[3], t, seed, "(ZA)^T = ZA");
      if (r.ratios.hasReference) worst.offer(r.ratios.reference, t, seed, "Z = exact pinv");
      EXPECT_EQ(r.messages, "") << m << "x" << n << " seed " << seed;
    }
  expectWithin(worst);
}

INSTANTIATE_TEST_SUITE_P(Types, AccuracyByType, ::testing::ValuesIn(kAllTypes), paramName);

// The ratios themselves: a deliberately wrong factorization must score far
// above the threshold, or the tests above would prove nothing.
TEST(AccuracyRatios, DetectWrongResults) {
  const TestMatrix t = makeMatrix(MatrixType::Random, 5, 3, 7);
  // The core's own factors of the same matrix, altered one way at a time.
  const std::vector<double> x = t.a;
  std::vector<double> u(15), s(3), v(9);
  std::vector<double> ws(3 * (5 + 3 + 2));
  std::copy(x.begin(), x.end(), ws.begin());
  svdcmp2(ws.data(), 5, 3);
  std::copy(ws.begin(), ws.begin() + 15, u.begin());
  std::copy(ws.begin() + 15, ws.begin() + 18, s.begin());
  std::copy(ws.begin() + 18, ws.begin() + 27, v.begin());
  ASSERT_LE(factorRatios(x, 5, 3, u, s, v).worst(), kThreshold);

  auto s2 = s;
  s2[1] *= 1 + 1e-10;
  EXPECT_GT(factorRatios(x, 5, 3, u, s2, v).reconstruction, 100 * kThreshold);
  auto u2 = u;
  u2[4] += 1e-10;
  EXPECT_GT(factorRatios(x, 5, 3, u2, s, v).orthU, 100 * kThreshold);
  auto v2 = v;
  std::swap_ranges(v2.begin(), v2.begin() + 3, v2.begin() + 3);
  EXPECT_GT(factorRatios(x, 5, 3, u, s, v2).reconstruction, 100 * kThreshold);

  // A pseudo-inverse that keeps a noise-level singular value, and a zero
  // matrix given a non-zero "inverse".
  const TestMatrix z = makeMatrix(MatrixType::Zero, 3, 2, 1);
  std::vector<double> notZero(6, 0.0);
  notZero[2] = 1e-300;
  EXPECT_GT(pinvRatios(z, notZero).worst(), kThreshold);
  const TestMatrix r = makeMatrix(MatrixType::RankDeficient, 4, 4, 3);
  std::vector<double> exact(r.pinv.begin(), r.pinv.end());
  EXPECT_LE(pinvRatios(r, exact).worst(), kThreshold);
  auto wrong = exact;
  wrong[5] += 1e-10;
  EXPECT_GT(pinvRatios(r, wrong).reference, 100 * kThreshold);
}

}  // namespace
}  // namespace accuracy
