#include "numbers.hpp"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace sfhost {

namespace {

// from_chars reports a value out of the double range without giving it;
// strtod then supplies the correctly rounded infinity, zero or subnormal.
std::optional<double> convert(std::string_view text, std::chars_format format,
                              bool hex) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, format);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const std::string copy = (hex ? "0x" : "") + std::string(text);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

bool isDecimalStart(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

std::optional<double> parseUnsignedDecimal(std::string_view digits) {
  // from_chars would also take "inf" and "nan" here; callers mean digits.
  if (digits.empty() || !isDecimalStart(digits.front())) return std::nullopt;
  return convert(digits, std::chars_format::general, false);
}

std::optional<double> parseUnsignedHex(std::string_view digits) {
  // from_chars would also take a sign, "inf" and "nan" here.
  if (digits.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(digits.front());
  if (!std::isxdigit(first) && first != '.') return std::nullopt;
  return convert(digits, std::chars_format::hex, true);
}

std::optional<double> parseNumber(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '-' || token.front() == '+')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  if (token.empty()) return std::nullopt;
  // The first character tells the form, so that a plain number is not
  // first compared with the names.
  std::optional<double> magnitude;
  if (isDecimalStart(token[0])) {
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
      magnitude = parseUnsignedHex(token.substr(2));
    else
      magnitude = parseUnsignedDecimal(token);
  } else if (token == "Inf" || token == "inf") {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (token == "NaN" || token == "nan") {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  }
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 64 characters always hold the shortest form of a double
  return std::string(buf, ptr);
}

}  // namespace sfhost
