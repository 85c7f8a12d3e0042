// Literals: the grammar and the budget (see literal_parser.hpp for the
// files of the other parts), and what the rest of sfhost calls.
#include "literal.hpp"

#include <memory>
#include <string>
#include <vector>

#include "literal_parser.hpp"
#include "shown_text.hpp"

namespace sfhost {

// The base class message includes the column, while the bare problem and the column are kept apart
// so that showLiteralError() can lay them out itself.
LiteralError::LiteralError(const std::string& problem, std::size_t column)
    : std::runtime_error(problem + " (column " + std::to_string(column) + ")"),
      problem_(problem),
      column_(column) {}

// Gives three lines: the problem with its column, the stretch of text, and a caret below it. The
// caret is indented by its offset within the stretch, not within the whole text.
std::string showLiteralError(std::string_view text, const LiteralError& error) {
  // A long literal is shown as a stretch around the problem, so that the
  // message stays a few lines however much was typed.
  constexpr std::size_t kShownWidth = 60;
  // Columns count from 1 and offsets from 0; column 0 is taken as the start, since subtracting
  // would wrap around.
  const std::size_t at = error.column() > 0 ? error.column() - 1 : 0;
  const TextWindow w = windowAround(text, at, kShownWidth);
  return error.problem() + " (column " + std::to_string(error.column()) + ")\n  " + w.text +
         "\n  " + std::string(w.caret, ' ') + "^";
}

namespace literal {

Value Parser::parseAll() {
  skipSpace(true);
  if (atEnd()) fail("empty literal: write [] for an empty matrix", pos_);
  Value v = parseExpr(false);
  skipSpace(true);
  if (!atEnd()) unexpected();
  return v;
}

// Every element the literal makes, converts or copies counts against
// the budget, with the indices that walk it (see footprint), so that
// evaluating it is bounded by the budget however the text combines its
// parts. Numbers, names and strings are not counted: they are bounded by
// the length of the text.
void Parser::charge(std::size_t n, std::size_t at) {
  if (n > kMaxLiteralElements - budget_.spent) {
    const std::string all = std::to_string(kMaxLiteralElements) + " elements in all";
    if (n > kMaxLiteralElements - (budget_.spent - before_))
      fail("the literal needs more than " + all + ", its budget", at);
    fail("with the literals before it (" + std::to_string(before_) +
             " elements), the literals of the command need more than " + all + ", their budget",
         at);
  }
  budget_.spent += n;
}

void Parser::fail(const std::string& problem, std::size_t at) const {
  throw LiteralError(problem, at + 1);
}

// Refuses an array whose footprint passes the limit, before it is made,
// and charges it to the budget.
void Parser::claim(std::size_t rows, std::size_t cols, bool sparse, std::size_t at) {
  const std::size_t n = footprint(rows, cols, sparse);
  if (n <= kMaxLiteralElements) return charge(n, at);
  const std::string limit = "at most " + std::to_string(kMaxLiteralElements);
  const std::string dims = std::to_string(rows) + "x" + std::to_string(cols);
  if (!sparse && rows > 0 && cols > 0)
    fail("array too large (" + dims + " elements; " + limit + ")", at);
  fail("array too large (" + dims + (sparse ? " sparse" : "") + ": " +
           (n == SIZE_MAX ? std::string("more than 2^64") : std::to_string(n)) +
           " elements and indices; " + limit + ")",
       at);
}

// expr := unary (('+' | '-') unary)*
// In a row of brackets, "a -b" starts a new element: a sign after a blank
// and directly before its operand is unary.
Value Parser::parseExpr(bool inRow) {
  Value lhs = parseUnary(inRow);
  for (;;) {
    const std::size_t save = pos_;
    const bool blank = skipSpace(!inRow);
    const char op = peek();
    if (op != '+' && op != '-') {
      pos_ = save;
      return lhs;
    }
    if (inRow && blank && !isBlank(peek(1)) && peek(1) != '\0') {
      pos_ = save;
      return lhs;
    }
    const std::size_t opAt = pos_;
    ++pos_;
    skipSpace(!inRow);
    Value rhs = parseUnary(inRow);
    lhs = arithmetic(std::move(lhs), std::move(rhs), op == '-', opAt);
  }
}

Value Parser::parseUnary(bool inRow) {
  if (peek() == '-' || peek() == '+') {
    const bool negate = peek() == '-';
    const std::size_t at = pos_;
    ++pos_;
    skipSpace(!inRow);
    enter(at);
    Value v = parseUnary(inRow);
    --depth_;
    if (negate) {
      requireArithmetic(v, at, "-");
      charge(footprint(v), at);
      mxClassID cls = v.cls == mxLOGICAL_CLASS || v.cls == mxCHAR_CLASS ? mxDOUBLE_CLASS : v.cls;
      for (double& x : v.re) x = -x;
      for (double& x : v.im) x = -x;
      convertClass(v, cls);
    }
    return v;
  }
  return parsePostfix();
}

// A transpose quote follows its operand directly.
Value Parser::parsePostfix() {
  Value v = parsePrimary();
  for (;;) {
    if (peek() == '\'') {
      ++pos_;
      v = transpose(std::move(v), true);
    } else if (peek() == '.' && peek(1) == '\'') {
      pos_ += 2;
      v = transpose(std::move(v), false);
    } else {
      return v;
    }
  }
}

Value Parser::parsePrimary() {
  if (atEnd()) fail("missing value at end of text", pos_);
  const char c = peek();
  if (c == '[') return parseBrackets('[', ']');
  if (c == '{') return parseBrackets('{', '}');
  if (c == '\'' || c == '"') return parseString(c);
  if (c == '(') {
    const std::size_t open = pos_;
    ++pos_;
    enter(open);
    skipSpace(true);
    Value v = parseExpr(false);
    skipSpace(true);
    if (atEnd()) fail("unterminated '('", open);
    if (peek() != ')') unexpected();
    ++pos_;
    --depth_;
    return v;
  }
  if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return parseNumberToken();
  if (isIdentStart(c)) return parseName();
  unexpected();
}

void Parser::enter(std::size_t at) {
  if (++depth_ > 200) fail("nesting too deep", at);
}

// [ ... ] concatenates; { ... } makes a cell of its elements.
Value Parser::parseBrackets(char open, char close) {
  const std::size_t openAt = pos_;
  ++pos_;
  enter(openAt);
  const bool cell = open == '{';
  std::vector<std::vector<Element>> rows(1);
  std::vector<std::size_t> rowStarts{pos_};
  bool wantElement = true;  // after an opening, a comma or a row break
  for (;;) {
    skipSpace(false);
    if (atEnd()) fail(std::string("unterminated '") + open + "'", openAt);
    const char c = peek();
    if (c == close) {
      ++pos_;
      break;
    }
    if (c == ';' || c == '\n') {
      ++pos_;
      rows.emplace_back();
      rowStarts.push_back(pos_);
      wantElement = true;
      continue;
    }
    if (c == ',') {
      if (wantElement) unexpected();
      ++pos_;
      wantElement = true;
      continue;
    }
    if (c == ']' || c == '}' || c == ')') unexpected();
    const std::size_t at = pos_;
    if (rows.back().empty()) rowStarts.back() = at;
    rows.back().push_back({parseExpr(true), at});
    wantElement = false;
    // Elements are separated by blanks or commas; anything else directly
    // after an element is out of place.
    const char next = peek();
    if (!atEnd() && !isBlank(next) && next != ',' && next != ';' && next != '\n' &&
        next != close)
      unexpected();
  }
  --depth_;
  // Rows with no element (as in "[1 2;]") do not count.
  std::vector<std::vector<Element>> kept;
  std::vector<std::size_t> keptStarts;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].empty()) continue;
    kept.push_back(std::move(rows[r]));
    keptStarts.push_back(rowStarts[r]);
  }
  return cell ? makeCell(kept, keptStarts, openAt) : concatenate(kept, keptStarts);
}

}  // namespace literal

