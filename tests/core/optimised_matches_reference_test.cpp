// The optimised core against its plain form (reference/), bit for bit, on
// every code path this processor can run: the whole call, and each phase
// on its own without the rescaling so that overflow, underflow and the
// iteration limit are compared as well. NaNs compare equal to NaNs: which
// NaN an operation returns is not fixed, only that it is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "reference/svdcmp2_reference.h"
#include "seeded_matrices.hpp"
#include "lum_isa.h"
#include "svd/svdcmp2.h"
#include "svdcmp2_input.hpp"
#include "svd/variants.h"

namespace {

std::size_t workspace_size(int m, int n) {
  return static_cast<std::size_t>(n) * (static_cast<std::size_t>(m) + n + 2);
}

using testsupport::firstDifference;
using testsupport::sameBitsOrNaN;

struct Variant {
  bool automatic;  // the dispatcher's choice
  lum::Isa isa;
  std::string name;
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// The dispatcher's choice, then every instruction set of lum_isa.h.
std::vector<Variant> variants() {
  std::vector<Variant> v{{true, lum::best(), "auto"}};
  for (int i = 0; i < lum::isa_count; ++i) {
    const auto isa = static_cast<lum::Isa>(i);
    v.push_back({false, isa, lum::name(isa)});
  }
  return v;
}

// The whole call and each phase on the variant's path: the dispatcher's
// entries for "auto", the instruction set's own otherwise. With scratch,
// the set's own entry either way, which keeps the log at every size
// (svdcmp2_scratch keeps it only for large ones).
void factor(const Variant& v, double* a, int m, int n, double* scratch = nullptr, int count = 0) {
  if (v.automatic && scratch == nullptr)
    svdcmp2(a, m, n);
  else
    lum::factor_on(v.isa, a, m, n, scratch, count);
}
double bidiagonalize(const Variant& v, double* a, int m, int n) {
  return v.automatic ? lum::svd_bidiagonalize(a, m, n) : lum::bidiagonalize_on(v.isa, a, m, n);
}
void accumulate_right(const Variant& v, double* a, int m, int n) {
  v.automatic ? lum::svd_accumulate_right(a, m, n) : lum::accumulate_right_on(v.isa, a, m, n);
}
void accumulate_left(const Variant& v, double* a, int m, int n) {
  v.automatic ? lum::svd_accumulate_left(a, m, n) : lum::accumulate_left_on(v.isa, a, m, n);
}
int diagonalize(const Variant& v, double* a, int m, int n, double norm, int* sweeps,
                double* scratch = nullptr, int count = 0) {
  if (v.automatic && scratch == nullptr) return lum::svd_diagonalize(a, m, n, norm, sweeps);
  return lum::diagonalize_on(v.isa, a, m, n, norm, sweeps, scratch, count) ==
                 lum::Status::converged
             ? 1
             : 0;
}

class OptimisedCore : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!GetParam().automatic && !lum::runs(GetParam().isa))
      GTEST_SKIP() << GetParam().name << " is not available on this processor";
  }

  // Workspace with the input in A, garbage in the other segments, and a
  // sentinel just past the end.
  static std::vector<double> workspace(seeded::SplitMix64& rng, seeded::Kind kind,
                                       int m, int n) {
    std::vector<double> ws(workspace_size(m, n) + 1);
    for (double& x : ws) x = rng.symmetric() * 1e3;
    seeded::fill_matrix(rng, kind, m, n, ws.data());
    return ws;
  }

  void expect_full_call_matches(std::vector<double> ws, int m, int n,
                                const std::string& what) {
    std::vector<double> expected = ws;
    svdcmp2_reference(expected.data(), m, n);
    factor(GetParam(), ws.data(), m, n);
    const std::string diff = firstDifference(expected, ws);
    EXPECT_EQ(diff, "") << what;
  }

  void expect_phases_match(std::vector<double> ws, int m, int n,
                           const std::string& what) {
    std::vector<double> expected = ws;
    const Variant& v = GetParam();
    const double norm_expected = svd_bidiagonalize_reference(expected.data(), m, n);
    const double norm = bidiagonalize(v, ws.data(), m, n);
    ASSERT_TRUE(sameBitsOrNaN(norm_expected, norm)) << what << ": bidiag_norm";
    // Phase 1 may keep a row in V's segment, all of which phase 2 writes.
    const std::size_t v0 = static_cast<std::size_t>(n) * (static_cast<std::size_t>(m) + 1);
    std::copy(expected.begin() + static_cast<std::ptrdiff_t>(v0),
              expected.begin() + static_cast<std::ptrdiff_t>(v0 + static_cast<std::size_t>(n) * n),
              ws.begin() + static_cast<std::ptrdiff_t>(v0));
    ASSERT_EQ(firstDifference(expected, ws), "") << what << ": after phase 1";
    svd_accumulate_right_reference(expected.data(), m, n);
    accumulate_right(v, ws.data(), m, n);
    ASSERT_EQ(firstDifference(expected, ws), "") << what << ": after phase 2";
    svd_accumulate_left_reference(expected.data(), m, n);
    accumulate_left(v, ws.data(), m, n);
    ASSERT_EQ(firstDifference(expected, ws), "") << what << ": after phase 3";
    int sweeps_expected = -1, sweeps = -2;
    const int ok_expected =
        svd_diagonalize_reference(expected.data(), m, n, norm_expected, &sweeps_expected);
    const int ok = diagonalize(v, ws.data(), m, n, norm, &sweeps);
    EXPECT_EQ(ok, ok_expected) << what;
    EXPECT_EQ(sweeps, sweeps_expected) << what;
    EXPECT_EQ(firstDifference(expected, ws), "") << what << ": after phase 4";
  }
};

