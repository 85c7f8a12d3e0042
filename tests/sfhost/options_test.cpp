// The parsers of option values: counts (--steps, --nlhs, --const ports)
// and the steps of a run with constant inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "options.hpp"

namespace {

using sfhost::checkedSteps;
using sfhost::InputError;
using sfhost::kMaxSteps;
using sfhost::parseCount;

// The limit is inclusive: 64 passes at 64 and 65 gives nullopt. Leading zeros are allowed, but
// '1e3' is refused although 1000 lies below its limit of 5000. kMaxSteps is 2^53, up to which a
// double holds each whole number exactly.
TEST(Options, CountsAreDecimalDigitsUpToTheirLargest) {
  const struct {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"0", 64, 0},
      {"64", 64, 64},
      {"007", 64, 7},
      {"65", 64, std::nullopt},
      {"9007199254740992", kMaxSteps, kMaxSteps},
      {"9007199254740993", kMaxSteps, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},  // past a 64-bit counter
      {"", 64, std::nullopt},
      {"-1", 64, std::nullopt},
      {"+3", 64, std::nullopt},
      {" 3", 64, std::nullopt},
      {"3 ", 64, std::nullopt},
      {"0x10", 64, std::nullopt},
      {"2.5", 64, std::nullopt},
      {"1e3", 5000, std::nullopt},
      {"x", 64, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCount(c.text, c.max), c.count) << c.text;
}

// The time of the last step, (count - 1) * size, must be finite. Two steps of 1e308 end at 1 *
// 1e308 and run; three would end at 2e308, past the largest double of about 1.8e308. Zero steps
// have no last step and are accepted.
TEST(Options, StepsThatRun) {
  const struct {
    const char* steps;
    const char* size;
    std::uint64_t count;
    double h;
  } cases[] = {
      {"0", "1", 0, 1.0},
      {"003", "1", 3, 1.0},
      {"2", "1e308", 2, 1e308},          // the last time, 1e308, is finite
      {"2", "0x1p-2", 2, 0.25},
      {"1", "1.7976931348623157e308", 1, 1.7976931348623157e308},
      {"9007199254740992", "1", kMaxSteps, 1.0},
      {"5", "5e-324", 5, 5e-324},
  };
  for (const auto& c : cases) {
    const sfhost::Steps s = checkedSteps(c.steps, c.size);
    EXPECT_EQ(s.count, c.count) << c.steps << " " << c.size;
    EXPECT_EQ(s.size, c.h) << c.steps << " " << c.size;
  }
}

TEST(Options, StepsThatAreRefused) {
  // Each row adds the option's text as it was given, in quotes, so the whole message is compared.
  const std::string steps = "--steps takes a whole number from 0 to 9007199254740992, in decimal "
                            "digits; not ";
  // Zero of either sign is not positive, and 1e999 reads as infinity, so both get the same message
  // as text that is no number.
  const std::string size = "--step-size must be a positive finite number, not ";
  const struct {
    const char* steps;
    const char* size;
    std::string message;
  } cases[] = {
      {"-1", "1", steps + "'-1'"},
      {"+3", "1", steps + "'+3'"},
      {"2.5", "1", steps + "'2.5'"},
      {"0x10", "1", steps + "'0x10'"},
      {"x", "1", steps + "'x'"},
      {"", "1", steps + "''"},
      {"9007199254740993", "1", steps + "'9007199254740993'"},
      {"18446744073709551617", "1", steps + "'18446744073709551617'"},
      {"1", "0", size + "'0'"},
      {"1", "-0", size + "'-0'"},
      {"1", "-1", size + "'-1'"},
      {"1", "Inf", size + "'Inf'"},
      {"1", "1e999", size + "'1e999'"},
      {"1", "NaN", size + "'NaN'"},
      {"1", "1s", size + "'1s'"},
      {"1", "", size + "''"},
      {"3", "1e308",
       "--steps 3 with --step-size 1e+308: the time of the last step, 2 * 1e+308, is not a finite "
       "number"},
      // The count is checked first.
      {"-1", "0", steps + "'-1'"},
  };
  for (const auto& c : cases) {
    try {
      checkedSteps(c.steps, c.size);
      // checkedSteps refuses by throwing, so coming back at all is the failure. ADD_FAILURE does
      // not leave the test, and the remaining rows still run.
      ADD_FAILURE() << c.steps << " " << c.size << " accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.message, c.message) << c.steps << " " << c.size;
    }
  }
}

}  // namespace
