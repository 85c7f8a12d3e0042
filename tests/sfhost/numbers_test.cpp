/*
 * Checks that numbers survive the trip between text and double bit for bit. Tables pin which
 * tokens parseNumber reads, and as what, which it refuses with an empty optional, and the text
 * formatNumber gives. Random doubles then go through both functions in turn.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "numbers.hpp"

namespace {

using sfhost::formatNumber;
using sfhost::parseNumber;

TEST(Numbers, TokensThatAreNumbers) {
  // Out-of-range tokens still count as numbers: 1e999 must give infinity and 1e-999 zero.
  struct {
    const char* token;
    double value;
  } cases[] = {
      {"0", 0.0},          {"-0", -0.0},         {"+2", 2.0},
      {"1.5e-3", 1.5e-3},  {".5", 0.5},          {"5.", 5.0},
      {"0x1.8p1", 3.0},    {"-0x1p-1074", -4.9406564584124654e-324},
      {"0X10", 16.0},      {"Inf", INFINITY},    {"-Inf", -INFINITY},
      {"inf", INFINITY},   {"1e999", INFINITY},  {"-1e999", -INFINITY},
      {"1e-999", 0.0},     {"2.2250738585072011e-308", 2.2250738585072011e-308},
  };
  for (const auto& c : cases) {
    const std::optional<double> v = parseNumber(c.token);
    ASSERT_TRUE(v.has_value()) << c.token;
    // Compares bits because == holds -0.0 equal to 0.0 and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(*v), std::bit_cast<uint64_t>(c.value)) << c.token;
  }
  EXPECT_TRUE(std::isnan(parseNumber("NaN").value()));
  EXPECT_TRUE(std::isnan(parseNumber("nan").value()));
}

TEST(Numbers, TokensThatAreNot) {
  // A sign may stand before 0x but not after it: -0x1p-1074 is read above, 0x-1 is refused.
  for (const char* t : {"", "-", "+", "1 ", " 1", "1,5", "1e", "0x", "0xg", "--1", "+-1",
                        "abc", "infinity", "INF1", "1.2.3", "0x1p", "e5", "0xInf", "-0xNaN", "0xinf",
                        "0x-1", "0x+1"}) {
    EXPECT_FALSE(parseNumber(t).has_value()) << "'" << t << "'";
  }
}

TEST(Numbers, FormattingIsShortestAndReadsBack) {
  struct {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"},     {-0.0, "-0"},       {1e21, "1e+21"},     {3.0, "3"},
               {1.0 / 3.0, "0.3333333333333333"},    {5e-324, "5e-324"},
               {INFINITY, "Inf"}, {-INFINITY, "-Inf"}, {NAN, "NaN"},
               {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value), c.text);

  // The fixed seed draws the same doubles on each run, so a failure repeats.
  std::mt19937_64 bits(12345);
  for (int k = 0; k < 20000; ++k) {
    const double v = std::bit_cast<double>(bits());
    // The text NaN carries no payload bits, so the bit comparison below could fail.
    if (std::isnan(v)) continue;
    const std::optional<double> back = parseNumber(formatNumber(v));
    ASSERT_TRUE(back.has_value()) << formatNumber(v);
    EXPECT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(v)) << formatNumber(v);
  }
}

}  // namespace
