// Which message each dialog parameter set gets from the three blocks:
// the first failing check, in the blocks' order of checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "block_harness.hpp"

namespace {

using namespace blocktest;

// Given for a first parameter of the wrong kind (empty, sparse, complex, char, logical or cell) or
// with an Inf or NaN element, while int32 and single vectors pass. It comes before the element
// count: lumprod's [Inf 2] gets this message and not the one for three elements. These strings are
// copied into kCases during static initialisation, which runs in order of definition, so they must
// stay above the table.
const std::string kNotReal = "Parameters must be real finite vectors";
// lumprod's count check, made before any value is judged: [1e10 1] gets this message although 1e10
// would also be too large.
const std::string kCount3 = "The parameter must be a 3 elements vector";
// The same check for lumfactor and lumpseudo, whose dimension vector is [m n]; a scalar 5 and [2 3
// 4] both end here.
const std::string kCount2 = "The parameter must be a 2 elements vector";
// The test is on the value and not on wholeness: 0.5 is refused, while lumfactor accepts [1.5 3].
// It comes before the size limits, so lumprod's [1e10 0.5 1] gets this message.
const std::string kBelowOne = "Dimensions must be greater than zero";
// Covers a single dimension, a port width or a workspace length of 2^31 or more. For lumprod,
// [65536 32768 1] gives an input of exactly 2^31 elements, and [46341 1 46341] an output of
// 2147488281, though each dimension alone is small.
const std::string kTooLarge = "Dimensions are too large";
// lumpseudo's tolerance has the wrong type or is not one element. This is settled before its value
// is looked at: [0 0] gets this message and not the one for a tolerance that is not positive.
const std::string kNotNumber = "The parameter must be a real number";
// NaN and minus infinity fail here along with zero and negative values, but plus infinity is
// accepted, so the finiteness asked of the dimensions is not asked of the tolerance. A logical
// counts by its value: false is refused as zero, true passes.
const std::string kTolerance = "Tolerance must be greater than zero";
// Stands for no refusal. In Recheck it has to equal what the message variable holds when
// checkParameters does not throw.
const std::string kAccepted = "";

constexpr double kInf = INFINITY;
constexpr double kNaN = NAN;
// One more than the largest 32-bit signed integer, 2147483647. As a dimension it is refused,
// whereas lumprod still takes 2147483647 and even 2147483647.5.
constexpr double k2p31 = 2147483648.0;

struct MessageCase {
  // Also the suffix of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* block;
  // A function and not a ready list, so that the arrays are built only when a test body asks for
  // them; Sizes and Recheck each get a list of their own for the same row.
  std::function<mx::ArrayList()> params;
  std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// lumpseudo with a valid tolerance, for the dimension-vector cases.
mx::ArrayList withTolerance(mx::ArrayPtr dims) {
  // A tolerance of 1.0 passes its own checks, so a refusal in these cases comes from the
  // dimensions or from the sizes computed from them.
  return params(std::move(dims), scalar(1.0));
}

// Rows with two faults fix the order of checks. For lumpseudo it is kind, count and lower bound of
// the dimensions, then the tolerance, then the sizes: [0.5 3] with tolerance 0 reports the
// dimension, [2^31 1] with tolerance 0 the tolerance. Other rows sit on either side of a limit.
// With one row, the workspace is 1 + n + 2 elements: lumfactor accepts n = 2147483644, which gives
// 2^31 - 1, and refuses one more. lumpseudo adds an element for the tolerance, so its largest n is
// 2147483643.
const MessageCase kCases[] = {
    // lumprod: the dimension vector [m p n].
    {"prod_empty", "lumprod", [] { return params(empty()); }, kNotReal},
    {"prod_sparse", "lumprod", [] { return params(sparseRow({2, 3, 4})); }, kNotReal},
    {"prod_complex", "lumprod", [] { return params(complexRow({2, 3, 4}, 1)); }, kNotReal},
    {"prod_char", "lumprod", [] { return params(text("abc")); }, kNotReal},
    {"prod_logical", "lumprod", [] { return params(logicalRow({true, true, true})); }, kNotReal},
    {"prod_cell", "lumprod", [] { return params(cellRow({2, 3, 4})); }, kNotReal},
    {"prod_inf", "lumprod", [] { return params(row({2, kInf, 3})); }, kNotReal},
    {"prod_nan", "lumprod", [] { return params(row({kNaN, 2, 3})); }, kNotReal},
    {"prod_inf_before_count", "lumprod", [] { return params(row({kInf, 2})); }, kNotReal},
    {"prod_single_nan", "lumprod",
     [] { return params(typed<float>(mxSINGLE_CLASS, {2, kNaN, 4})); }, kNotReal},
    {"prod_two_elements", "lumprod", [] { return params(row({2, 3})); }, kCount3},
    {"prod_four_elements", "lumprod", [] { return params(row({2, 3, 4, 5})); }, kCount3},
    {"prod_one_element", "lumprod", [] { return params(scalar(5)); }, kCount3},
    {"prod_count_before_size", "lumprod", [] { return params(row({1e10, 1})); }, kCount3},
    {"prod_half", "lumprod", [] { return params(row({0.5, 1, 1})); }, kBelowOne},
    {"prod_zero", "lumprod", [] { return params(row({1, 0, 1})); }, kBelowOne},
    {"prod_negative", "lumprod", [] { return params(row({1, 1, -1})); }, kBelowOne},
    {"prod_int32_zero", "lumprod",
     [] { return params(typed<std::int32_t>(mxINT32_CLASS, {0, 1, 1})); }, kBelowOne},
    {"prod_below_one_before_size", "lumprod", [] { return params(row({1e10, 0.5, 1})); },
     kBelowOne},
    {"prod_dimension_2p31", "lumprod", [] { return params(row({k2p31, 1, 1})); }, kTooLarge},
    {"prod_input_width_2p31", "lumprod", [] { return params(row({65536, 32768, 1})); },
     kTooLarge},
    {"prod_output_width", "lumprod", [] { return params(row({46341, 1, 46341})); }, kTooLarge},
    {"prod_nonintegral_width", "lumprod", [] { return params(row({2147483647.5, 1, 1})); },
     kAccepted},
    {"prod_largest_width", "lumprod", [] { return params(row({1, 1, 2147483647})); },
     kAccepted},
    {"prod_row", "lumprod", [] { return params(row({2, 3, 4})); }, kAccepted},
    {"prod_column", "lumprod", [] { return params(column({2, 3, 4})); }, kAccepted},
    {"prod_int32", "lumprod", [] { return params(typed<std::int32_t>(mxINT32_CLASS, {2, 3, 4})); },
     kAccepted},
    {"prod_single", "lumprod", [] { return params(typed<float>(mxSINGLE_CLASS, {2, 3, 4})); },
     kAccepted},
    {"prod_uint8", "lumprod", [] { return params(typed<std::uint8_t>(mxUINT8_CLASS, {2, 3, 4})); },
     kAccepted},
    {"prod_int64", "lumprod", [] { return params(typed<std::int64_t>(mxINT64_CLASS, {2, 3, 4})); },
     kAccepted},

    // lumfactor: the dimension vector [m n].
    {"factor_empty", "lumfactor", [] { return params(empty()); }, kNotReal},
    {"factor_sparse", "lumfactor", [] { return params(sparseRow({2, 3})); }, kNotReal},
    {"factor_complex", "lumfactor", [] { return params(complexRow({2, 3}, 1)); }, kNotReal},
    {"factor_char", "lumfactor", [] { return params(text("ab")); }, kNotReal},
    {"factor_logical", "lumfactor", [] { return params(logicalRow({true, true})); }, kNotReal},
    {"factor_cell", "lumfactor", [] { return params(cellRow({2, 3})); }, kNotReal},
    {"factor_inf", "lumfactor", [] { return params(row({kInf, 2})); }, kNotReal},
    {"factor_nan", "lumfactor", [] { return params(row({kNaN, 2})); }, kNotReal},
    {"factor_inf_before_count", "lumfactor", [] { return params(row({kInf, 2, 3})); }, kNotReal},
    {"factor_three_elements", "lumfactor", [] { return params(row({2, 3, 4})); }, kCount2},
    {"factor_one_element", "lumfactor", [] { return params(scalar(5)); }, kCount2},
    {"factor_half", "lumfactor", [] { return params(row({0.5, 3})); }, kBelowOne},
    {"factor_zero", "lumfactor", [] { return params(row({0, 2})); }, kBelowOne},
    {"factor_negative", "lumfactor", [] { return params(row({-1, 2})); }, kBelowOne},
    {"factor_dimension_2p31", "lumfactor", [] { return params(row({k2p31, 1})); }, kTooLarge},
    {"factor_widths", "lumfactor", [] { return params(row({46341, 46341})); }, kTooLarge},
    // The widths fit; the workspace ((1 + 2^31 - 1) + 2) * 1 does not.
    {"factor_workspace_only", "lumfactor", [] { return params(row({2147483647, 1})); },
     kTooLarge},
    {"factor_workspace_2p31", "lumfactor", [] { return params(row({1, 2147483645})); },
     kTooLarge},
    {"factor_largest_workspace", "lumfactor", [] { return params(row({1, 2147483644})); },
     kAccepted},
    {"factor_row", "lumfactor", [] { return params(row({3, 2})); }, kAccepted},
    {"factor_column", "lumfactor", [] { return params(column({2, 3})); }, kAccepted},
    {"factor_nonintegral", "lumfactor", [] { return params(row({1.5, 3})); }, kAccepted},
    {"factor_int32", "lumfactor", [] { return params(typed<std::int32_t>(mxINT32_CLASS, {3, 2})); },
     kAccepted},
    {"factor_single", "lumfactor", [] { return params(typed<float>(mxSINGLE_CLASS, {3, 2})); },
     kAccepted},

    // lumpseudo: the dimension vector [m n], then the tolerance.
    {"pseudo_empty", "lumpseudo", [] { return withTolerance(empty()); }, kNotReal},
    {"pseudo_sparse", "lumpseudo", [] { return withTolerance(sparseRow({2, 3})); }, kNotReal},
    {"pseudo_complex", "lumpseudo", [] { return withTolerance(complexRow({2, 3}, 1)); },
     kNotReal},
    {"pseudo_char", "lumpseudo", [] { return withTolerance(text("ab")); }, kNotReal},
    {"pseudo_logical", "lumpseudo", [] { return withTolerance(logicalRow({true, true})); },
     kNotReal},
    {"pseudo_cell", "lumpseudo", [] { return withTolerance(cellRow({2, 3})); }, kNotReal},
    {"pseudo_inf", "lumpseudo", [] { return withTolerance(row({2, kInf})); }, kNotReal},
    {"pseudo_nan", "lumpseudo", [] { return withTolerance(row({2, kNaN, 4})); }, kNotReal},
    {"pseudo_inf_before_count", "lumpseudo", [] { return withTolerance(row({kInf, 2, 3})); },
     kNotReal},
    {"pseudo_three_elements", "lumpseudo", [] { return withTolerance(row({2, 3, 4})); },
     kCount2},
    {"pseudo_one_element", "lumpseudo", [] { return withTolerance(scalar(5)); }, kCount2},
    {"pseudo_half", "lumpseudo", [] { return withTolerance(row({0.5, 3})); }, kBelowOne},
    {"pseudo_zero", "lumpseudo", [] { return withTolerance(row({0, 2})); }, kBelowOne},
    {"pseudo_dims_before_tolerance", "lumpseudo",
     [] { return params(row({0.5, 3}), scalar(0)); }, kBelowOne},
    {"pseudo_tolerance_zero", "lumpseudo", [] { return params(row({2, 3}), scalar(0)); },
     kTolerance},
    {"pseudo_tolerance_negative", "lumpseudo", [] { return params(row({2, 3}), scalar(-1)); },
     kTolerance},
    {"pseudo_tolerance_nan", "lumpseudo", [] { return params(row({2, 3}), scalar(kNaN)); },
     kTolerance},
    {"pseudo_tolerance_minus_inf", "lumpseudo",
     [] { return params(row({2, 3}), scalar(-kInf)); }, kTolerance},
    {"pseudo_tolerance_two", "lumpseudo", [] { return params(row({2, 3}), row({1, 2})); },
     kNotNumber},
    {"pseudo_tolerance_empty", "lumpseudo", [] { return params(row({2, 3}), empty()); },
     kNotNumber},
    {"pseudo_tolerance_sparse", "lumpseudo",
     [] { return params(row({2, 3}), sparseRow({1})); }, kNotNumber},
    {"pseudo_tolerance_complex", "lumpseudo",
     [] { return params(row({2, 3}), complexRow({1}, 0)); }, kNotNumber},
    {"pseudo_tolerance_char", "lumpseudo", [] { return params(row({2, 3}), text("a")); },
     kNotNumber},
    {"pseudo_tolerance_cell", "lumpseudo", [] { return params(row({2, 3}), cellRow({1})); },
     kNotNumber},
    {"pseudo_tolerance_count_first", "lumpseudo",
     [] { return params(row({2, 3}), row({0, 0})); }, kNotNumber},
    {"pseudo_tolerance_false", "lumpseudo",
     [] { return params(row({2, 3}), logicalRow({false})); }, kTolerance},
    {"pseudo_tolerance_uint8_zero", "lumpseudo",
     [] { return params(row({2, 3}), typed<std::uint8_t>(mxUINT8_CLASS, {0})); }, kTolerance},
    {"pseudo_tolerance_before_size", "lumpseudo",
     [] { return params(row({k2p31, 1}), scalar(0)); }, kTolerance},
    {"pseudo_dimension_2p31", "lumpseudo", [] { return withTolerance(row({k2p31, 1})); },
     kTooLarge},
    {"pseudo_width", "lumpseudo", [] { return withTolerance(row({46341, 46341})); },
     kTooLarge},
    // The workspace length 2^31 - 1 fits; with the tolerance element it does not.
    {"pseudo_tolerance_element", "lumpseudo",
     [] { return withTolerance(row({1, 2147483644})); }, kTooLarge},
    {"pseudo_largest_workspace", "lumpseudo",
     [] { return withTolerance(row({1, 2147483643})); }, kAccepted},
    {"pseudo_row", "lumpseudo", [] { return withTolerance(row({3, 2})); }, kAccepted},
    {"pseudo_column", "lumpseudo", [] { return withTolerance(column({2, 3})); }, kAccepted},
    {"pseudo_tolerance_inf", "lumpseudo", [] { return params(row({2, 3}), scalar(kInf)); },
     kAccepted},
    {"pseudo_tolerance_true", "lumpseudo",
     [] { return params(row({2, 3}), logicalRow({true})); }, kAccepted},
    {"pseudo_tolerance_int32", "lumpseudo",
     [] { return params(row({2, 3}), typed<std::int32_t>(mxINT32_CLASS, {2})); }, kAccepted},
    {"pseudo_tolerance_single", "lumpseudo",
     [] { return params(row({2, 3}), typed<float>(mxSINGLE_CLASS, {0.5})); }, kAccepted},
    {"pseudo_int32_dims", "lumpseudo",
     [] { return withTolerance(typed<std::int32_t>(mxINT32_CLASS, {3, 2})); }, kAccepted},
};

// The fixture holds no state; it carries the table row to the two tests below, so each row runs
// once through each of them.
class Message : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Message, Sizes) {
  const MessageCase& c = GetParam();
  // The whole text is compared, so a reworded message in a block needs the same change in the
  // constants above.
  EXPECT_EQ(sizesMessage(c.block, c.params()), c.message);
}

// The engine's own check during a run gives the same verdict, and a refused
// set leaves the running block as it was.
TEST_P(Message, Recheck) {
  const MessageCase& c = GetParam();
  // Held as a string so that the comparisons below look at the characters; with const char* they
  // would compare addresses.
  const std::string block = c.block;
  // A valid set to start the block with, matched to its parameter count and vector length. Its
  // first two dimensions are 2 for every block, which is what the last two expectations rely on.
  mx::ArrayList good = block == "lumprod"   ? params(row({2, 2, 2}))
                       : block == "lumpseudo" ? params(row({2, 2}), scalar(1))
                                              : params(row({2, 2}));
  BlockRun run(block, std::move(good));
  run->initialize();
  std::string message;
  try {
    run->checkParameters(c.params());
  } catch (const sfengine::Error& e) {
    // Only a refusal by the block itself may supply the message. Any other kind of engine error
    // ends the test here, before its text can be compared with the expected one.
    ASSERT_EQ(e.kind(), sfengine::ErrorKind::BlockStatus) << e.what();
    message = e.what();
  }
  EXPECT_EQ(message, c.message);
  // Holds for accepted sets too: factor_row offers [3 2], yet the first entry must still be 2, so
  // the check judges a set without taking it over.
  EXPECT_EQ(run->iwork()[0], 2);
  EXPECT_EQ(run->iwork()[1], 2);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Message, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A parameter count other than the expected one: the block sets no message,
// declares only the count it expects, and the engine reports the mismatch.
struct CountCase {
  const char* name;
  const char* block;
  int given;
  // The count the block must declare for itself, whatever number it was given.
  int expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ParameterCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ParameterCount, LeftToTheHost) {
  const CountCase& c = GetParam();
  mx::ArrayList p;
  // The content is the same for every block, although three elements are wrong for lumfactor and
  // lumpseudo. A block that judged the vector before the count would raise its own message, and
  // the error kind below would differ.
  for (int i = 0; i < c.given; ++i) p.push_back(row({2, 2, 2}));
  BlockRun run(c.block, std::move(p));
  try {
    run->initializeSizes();
    // FAIL returns from the test, so the expectations after the try block run only once the engine
    // has thrown.
    FAIL() << "a count mismatch was accepted";
  } catch (const sfengine::Error& e) {
    EXPECT_EQ(e.kind(), sfengine::ErrorKind::ParameterCount) << e.what();
  }
  // The sizes stay readable after the error, and both counts must already be recorded in them.
  EXPECT_EQ(run->sizes().expectedParams, c.expected);
  EXPECT_EQ(run->sizes().givenParams, c.given);
  // Port widths and work vectors follow from the dimensions, so with a wrong count none may have
  // been declared.
  EXPECT_TRUE(run->sizes().inputs.empty());
  EXPECT_TRUE(run->sizes().outputs.empty());
  EXPECT_EQ(run->sizes().numIWork, 0);
}

// One parameter too few and one too many for each block: 0 and 2 where one is expected, 1 and 3
// for lumpseudo, which expects two.
INSTANTIATE_TEST_SUITE_P(Blocks, ParameterCount,
                         ::testing::Values(CountCase{"prod_none", "lumprod", 0, 1},
                                           CountCase{"prod_two", "lumprod", 2, 1},
                                           CountCase{"factor_none", "lumfactor", 0, 1},
                                           CountCase{"factor_two", "lumfactor", 2, 1},
                                           CountCase{"pseudo_one", "lumpseudo", 1, 2},
                                           CountCase{"pseudo_three", "lumpseudo", 3, 2}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
