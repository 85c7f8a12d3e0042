// Reading and writing doubles as text, shared by the literal parser and
// the signal files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfhost {

// The value of a whole token: an optional sign, then a decimal number
// (`1`, `-0`, `1.5e-3`, `.5`), a hexadecimal float (`0x1.8p1`), `Inf` or
// `NaN` (also in lower case). A magnitude too large for a double gives
// infinity, one too small gives zero or a subnormal, as strtod rounds.
// Anything else, including leading or trailing blanks, gives nullopt.
std::optional<double> parseNumber(std::string_view token);

// An unsigned decimal or hexadecimal (after "0x") mantissa-and-exponent,
// as scanned by a caller that has already found the token's extent.
std::optional<double> parseUnsignedDecimal(std::string_view digits);
std::optional<double> parseUnsignedHex(std::string_view digitsAfter0x);

// The shortest decimal text that reads back to the same double; `Inf`,
// `-Inf` and `NaN` for the non-finite values.
std::string formatNumber(double value);

}  // namespace sfhost
