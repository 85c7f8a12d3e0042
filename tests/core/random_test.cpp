// svdcmp2 on seeded random matrices of random shapes: the factors
// reproduce the input, are orthogonal, and the singular values agree with
// LAPACK's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lapack.hpp"
#include "seeded_matrices.hpp"
#include "svd_workspace.hpp"

namespace {

using seeded::Kind;
using svdtest::kEps;
using svdtest::Workspace;

// Errors are measured in units of max(m, n) * eps (times sigma_max where
// the error scales with the matrix).
constexpr double kReconstructionBound = 4.0;
constexpr double kOrthogonalityBound = 4.0;
constexpr double kLapackBound = 4.0;

struct KindCase {
  Kind kind;
  const char* name;
};

class RandomMatrices : public testing::TestWithParam<KindCase> {};

TEST_P(RandomMatrices, FactorLikeLapack) {
  const Kind kind = GetParam().kind;
  seeded::SplitMix64 rng(0x5eed0000u + static_cast<unsigned>(kind));
  double worst_rec = 0.0, worst_orth = 0.0, worst_lapack = 0.0;
  for (int sample = 0; sample < 40; ++sample) {
    const int m = 1 + rng.below(30);
    const int n = 1 + rng.below(m);
    Workspace ws(m, n);
    seeded::fill_matrix(rng, kind, m, n, ws.data());
    const std::vector<double> input = ws.input();
    SCOPED_TRACE(testing::Message() << "sample " << sample << ", " << m << "x" << n);

    // Phases 1 to 3 hand over input = U0 * B * V0^T with U0 and V0
    // orthogonal. (Unscaled, so only for magnitudes the phases can take.)
    Workspace handover(m, n, input);
    const bool in_range = kind != Kind::tiny && kind != Kind::huge;
    if (in_range) {
      lum::svd_bidiagonalize(handover.data(), m, n);
      lum::svd_accumulate_right(handover.data(), m, n);
      lum::svd_accumulate_left(handover.data(), m, n);
    }

    svdcmp2(ws.data(), m, n);
    ASSERT_TRUE(ws.guards_intact());

    const std::vector<double> w = svdtest::sorted_descending(ws);
    const double sigma_max = w[0];
    const double unit = std::max(m, n) * kEps;
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(ws.w(i) >= 0.0) << "w[" << i << "] = " << ws.w(i);
    }
    EXPECT_EQ(ws.e(0), 0.0);
    for (int i = 1; i < n; ++i)
      EXPECT_LE(std::fabs(ws.e(i)), kEps * sigma_max) << "e[" << i << "] = " << ws.e(i);

    // A zero matrix must be reproduced exactly.
    const double rec_abs = svdtest::reconstruction_error(ws, input);
    const double rec = sigma_max > 0.0 ? rec_abs / (unit * sigma_max) : rec_abs;
    const double orth = std::max(svdtest::orthogonality_error(ws, false),
                                 svdtest::orthogonality_error(ws, true)) / unit;
    EXPECT_LE(rec, kReconstructionBound);
    EXPECT_LE(orth, kOrthogonalityBound);
    if (in_range) {
      EXPECT_EQ(handover.e(0), 0.0);
      const double err = svdtest::reconstruction_error(handover, input, true);
      EXPECT_LE(err, kReconstructionBound * unit * std::max(sigma_max, 1e-300)) << "after phase 3";
      EXPECT_LE(svdtest::orthogonality_error(handover, false), kOrthogonalityBound * unit);
      EXPECT_LE(svdtest::orthogonality_error(handover, true), kOrthogonalityBound * unit);
    }

    const std::vector<double> reference = testsupport::lapackSingularValues(input, m, n);
    ASSERT_EQ(reference.size(), w.size());
    double diff = 0.0;
    for (int i = 0; i < n; ++i) diff = std::max(diff, std::fabs(w[i] - reference[i]));
    const double lapack = sigma_max > 0.0 ? diff / (unit * sigma_max) : diff;
    EXPECT_LE(lapack, kLapackBound) << "largest " << sigma_max << " vs " << reference[0];

    worst_rec = std::max(worst_rec, rec);
    worst_orth = std::max(worst_orth, orth);
    worst_lapack = std::max(worst_lapack, lapack);
  }
  RecordProperty("worst_reconstruction", testing::PrintToString(worst_rec));
  RecordProperty("worst_orthogonality", testing::PrintToString(worst_orth));
  RecordProperty("worst_lapack_difference", testing::PrintToString(worst_lapack));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomMatrices,
                         testing::Values(KindCase{Kind::dense, "dense"},
                                         KindCase{Kind::rank_deficient, "rank_deficient"},
                                         KindCase{Kind::with_zeros, "with_zeros"},
                                         KindCase{Kind::zero_columns, "zero_columns"},
                                         KindCase{Kind::small_integers, "small_integers"},
                                         KindCase{Kind::tiny, "tiny"},
                                         KindCase{Kind::huge, "huge"},
                                         KindCase{Kind::graded, "graded"}),
                         [](const testing::TestParamInfo<KindCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Rank-deficient inputs whose left-over rows and columns shrink by about
// eps per step until they underflow: reflections built from those
// subnormal remnants used to overflow in phases 2 and 3 and fill U and V
// with NaN. Every factor must stay finite and accurate.
struct UnderflowCase {
  const char* name;
  int m, n;
  int rank;  // 0: the all-ones matrix
};

class UnderflowingRemnants : public testing::TestWithParam<UnderflowCase> {};

TEST_P(UnderflowingRemnants, AreAccurate) {
  const UnderflowCase c = GetParam();
  Workspace ws(c.m, c.n);
  if (c.rank == 0) {
    for (int t = 0; t < c.m * c.n; ++t) ws.data()[t] = 1.0;
  } else {
    // Small-integer factors L (m x rank) and R (rank x n): the product is
    // exact, and rank deficient.
    seeded::SplitMix64 rng(0xdeadu + static_cast<unsigned>(c.m * 131 + c.n));
    std::vector<double> L(static_cast<size_t>(c.m) * c.rank), R(static_cast<size_t>(c.rank) * c.n);
    for (double& x : L) x = static_cast<double>(rng.below(7)) - 3.0;
    for (double& x : R) x = static_cast<double>(rng.below(7)) - 3.0;
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) {
        double s = 0.0;
        for (int p = 0; p < c.rank; ++p) s = s + L[i + p * c.m] * R[p + j * c.rank];
        ws.data()[i + j * c.m] = s;
      }
  }
  const std::vector<double> input = ws.input();
  svdcmp2(ws.data(), c.m, c.n);
  ASSERT_TRUE(ws.guards_intact());
  for (int t = 0; t < c.n * (c.m + c.n + 2); ++t)
    ASSERT_TRUE(std::isfinite(ws.data()[t])) << "workspace element " << t << " = " << ws.data()[t];

  const double sigma_max = svdtest::sorted_descending(ws)[0];
  const double unit = std::max(c.m, c.n) * kEps;
  EXPECT_LE(svdtest::reconstruction_error(ws, input) / (unit * sigma_max), kReconstructionBound);
  EXPECT_LE(svdtest::orthogonality_error(ws, false) / unit, kOrthogonalityBound);
  EXPECT_LE(svdtest::orthogonality_error(ws, true) / unit, kOrthogonalityBound);
  for (int i = 0; i < c.n; ++i) EXPECT_TRUE(ws.w(i) >= 0.0) << "w[" << i << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnderflowingRemnants,
    testing::Values(UnderflowCase{"ones_35x16", 35, 16, 0}, UnderflowCase{"ones_44x44", 44, 44, 0},
                    UnderflowCase{"ones_76x76", 76, 76, 0}, UnderflowCase{"ones_120x120", 120, 120, 0},
                    UnderflowCase{"ones_64x40", 64, 40, 0}, UnderflowCase{"rank3_60x60", 60, 60, 3},
                    UnderflowCase{"rank1_50x30", 50, 30, 1}, UnderflowCase{"rank7_80x64", 80, 64, 7}),
    [](const testing::TestParamInfo<UnderflowCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
