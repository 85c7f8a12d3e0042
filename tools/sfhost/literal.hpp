// Dialog parameters written as the interpreter writes literals:
//
//   5   -0   1e-3   0x1.8p1   Inf   -Inf   NaN   pi   eps   2i   1+2i
//   [3 2]   [3, 2]   [3; 2]   [1 2; 3 4]   []   [1 2]'
//   'text'   'it''s'   true   false
//   int8(...) ... uint64(...)   single(...)   double(...)   logical(...)
//   char(...)   sparse(A)   sparse(m, n)   sparse(i, j, v[, m, n])
//   complex(re, im)   complex(x)   zeros(m[, n])   ones(m[, n])   eye(m[, n])
//   {a, b; c, d}   (cells nest)
//
// Inside brackets and braces, blanks and commas separate elements and
// semicolons or line breaks separate rows; `[1 -2]` has two elements,
// `[1 - 2]` and `[1-2]` one. Binary + and - work element by element (with
// a scalar on either side); everything else is a literal or a function.
//
// Conversions follow the interpreter: to an integer class a value is
// rounded to the nearest integer (halves away from zero), saturated to the
// class's range, and NaN becomes 0; to single it is rounded to the nearest
// float; to logical any non-zero is true and NaN is refused. In a
// concatenation the result is char if any part is char, else the first
// integer class present, else single if any part is single, else logical
// if every part is logical, else double.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "mx_ptr.hpp"

namespace sfhost {

// A literal that does not parse. what() is the problem followed by
// " (column N)", N counted from 1 in the literal's text.
class LiteralError : public std::runtime_error {
 public:
  LiteralError(const std::string& problem, std::size_t column);
  const std::string& problem() const noexcept { return problem_; }
  std::size_t column() const noexcept { return column_; }

 private:
  std::string problem_;
  std::size_t column_;
};

// Parses one literal into a new array. Throws LiteralError.
mx::ArrayPtr parseLiteral(std::string_view text);

// The error's message, then the literal and a caret under the column:
//   unterminated '[' (column 1)
//     [3 2
//     ^
std::string showLiteralError(std::string_view text, const LiteralError& error);

// Limit on the elements of any array a literal builds (zeros(1e9) is
// refused, not attempted), and the budget of the whole literal: every
// element it makes, converts or copies on the way counts, so that
// '{ones(8192), ones(8192)}' or a long chain of sums is refused as soon as
// it passes the budget, and the work of one literal is bounded by it.
inline constexpr std::size_t kMaxLiteralElements = std::size_t{1} << 26;

}  // namespace sfhost