std::string describe(int t, seeded::Kind kind, int m, int n) {
  return "matrix " + std::to_string(t) + " (kind " + std::to_string(static_cast<int>(kind)) +
         ", " + std::to_string(m) + "x" + std::to_string(n) + ")";
}

// Thousands of small inputs of every kind and shape: the groups of eight
// and four columns, the four-row vectors and the scalar tails all get
// short and odd lengths here.
TEST_P(OptimisedCore, MatchesOnSmallInputs) {
  seeded::SplitMix64 rng(0x0b17c0de);
  for (int t = 0; t < 2500; ++t) {
    const int m = 1 + rng.below(40);
    const int n = 1 + rng.below(m);
    const auto kind = static_cast<seeded::Kind>(t % seeded::kKindCount);
    const auto ws = workspace(rng, kind, m, n);
    expect_full_call_matches(ws, m, n, describe(t, kind, m, n));
    if (t % 3 == 0) expect_phases_match(ws, m, n, describe(t, kind, m, n));
    if (HasFailure()) return;
  }
}

// Every shape that has a path of its own with its sizes fixed when
// compiling (up to four rows, and square up to 8x8), in every kind, each
// at the four offsets of a double from a 32-byte boundary.
TEST_P(OptimisedCore, EveryFixedShape) {
  seeded::SplitMix64 rng(0xf1bed5);
  int t = 0;
  for (int m = 1; m <= 8; ++m)
    for (int n = 1; n <= m; ++n) {
      if (m > 4 && n != m) continue;
      for (int k = 0; k < 4 * seeded::kKindCount; ++k) {
        const auto kind = static_cast<seeded::Kind>(k % seeded::kKindCount);
        const auto input = workspace(rng, kind, m, n);
        std::vector<double> expected = input;
        svdcmp2_reference(expected.data(), m, n);
        const int offset = k % 4;
        std::vector<double> room(input.size() + 8);
        const auto at = reinterpret_cast<std::uintptr_t>(room.data());
        double* const ws = room.data() + ((32 - at % 32) % 32) / sizeof(double) + offset;
        std::copy(input.begin(), input.end(), ws);
        factor(GetParam(), ws, m, n);
        EXPECT_EQ(firstDifference(expected.data(), ws, input.size()), "")
            << describe(t, kind, m, n) << ", offset " << offset;
        ++t;
      }
    }
}

