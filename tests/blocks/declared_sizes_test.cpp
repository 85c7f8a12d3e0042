// What each block declares for a dimension vector, and what its start
// leaves in the work vectors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "block_harness.hpp"

namespace {

using namespace blocktest;

// One row of the table: how to build the parameters, and everything the block should report for
// them. The port widths and work lengths are written out as numbers rather than computed, so the
// test does not repeat the arithmetic it checks.
struct SizesCase {
  const char* name;
  const char* block;
  // A factory rather than a finished list, because a BlockRun consumes its parameters while the
  // table entry is const and has to stay reusable.
  std::function<mx::ArrayList()> params;
  std::vector<int> inputs;
  std::vector<int> outputs;
  int rwork;
  std::vector<int> iwork;  // the values after start; its size is the length
  int toleranceIndex;      // lumpseudo: where start puts the tolerance; else -1
};

void PrintTo(const SizesCase& c, std::ostream* os) { *os << c.name; }

// Uses 0.75 as the tolerance so that it stands out from the zeros around it in RWork; the test
// below expects that same number.
mx::ArrayList pseudo(mx::ArrayPtr dims) { return params(std::move(dims), scalar(0.75)); }

// Non-integral dimensions show where truncation happens. Widths and lengths are products of the
// dimensions as given, cut to an integer at the end, while IWork holds each dimension truncated by
// itself. For lumfactor with 2.5 x 4, k is 2.5: the widths are 6.25, 6.25 and 10, cut to 6, 6 and
// 10, and RWork is 2.5 * 8.5 = 21.25, cut to 21. IWork is 2 and 4. The lumpseudo lengths are one
// larger, for the tolerance.
const SizesCase kCases[] = {
    {"prod_3x2x4", "lumprod", [] { return params(row({3, 2, 4})); }, {6, 8}, {12}, 0,
     {3, 2, 4}, -1},
    {"prod_1x1x1", "lumprod", [] { return params(row({1, 1, 1})); }, {1, 1}, {1}, 0,
     {1, 1, 1}, -1},
    {"prod_nonintegral", "lumprod", [] { return params(row({2.5, 2, 2})); }, {5, 4}, {5}, 0,
     {2, 2, 2}, -1},
    {"prod_column", "lumprod", [] { return params(column({2, 3, 4})); }, {6, 12}, {8}, 0,
     {2, 3, 4}, -1},
    {"prod_int32", "lumprod",
     [] { return params(typed<std::int32_t>(mxINT32_CLASS, {3, 2, 4})); }, {6, 8}, {12}, 0,
     {3, 2, 4}, -1},
    {"prod_single", "lumprod",
     [] { return params(typed<float>(mxSINGLE_CLASS, {2.5, 2, 2})); }, {5, 4}, {5}, 0,
     {2, 2, 2}, -1},
    {"prod_uint64", "lumprod",
     [] { return params(typed<std::uint64_t>(mxUINT64_CLASS, {1, 4, 2})); }, {4, 8}, {2}, 0,
     {1, 4, 2}, -1},

    {"factor_3x2", "lumfactor", [] { return params(row({3, 2})); }, {6}, {6, 4, 4}, 14,
     {3, 2}, -1},
    {"factor_2x3", "lumfactor", [] { return params(row({2, 3})); }, {6}, {4, 4, 6}, 14,
     {2, 3}, -1},
    {"factor_3x3", "lumfactor", [] { return params(row({3, 3})); }, {9}, {9, 9, 9}, 24,
     {3, 3}, -1},
    {"factor_1x1", "lumfactor", [] { return params(row({1, 1})); }, {1}, {1, 1, 1}, 4,
     {1, 1}, -1},
    {"factor_1x4", "lumfactor", [] { return params(row({1, 4})); }, {4}, {1, 1, 4}, 7,
     {1, 4}, -1},
    {"factor_4x1", "lumfactor", [] { return params(row({4, 1})); }, {4}, {4, 1, 1}, 7,
     {4, 1}, -1},
    {"factor_2_5x4", "lumfactor", [] { return params(row({2.5, 4})); }, {10}, {6, 6, 10}, 21,
     {2, 4}, -1},
    {"factor_2_9x2_1", "lumfactor", [] { return params(row({2.9, 2.1})); }, {6}, {6, 4, 4},
     14, {2, 2}, -1},
    {"factor_column", "lumfactor", [] { return params(column({2, 3})); }, {6}, {4, 4, 6}, 14,
     {2, 3}, -1},
    {"factor_int32", "lumfactor", [] { return params(typed<std::int32_t>(mxINT32_CLASS, {3, 2})); },
     {6}, {6, 4, 4}, 14, {3, 2}, -1},
    {"factor_single", "lumfactor",
     [] { return params(typed<float>(mxSINGLE_CLASS, {2.5, 4})); }, {10}, {6, 6, 10}, 21,
     {2, 4}, -1},

    {"pseudo_3x2", "lumpseudo", [] { return pseudo(row({3, 2})); }, {6}, {6}, 15, {3, 2}, 14},
    {"pseudo_2x3", "lumpseudo", [] { return pseudo(row({2, 3})); }, {6}, {6}, 15, {2, 3}, 14},
    {"pseudo_3x3", "lumpseudo", [] { return pseudo(row({3, 3})); }, {9}, {9}, 25, {3, 3}, 24},
    {"pseudo_1x1", "lumpseudo", [] { return pseudo(row({1, 1})); }, {1}, {1}, 5, {1, 1}, 4},
    {"pseudo_1x4", "lumpseudo", [] { return pseudo(row({1, 4})); }, {4}, {4}, 8, {1, 4}, 7},
    {"pseudo_4x1", "lumpseudo", [] { return pseudo(row({4, 1})); }, {4}, {4}, 8, {4, 1}, 7},
    // Non-integral: the tolerance goes where the output call reads it,
    // k*(m+n+2), inside the declared length.
    {"pseudo_2_5x4", "lumpseudo", [] { return pseudo(row({2.5, 4})); }, {10}, {10}, 22,
     {2, 4}, 16},
    {"pseudo_2_9x2_1", "lumpseudo", [] { return pseudo(row({2.9, 2.1})); }, {6}, {6}, 15,
     {2, 2}, 12},
    {"pseudo_column", "lumpseudo", [] { return pseudo(column({2, 3})); }, {6}, {6}, 15,
     {2, 3}, 14},
    {"pseudo_int32", "lumpseudo",
     [] { return pseudo(typed<std::int32_t>(mxINT32_CLASS, {3, 2})); }, {6}, {6}, 15, {3, 2}, 14},
};

class DeclaredSizes : public ::testing::TestWithParam<SizesCase> {};

// Runs the sizes and start stages but no output call, so the work vectors still hold what start
// left in them.
TEST_P(DeclaredSizes, PortsAndWork) {
  const SizesCase& c = GetParam();
  BlockRun run(c.block, c.params());
  run->initialize();
  const sfengine::DeclaredSizes& s = run->sizes();

  std::vector<int> inputs, outputs;
  for (const auto& port : s.inputs) {
    inputs.push_back(port.width);
    EXPECT_TRUE(port.directFeedThrough);
  }
  for (const auto& port : s.outputs) outputs.push_back(port.width);
  // Comparing whole vectors checks the number of ports along with their widths.
  EXPECT_EQ(inputs, c.inputs);
  EXPECT_EQ(outputs, c.outputs);
  EXPECT_EQ(s.numRWork, c.rwork);
  EXPECT_EQ(s.numIWork, static_cast<int>(c.iwork.size()));
  EXPECT_EQ(s.numContStates, 0);
  EXPECT_EQ(s.numDiscStates, 0);
  EXPECT_EQ(s.numSampleTimes, 0);
  EXPECT_EQ(s.numPWork, 0);
  EXPECT_EQ(s.numModes, 0);
  EXPECT_EQ(s.numNonsampledZCs, 0);
  // A sample time of -1 means that the block inherits its rate from the signal driving it.
  EXPECT_EQ(s.sampleTime, -1.0);
  EXPECT_EQ(s.offsetTime, 0.0);

  const auto iwork = run->iwork();
  EXPECT_EQ(std::vector<int>(iwork.begin(), iwork.end()), c.iwork);

  // Start clears all of RWork (the engine fills it with NaN before), except
  // for the tolerance.
  const auto rwork = run->rwork();
  // Fatal on a mismatch, since the loop below indexes up to the expected length.
  ASSERT_EQ(static_cast<int>(rwork.size()), c.rwork);
  for (int i = 0; i < c.rwork; ++i) {
    const double expected = i == c.toleranceIndex ? 0.75 : 0.0;
    // Comparing bit patterns tells -0.0 from 0.0, and an element still holding NaN fails with its
    // index shown.
    EXPECT_EQ(bits(rwork[i]), bits(expected)) << "RWork[" << i << "]";
  }
}

// The suffix of each test is the case's name field, so the names in the table must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, DeclaredSizes, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The tolerance is stored as given: all 64 bits of a double, the value of
// another numeric class.
TEST(PseudoTolerance, StoredAsGiven) {
  struct Case {
    mx::ArrayPtr tolerance;
    double stored;
  };
  // Filled by push_back because each case owns its array and is moved in; an initializer list
  // would have to copy.
  std::vector<Case> cases;
  // Uses all 52 fraction bits and an exponent far below the range of float, so any detour through
  // single precision would change it.
  cases.push_back({scalar(0x1.23456789abcdep-1000), 0x1.23456789abcdep-1000});
  cases.push_back({scalar(INFINITY), INFINITY});
  cases.push_back({typed<std::int32_t>(mxINT32_CLASS, {7}), 7.0});
  // The expected value is 0.1f widened to double, which differs from the double 0.1.
  cases.push_back({typed<float>(mxSINGLE_CLASS, {0.1}), static_cast<double>(0.1f)});
  cases.push_back({typed<std::uint64_t>(mxUINT64_CLASS, {4096}), 4096.0});
  cases.push_back({logicalRow({true}), 1.0});
  // Not a const reference, because the tolerance array is moved out of the case; stored remains
  // usable for the comparison.
  for (auto& c : cases) {
    BlockRun run("lumpseudo", params(row({2, 3}), std::move(c.tolerance)));
    run->initialize();
    // For 2 x 3 the tolerance sits at k*(m+n+2) = 2 * 7 = 14, the last element of RWork.
    EXPECT_EQ(bits(run->rwork()[14]), bits(c.stored)) << c.stored;
  }
}

// The command-line size request answers with the declared sizes.
TEST(CommandLine, SizeRequest) {
  // The first four arguments are time, state, input and flag, followed by the block parameters. A
  // flag of 0 asks for the sizes, so the empty state and input are enough.
  mx::ArrayPtr t = scalar(0), x = empty(), u = empty(), flag = scalar(0);
  mx::ArrayPtr dims = row({2.5, 4}), tol = scalar(1);
  std::ostringstream messages;
  const auto result = module("lumpseudo")->call(
      4, {t.get(), x.get(), u.get(), flag.get(), dims.get(), tol.get()}, &messages);
  // Fatal because results 0 and 3 are read below.
  ASSERT_EQ(result.size(), 4u);
  const double* sizes = mxGetPr(result[0].get());
  // Both widths are 2.5 * 4 = 10, which is already a whole number.
  EXPECT_EQ(sizes[2], 10.0);  // output width
  EXPECT_EQ(sizes[3], 10.0);  // input width
  EXPECT_EQ(sizes[5], 1.0);   // direct feedthrough
  const double* work = mxGetPr(result[3].get());
  // The length is 2.5 * 8.5 + 1 = 22.25 cut to 22, the same as the table expects for these
  // dimensions.
  EXPECT_EQ(work[0], 22.0);   // RWork
  EXPECT_EQ(work[1], 2.0);    // IWork
}

}  // namespace
