// What every subcommand shares: the exit codes, the error that means bad
// usage, how user text is quoted in messages, and the parsers of counts
// and of the steps of a run with constant inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfhost {

// Exit codes: 0 success; 1 the block could not be run to the end, or an
// output could not be written; 2 bad usage or bad input.
inline constexpr int kOk = 0;
inline constexpr int kBlockError = 1;
inline constexpr int kBadInput = 2;

// Bad usage or bad input: reported, exit code 2.
struct InputError {
  std::string message;
};

// User text quoted in a message: escaped, and cut when long.
std::string quotedText(std::string_view s);

// A path quoted in a message: escaped, but whole.
std::string quotedPath(std::string_view s);

// Counts and port numbers are plain decimal digits, "0" to `max`: no sign,
// no blanks, no "0x". nullopt for anything else.
std::optional<std::uint64_t> parseCount(std::string_view text, std::uint64_t max);

// The largest --steps: up to 2^53 every step number k is exact as a
// double, so that with H = 1 the times are distinct integers.
inline constexpr std::uint64_t kMaxSteps = std::uint64_t{1} << 53;

// The number of steps and the step size of a run with constant inputs.
struct Steps {
  std::uint64_t count = 1;
  double size = 1.0;
};

// --steps and --step-size as typed, checked before anything runs: every
// time k*H written must be finite. Throws InputError.
Steps checkedSteps(std::string_view steps, std::string_view stepSize);

}  // namespace sfhost