// Larger shapes: square ones with more than 64 columns, tall panels on
// both sides of the size where phase 1 switches to row chunks (256 rows,
// 64 columns) and beyond one chunk, one whose first steps have more rows
// below the diagonal than phase 1's fused steps take (1024) and the later
// ones not, and sizes around the vector widths.
TEST_P(OptimisedCore, MatchesOnLargerShapes) {
  const struct {
    int m, n;
  } kShapes[] = {{64, 64}, {67, 66}, {130, 129}, {256, 32}, {100, 7},
                 {9, 9},   {17, 16}, {64, 8},    {200, 3},  {71, 70},
                 {300, 5}, {127, 20}, {300, 70}, {257, 66}, {1030, 70}};
  seeded::SplitMix64 rng(0x5eed1e55);
  int t = 0;
  for (const auto& s : kShapes)
    for (seeded::Kind kind : {seeded::Kind::dense, seeded::Kind::rank_deficient,
                              seeded::Kind::zero_columns, seeded::Kind::graded,
                              seeded::Kind::non_finite}) {
      const auto ws = workspace(rng, kind, s.m, s.n);
      expect_full_call_matches(ws, s.m, s.n, describe(t, kind, s.m, s.n));
      expect_phases_match(ws, s.m, s.n, describe(t, kind, s.m, s.n));
      ++t;
    }
}

// Block-diagonal inputs large enough for the blocks of steps of phases 1
// to 3: the row parts of the steps at each block's edge are zero, so
// steps that cannot join a block fall between steps that do.
TEST_P(OptimisedCore, BlockDiagonalShapes) {
  const struct {
    int m, n, edge;
  } kShapes[] = {{130, 129, 5}, {130, 129, 30}, {200, 100, 8}, {256, 256, 97}};
  seeded::SplitMix64 rng(0xb10cd1a9);
  for (const auto& s : kShapes) {
    auto ws = workspace(rng, seeded::Kind::dense, s.m, s.n);
    for (int c = 0; c < s.n; ++c)
      for (int r = 0; r < s.m; ++r)
        if ((r < s.edge) != (c < s.edge)) ws[static_cast<std::size_t>(r + c * s.m)] = 0.0;
    const std::string what =
        std::to_string(s.m) + "x" + std::to_string(s.n) + " split at " + std::to_string(s.edge);
    expect_full_call_matches(ws, s.m, s.n, what);
    expect_phases_match(ws, s.m, s.n, what);
  }
}

// The inputs of the svdcmp2 fuzz corpus, each decoded as the fuzz target
// decodes it and laid into a workspace (one guard double beyond it).
struct CorpusInput {
  std::string name;
  int m, n;
  std::vector<double> ws;
};

std::vector<CorpusInput> corpus_inputs() {
  std::vector<CorpusInput> out;
  for (const auto& entry : std::filesystem::directory_iterator(LUM_SVDCMP2_CORPUS)) {
    const fuzz::Svdcmp2Input d = fuzz::readSvdcmp2File(entry.path());
    std::vector<double> ws(workspace_size(d.m, d.n) + 1, 0.0);
    std::copy(d.a.begin(), d.a.end(), ws.begin());
    out.push_back({entry.path().filename().string(), d.m, d.n, std::move(ws)});
  }
  return out;
}

// Every input of the svdcmp2 fuzz corpus: the edges of the algorithm
// (stalls that end in the last iteration, rotations too short for their
// reciprocal, non-finite values), whole and phase by phase.
TEST_P(OptimisedCore, MatchesOnTheFuzzCorpus) {
  const std::vector<CorpusInput> corpus = corpus_inputs();
  ASSERT_FALSE(corpus.empty());
  for (const CorpusInput& c : corpus) {
    expect_full_call_matches(c.ws, c.m, c.n, c.name);
    expect_phases_match(c.ws, c.m, c.n, c.name);
  }
}

