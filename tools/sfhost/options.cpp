/*
 * Turns typed counts and step sizes into checked numbers and quotes user text for messages. The
 * parsers refuse with nullopt, which checkedSteps turns into an InputError quoting the text as
 * typed.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>

#include "numbers.hpp"
#include "shown_text.hpp"

namespace sfhost {

std::string quotedText(std::string_view s) { return "'" + excerpt(s, 60) + "'"; }

std::string quotedPath(std::string_view s) { return "'" + escapedText(s) + "'"; }

std::optional<std::uint64_t> parseCount(std::string_view text, std::uint64_t max) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
  // "0x10" stops at the x, so ptr falls short of end. A number beyond 64 bits leaves v at 0 and
  // sets only ec; without that test it would pass as zero.
  if (ec != std::errc() || ptr != end || v > max) return std::nullopt;
  return v;
}

Steps checkedSteps(std::string_view stepsText, std::string_view stepSizeText) {
  Steps s;
  const std::optional<std::uint64_t> count = parseCount(stepsText, kMaxSteps);
  if (!count)
    throw InputError{"--steps takes a whole number from 0 to " + std::to_string(kMaxSteps) +
                     ", in decimal digits; not " + quotedText(stepsText)};
  s.count = *count;
  const std::optional<double> size = parseNumber(stepSizeText);
  // parseNumber accepts Inf and NaN, and rounds 1e-400 to zero, so all three are refused here.
  if (!size || !std::isfinite(*size) || *size <= 0)
    throw InputError{"--step-size must be a positive finite number, not " +
                     quotedText(stepSizeText)};
  s.size = *size;
  // With a count of 0, the unsigned count - 1 would wrap around.
  if (s.count > 0) {
    // The last time is the largest, so testing it covers the others: with size 1e308, 2 steps pass
    // and 3 overflow to infinity.
    const double last = static_cast<double>(s.count - 1) * s.size;
    if (!std::isfinite(last))
      throw InputError{"--steps " + std::to_string(s.count) + " with --step-size " +
                       formatNumber(s.size) + ": the time of the last step, " +
                       std::to_string(s.count - 1) + " * " + formatNumber(s.size) +
                       ", is not a finite number"};
  }
  return s;
}

}  // namespace sfhost
