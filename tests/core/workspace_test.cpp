// What svdcmp2 reads and writes: only A matters on entry, nothing outside
// the workspace is touched, and NaN or infinite inputs end in bounded time
// without the iteration limit.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

#include "mex_runtime.hpp"
#include "seeded_matrices.hpp"
#include "svd_workspace.hpp"

namespace {

using svdtest::Workspace;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Workspace, OnlyTheInputSegmentIsRead) {
  seeded::SplitMix64 rng(0xfeed);
  const double fillers[] = {0.0, -1.0, kInf, 1e300, -0.0};
  for (int sample = 0; sample < 60; ++sample) {
    const int m = 1 + rng.below(12);
    const int n = 1 + rng.below(m);
    const auto kind = static_cast<seeded::Kind>(rng.below(seeded::kKindCount));
    Workspace nan_filled(m, n);
    seeded::fill_matrix(rng, kind, m, n, nan_filled.data());
    Workspace other = nan_filled;
    nan_filled.fill_outputs(kNaN);
    other.fill_outputs(fillers[sample % 5]);
    SCOPED_TRACE(testing::Message() << "sample " << sample << ", " << m << "x" << n);

    svdcmp2(nan_filled.data(), m, n);
    svdcmp2(other.data(), m, n);
    EXPECT_TRUE(nan_filled.sameBits(other));
    EXPECT_TRUE(nan_filled.guards_intact()) << "an element next to the workspace was written";
  }
}

TEST(Workspace, RepeatedCallsOnTheSameWorkspaceAgree) {
  Workspace first(5, 3, {1, 2, 3, 4, 5, -1, 0, 2, 7, 1, 3, 3, 3, 0, -2});
  Workspace again = first;
  svdcmp2(first.data(), 5, 3);
  svdcmp2(again.data(), 5, 3);
  // Refill only A; w, V and e still hold the previous result.
  std::vector<double> input = {1, 2, 3, 4, 5, -1, 0, 2, 7, 1, 3, 3, 3, 0, -2};
  std::copy(input.begin(), input.end(), again.data());
  svdcmp2(again.data(), 5, 3);
  EXPECT_TRUE(first.sameBits(again));
}

// Inputs with a NaN or an infinity: every negligibility test then holds, so
// each singular value "converges" at once; no message, no rescaling, and
// nothing outside the workspace is touched.
TEST(NonFinite, EndsWithoutTheLimitAndWithoutRescaling) {
  struct Case {
    int m, n;
    std::vector<double> a;
  };
  std::vector<Case> cases = {
      {1, 1, {kNaN}},
      {1, 1, {kInf}},
      {2, 2, {kNaN, kNaN, kNaN, kNaN}},
      {2, 2, {-kInf, 1.0, 2.0, 3.0}},
      {3, 2, {1.0, 2.0, 3.0, 4.0, 5.0, kNaN}},
      {3, 3, {kInf, -kInf, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}},
      // Out-of-range magnitudes next to a NaN or an infinity stay unscaled.
      {2, 2, {1e-170, 2e-170, kNaN, 3e-170}},
      {3, 2, {1e155, -1e155, 2e155, kInf, 1.0, 0.0}},
  };
  seeded::SplitMix64 rng(0xbad);
  for (int sample = 0; sample < 40; ++sample) {
    const int m = 1 + rng.below(20);
    const int n = 1 + rng.below(m);
    Case c{m, n, std::vector<double>(static_cast<std::size_t>(m) * n)};
    seeded::fill_matrix(rng, seeded::Kind::non_finite, m, n, c.a.data());
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n);
    std::ostringstream messages;
    Workspace ws(c.m, c.n, c.a), phases(c.m, c.n, c.a);
    svdtest::PhaseRun run{};
    {
      mexrt::CallScope scope("core_tests", &messages);
      svdcmp2(ws.data(), c.m, c.n);
      run = svdtest::run_phases(phases);
    }
    EXPECT_EQ(messages.str(), "");
    EXPECT_TRUE(run.converged);
    EXPECT_TRUE(ws.guards_intact());
    EXPECT_TRUE(ws.sameBits(phases)) << "svdcmp2 rescaled a non-finite input";
  }
}

}  // namespace