// Rounding noise that the reflections shrink down to subnormal sizes (a
// 90x64 matrix of rank 1): the accumulations take their scaled path.
TEST_P(OptimisedCore, SubnormalReflections) {
  const int m = 90, n = 64;
  const double run[] = {3, 2, 0, -1, -1.5};
  std::vector<double> ws(workspace_size(m, n) + 1, 0.0);
  for (std::size_t t = 0; t < static_cast<std::size_t>(m) * n; ++t) ws[t] = run[t % 5];
  expect_full_call_matches(ws, m, n, "periodic 90x64");
  expect_phases_match(ws, m, n, "periodic 90x64");
}

// An input on which the unscaled phases stall until the last iteration:
// the optimised core ends at the same point with the same workspace, also
// when given a reference norm against which the limit is reached.
TEST_P(OptimisedCore, StopsAtTheSameLimit) {
  std::vector<double> ws(workspace_size(2, 2) + 1, 0.0);
  const double entries[] = {-0x1.62bf01780d834p-539, 0x1.42cc51d66370dp-537,
                            0x1.cfac9f999f393p-539, 0x1.62f5248f1263ap-539};
  for (int i = 0; i < 4; ++i) ws[static_cast<std::size_t>(i)] = entries[i];
  expect_phases_match(ws, 2, 2, "stalling 2x2");

  std::vector<double> expected(ws);
  svd_bidiagonalize_reference(expected.data(), 2, 2);
  svd_accumulate_right_reference(expected.data(), 2, 2);
  svd_accumulate_left_reference(expected.data(), 2, 2);
  std::vector<double> actual(expected);
  int sweeps_expected = -1, sweeps = -1;
  const int ok_expected = svd_diagonalize_reference(expected.data(), 2, 2, 0.0, &sweeps_expected);
  const int ok = diagonalize(GetParam(), actual.data(), 2, 2, 0.0, &sweeps);
  EXPECT_EQ(ok_expected, 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(sweeps, sweeps_expected);
  EXPECT_EQ(firstDifference(expected, actual), "") << "stalling 2x2 against a zero norm";
}

// Phase 4 with its rotations logged in scratch and replayed in groups of
// rows: the same bits as the reference. The least scratch the log takes
// (the set's group of rows times n, and 64 doubles) replays it after
// every few rotations and cuts sweeps and cancellations in the middle; an
// odd size cuts them elsewhere; scratch for the whole run replays once.
// Row counts that are no multiple of the group (16 or 32 rows) leave a
// padded group in U and V.
TEST_P(OptimisedCore, LoggedRotationsMatch) {
  const struct {
    int m, n;
  } kShapes[] = {{1, 1}, {3, 2}, {16, 16}, {37, 20}, {40, 33}, {71, 70}, {130, 17}};
  seeded::SplitMix64 rng(0x10990d);
  int t = 0;
  for (const auto& s : kShapes)
    for (seeded::Kind kind : {seeded::Kind::dense, seeded::Kind::zero_columns,
                              seeded::Kind::graded, seeded::Kind::non_finite}) {
      const auto input = workspace(rng, kind, s.m, s.n);
      std::vector<double> expected = input;
      svdcmp2_reference(expected.data(), s.m, s.n);
      const int least = lum::log_scratch_least(GetParam().isa, s.n);
      for (int count : {least, least + 37, s.m * s.n + s.n * s.n + least}) {
        std::vector<double> ws = input;
        std::vector<double> scratch(static_cast<std::size_t>(count), 0.0);
        factor(GetParam(), ws.data(), s.m, s.n, scratch.data(), count);
        EXPECT_EQ(firstDifference(expected, ws), "")
            << describe(t, kind, s.m, s.n) << ", scratch " << count;
      }
      ++t;
    }
}

// The rotations of long columns start their vectors on a 32-byte
// boundary, and the log's group buffer starts on one in its scratch: the
// workspace and the scratch at each of the four offsets of a double from
// such a boundary give the reference bits. An odd number of rows moves
// the boundary from column to column; 128x128 is the least shape aligned.
TEST_P(OptimisedCore, EveryAlignment) {
  const struct {
    int m, n;
  } kShapes[] = {{128, 128}, {131, 129}, {257, 66}};
  const auto aligned = [](std::vector<double>& room, int offset) {
    const auto at = reinterpret_cast<std::uintptr_t>(room.data());
    return room.data() + ((32 - at % 32) % 32) / sizeof(double) + offset;
  };
  seeded::SplitMix64 rng(0xa11ce);
  int t = 0;
  for (const auto& s : kShapes)
    for (seeded::Kind kind : {seeded::Kind::dense, seeded::Kind::graded}) {
      const auto input = workspace(rng, kind, s.m, s.n);
      std::vector<double> expected = input;
      svdcmp2_reference(expected.data(), s.m, s.n);
      const int count = s.m * s.n;
      for (int offset = 0; offset < 4; ++offset) {
        // Up to three doubles to the next 32-byte boundary, then the offset.
        std::vector<double> room(input.size() + 8);
        std::vector<double> scratch_room(static_cast<std::size_t>(count) + 8);
        double* const ws = aligned(room, offset);
        std::copy(input.begin(), input.end(), ws);
        factor(GetParam(), ws, s.m, s.n);
        EXPECT_EQ(firstDifference(expected.data(), ws, input.size()), "")
            << describe(t, kind, s.m, s.n) << ", offset " << offset;
        std::copy(input.begin(), input.end(), ws);
        factor(GetParam(), ws, s.m, s.n, aligned(scratch_room, offset), count);
        EXPECT_EQ(firstDifference(expected.data(), ws, input.size()), "")
            << describe(t, kind, s.m, s.n) << ", logged, offset " << offset;
      }
      ++t;
    }
}

// The log replayed before the message at the iteration limit, also on
// the inputs of the fuzz corpus.
TEST_P(OptimisedCore, LoggedStopAtTheLimit) {
  std::vector<double> expected(workspace_size(2, 2) + 1, 0.0);
  const double entries[] = {-0x1.62bf01780d834p-539, 0x1.42cc51d66370dp-537,
                            0x1.cfac9f999f393p-539, 0x1.62f5248f1263ap-539};
  for (int i = 0; i < 4; ++i) expected[static_cast<std::size_t>(i)] = entries[i];
  svd_bidiagonalize_reference(expected.data(), 2, 2);
  svd_accumulate_right_reference(expected.data(), 2, 2);
  svd_accumulate_left_reference(expected.data(), 2, 2);
  std::vector<double> actual(expected);
  std::vector<double> scratch(static_cast<std::size_t>(lum::log_scratch_least(GetParam().isa, 2)));
  int sweeps_expected = -1, sweeps = -1;
  const int ok_expected = svd_diagonalize_reference(expected.data(), 2, 2, 0.0, &sweeps_expected);
  const int ok = diagonalize(GetParam(), actual.data(), 2, 2, 0.0, &sweeps, scratch.data(),
                             static_cast<int>(scratch.size()));
  EXPECT_EQ(ok_expected, 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(sweeps, sweeps_expected);
  EXPECT_EQ(firstDifference(expected, actual), "") << "stalling 2x2 against a zero norm";

  for (CorpusInput& c : corpus_inputs()) {
    std::vector<double> want = c.ws;
    svdcmp2_reference(want.data(), c.m, c.n);
    std::vector<double> room(static_cast<std::size_t>(lum::log_scratch_least(GetParam().isa, c.n)));
    factor(GetParam(), c.ws.data(), c.m, c.n, room.data(), static_cast<int>(room.size()));
    EXPECT_EQ(firstDifference(want, c.ws), "") << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, OptimisedCore, ::testing::ValuesIn(variants()),
                         [](const ::testing::TestParamInfo<Variant>& p) { return p.param.name; });

}  // namespace
