// The blocks' shared parameter helpers, on arrays of every class.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "block_harness.hpp"
#include "../../blocks/common/lum_params.h"

namespace {

using namespace blocktest;

// One parameter array and what its elements must read as. The test takes values.size() as the
// first index past the end, so the list needs one entry for each element of the array.
struct ReadCase {
  const char* name;
  // A function rather than an array, so that nothing is allocated until the test that needs it
  // runs.
  std::function<mx::ArrayPtr()> make;
  std::vector<double> values;  // element i read as a double
};

// GoogleTest calls this to show a case by name in its messages.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The integer rows hold limits of their class, so a wrong width or sign shows: 255 taken as int8
// would read as -1.
const ReadCase kReadCases[] = {
    {"double", [] { return row({-0.0, 2.5, 1e300}); }, {-0.0, 2.5, 1e300}},
    {"single", [] { return typed<float>(mxSINGLE_CLASS, {0.1, -3}); },
     {static_cast<double>(0.1f), -3}},
    {"int8", [] { return typed<std::int8_t>(mxINT8_CLASS, {-128, 127}); }, {-128, 127}},
    {"uint8", [] { return typed<std::uint8_t>(mxUINT8_CLASS, {0, 255}); }, {0, 255}},
    {"int16", [] { return typed<std::int16_t>(mxINT16_CLASS, {-32768, 32767}); },
     {-32768, 32767}},
    {"uint16", [] { return typed<std::uint16_t>(mxUINT16_CLASS, {65535}); }, {65535}},
    {"int32", [] { return typed<std::int32_t>(mxINT32_CLASS, {-2147483648.0, 3}); },
     {-2147483648.0, 3}},
    {"uint32", [] { return typed<std::uint32_t>(mxUINT32_CLASS, {4294967295.0}); },
     {4294967295.0}},
    // 2^53 + 1 rounds to nearest: 2^53.
    {"int64",
     [] {
       // The elements are set as integers through the data pointer, because 2^53 + 1 has no double
       // and would be rounded before the conversion under test.
       auto a = typed<std::int64_t>(mxINT64_CLASS, {0, 0});
       auto* data = static_cast<std::int64_t*>(mxGetData(a.get()));
       data[0] = std::numeric_limits<std::int64_t>::min();
       data[1] = (std::int64_t{1} << 53) + 1;
       return a;
     },
     {-0x1p63, 0x1p53}},
    {"uint64",
     [] {
       // The largest value, 2^64 - 1, lies between doubles and rounds up to 2^64.
       auto a = typed<std::uint64_t>(mxUINT64_CLASS, {0});
       *static_cast<std::uint64_t*>(mxGetData(a.get())) =
           std::numeric_limits<std::uint64_t>::max();
       return a;
     },
     {0x1p64}},
    {"logical", [] { return logicalRow({true, false}); }, {1, 0}},
    // Classes without numbers, and sparse data, read as NaN.
    {"char", [] { return text("ab"); }, {kNaN, kNaN}},
    {"cell", [] { return cellRow({1}); }, {kNaN}},
    {"sparse", [] { return sparseRow({4, 5}); }, {kNaN, kNaN}},
};

class ParameterValue : public ::testing::TestWithParam<ReadCase> {};

// Each element as its value converted to double; past the last element,
// NaN rather than a read beyond the data.
TEST_P(ParameterValue, ConvertedToDouble) {
  const ReadCase& c = GetParam();
  const mx::ArrayPtr a = c.make();
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    const double v = lum_param_value(a.get(), i);
    // NaN equals nothing, itself included, so it needs its own test.
    if (std::isnan(c.values[i])) {
      EXPECT_TRUE(std::isnan(v)) << i;
    } else {
      // Comparing bits tells -0.0 from 0.0, which == would not.
      EXPECT_EQ(bits(v), bits(c.values[i])) << i << ": " << v;
    }
  }
  EXPECT_TRUE(std::isnan(lum_param_value(a.get(), c.values.size())));
  // The largest index: a bounds check that adds 1 to it would wrap to 0 and let it through.
  EXPECT_TRUE(std::isnan(lum_param_value(a.get(), static_cast<std::size_t>(-1))));
}

// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllClasses, ParameterValue, ::testing::ValuesIn(kReadCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ParameterValue, NullArray) { EXPECT_TRUE(std::isnan(lum_param_value(nullptr, 0))); }

// Conversion to int_T: toward zero inside the range, 0 (not undefined
// behaviour) outside it.
TEST(ParameterHelpers, TruncationToInt) {
  // The range starts at 0, so -1.0 gives 0. Its upper end is x < 2^31, not x <= 2147483647:
  // 2147483647.75 still truncates to 2147483647.
  const struct {
    double x;
    int_T expected;
  } cases[] = {{1.0, 1},          {2.9, 2},          {2147483647.0, 2147483647},
               {2147483647.75, 2147483647},          {2147483648.0, 0},
               {1e300, 0},        {-0.5, 0},         {-1.0, 0},
               {kNaN, 0},         {INFINITY, 0},     {-0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(lum_trunc(c.x), c.expected) << c.x;
}

// Every quantity must stay below 2^31; NaN never fits.
TEST(ParameterHelpers, FitsTheIntegerRange) {
  const double fits[] = {0.0, 1.0, 2147483647.0, 2147483647.999};
  EXPECT_EQ(lum_check_fit(fits, 4), nullptr);
  for (double bad : {2147483648.0, 1e300, double(INFINITY), kNaN}) {
    // The bad quantity sits between good ones, so looking at only the first or last would miss it.
    // NaN also fails q >= 2^31, so a check written that way would accept it.
    const double quantities[] = {1.0, bad, 1.0};
    EXPECT_STREQ(lum_check_fit(quantities, 3), "Dimensions are too large") << bad;
  }
}

}  // namespace
