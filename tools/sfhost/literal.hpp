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

#include <memory>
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

// The budget that the literals of one command line share (its parameters
// and --const values together): every element any of them makes, converts
// or copies counts against kMaxLiteralElements, so that the work of them
// all is bounded by it, however many words a command has.
struct LiteralBudget {
  std::size_t spent = 0;  // elements charged so far
};

// A literal parsed but not yet an array. A command parses every literal it
// was given before making any into an array, so that the budget refuses
// the last before the first is copied.
class ParsedLiteral {
 public:
  ParsedLiteral(ParsedLiteral&&) noexcept;
  ParsedLiteral& operator=(ParsedLiteral&&) noexcept;
  ~ParsedLiteral();
  // The array, made once; what the parser held is freed once it is copied.
  // Throws LiteralError when memory runs out.
  mx::ArrayPtr toArray();

  struct Held;  // what the parser built

 private:
  friend ParsedLiteral parseLiteral(std::string_view text, LiteralBudget& budget);
  explicit ParsedLiteral(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

// Parses one literal, charging `budget`. Throws LiteralError.
ParsedLiteral parseLiteral(std::string_view text, LiteralBudget& budget);
// Parses one literal, with a budget of its own, into a new array.
mx::ArrayPtr parseLiteral(std::string_view text);

// The error's message, then the literal and a caret under the column:
//   unterminated '[' (column 1)
//     [3 2
//     ^
std::string showLiteralError(std::string_view text, const LiteralError& error);

// Limit on the elements of any array a literal builds (zeros(1e9) is
// refused, not attempted), and the budget of the literals of a command
// line (see LiteralBudget): every element they make, converts or copies on
// the way counts, so that '{ones(8192), ones(8192)}', a long chain of sums
// or two 'zeros(8192)' are refused as soon as they pass the budget.
inline constexpr std::size_t kMaxLiteralElements = std::size_t{1} << 26;

}  // namespace sfhost