struct ParsedLiteral::Held {
  explicit Held(literal::Value v) : value(std::move(v)) {}
  literal::Value value;
};

ParsedLiteral::ParsedLiteral(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ParsedLiteral::ParsedLiteral(ParsedLiteral&&) noexcept = default;
ParsedLiteral& ParsedLiteral::operator=(ParsedLiteral&&) noexcept = default;
ParsedLiteral::~ParsedLiteral() = default;

mx::ArrayPtr ParsedLiteral::toArray() {
  if (!held_) throw LiteralError("the literal was made into an array already", 1);
  std::unique_ptr<Held> held = std::move(held_);
  mx::ArrayPtr a;
  try {
    a.reset(literal::materialize(held->value));
  } catch (const std::bad_alloc&) {
  }
  if (!a) throw LiteralError("out of memory", 1);
  return a;
}

ParsedLiteral parseLiteral(std::string_view text, LiteralBudget& budget) {
  try {
    literal::Parser parser(text, budget);
    return ParsedLiteral(std::make_unique<ParsedLiteral::Held>(parser.parseAll()));
  } catch (const std::bad_alloc&) {
    throw LiteralError("out of memory", 1);
  }
}

mx::ArrayPtr parseLiteral(std::string_view text) {
  LiteralBudget own;
  return parseLiteral(text, own).toArray();
}

}  // namespace sfhost
