#include "literal.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mx_classes.hpp"
#include "numbers.hpp"
#include "shown_text.hpp"

namespace sfhost {

LiteralError::LiteralError(const std::string& problem, std::size_t column)
    : std::runtime_error(problem + " (column " + std::to_string(column) + ")"),
      problem_(problem),
      column_(column) {}

std::string showLiteralError(std::string_view text, const LiteralError& error) {
  // A long literal is shown as a stretch around the problem, so that the
  // message stays a few lines however much was typed.
  constexpr std::size_t kShownWidth = 60;
  const std::size_t at = error.column() > 0 ? error.column() - 1 : 0;
  const TextWindow w = windowAround(text, at, kShownWidth);
  return error.problem() + " (column " + std::to_string(error.column()) + ")\n  " + w.text +
         "\n  " + std::string(w.caret, ' ') + "^";
}

namespace {

enum class Kind { Numeric, Char, Cell };

// A value while it is being built: a 2-d column-major array. Numbers are
// kept as doubles already converted to their class (an int8 holds integral
// doubles in [-128, 127]); sparse arrays are kept dense and compressed
// when the array is made.
struct Value {
  Kind kind = Kind::Numeric;
  mxClassID cls = mxDOUBLE_CLASS;  // numeric classes, logical, char
  bool sparse = false;
  bool complex = false;
  std::size_t rows = 0, cols = 0;
  std::vector<double> re, im;  // im only when complex
  std::vector<Value> cells;    // Kind::Cell

  std::size_t numel() const { return rows * cols; }
  bool isScalar() const { return rows == 1 && cols == 1; }
};

// What an array of this shape costs the budget: its elements and the
// indices that walk it. An empty array still walks its longest dimension
// (a transpose, a concatenation, the rows of a char matrix), and a sparse
// one holds a pointer per column and one more. SIZE_MAX on overflow.
std::size_t footprint(std::size_t rows, std::size_t cols, bool sparse) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(rows, cols, &n)) return SIZE_MAX;
  n = std::max({n, rows, cols});
  if (sparse && (__builtin_add_overflow(n, cols, &n) || __builtin_add_overflow(n, 1, &n)))
    return SIZE_MAX;
  return n;
}
std::size_t footprint(const Value& v) { return footprint(v.rows, v.cols, v.sparse); }

bool isIntegerClass(mxClassID c) { return mx::classInfo(c).integer(); }

// One value converted to class `c`, still held as a double.
double convertTo(double v, mxClassID c) {
  if (isIntegerClass(c)) {
    if (std::isnan(v)) return 0.0;
    // The 64-bit bounds as doubles round to 2^63 and 2^64; storing them
    // saturates to the exact bound when the array is made.
    const mx::ClassInfo& r = mx::classInfo(c);
    const double rounded = std::round(v);
    if (rounded <= r.lo) return r.lo;
    if (rounded >= r.hi) return r.hi;
    return rounded;
  }
  if (c == mxSINGLE_CLASS) return static_cast<double>(static_cast<float>(v));
  if (c == mxCHAR_CLASS) return convertTo(v, mxUINT16_CLASS);
  return v;
}

template <typename T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

const char* className(mxClassID c) { return mx::classInfo(c).name; }

std::string shape(const Value& v) {
  return std::to_string(v.rows) + "x" + std::to_string(v.cols);
}

bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Value numeric(std::size_t rows, std::size_t cols, mxClassID cls = mxDOUBLE_CLASS) {
  Value v;
  v.cls = cls;
  v.rows = rows;
  v.cols = cols;
  v.re.assign(rows * cols, 0.0);
  return v;
}

Value scalar(double re, double im = 0.0, bool complex = false) {
  Value v = numeric(1, 1);
  v.re[0] = re;
  if (complex) {
    v.complex = true;
    v.im.assign(1, im);
  }
  return v;
}

void makeComplex(Value& v) {
  if (!v.complex) {
    v.complex = true;
    v.im.assign(v.numel(), 0.0);
  }
}

// Arithmetic results drop an imaginary part that is zero throughout.
void dropZeroImaginary(Value& v) {
  if (!v.complex) return;
  for (double x : v.im)
    if (x != 0.0 || std::isnan(x)) return;
  v.complex = false;
  v.im.clear();
}

// The elements of `v` converted to class `c` (numeric, logical or char).
void convertClass(Value& v, mxClassID c) {
  for (double& x : v.re) x = convertTo(x, c);
  for (double& x : v.im) x = convertTo(x, c);
  if (c == mxLOGICAL_CLASS)
    for (double& x : v.re) x = x != 0.0 ? 1.0 : 0.0;
  v.cls = c;
}

// Names and numbers quoted in a problem are cut after this many characters.
constexpr std::size_t kShownName = 40;

class Parser {
 public:
  Parser(std::string_view text, LiteralBudget& budget)
      : s_(text), budget_(budget), before_(budget.spent) {}

  Value parseAll() {
    skipSpace(true);
    if (atEnd()) fail("empty literal: write [] for an empty matrix", pos_);
    Value v = parseExpr(false);
    skipSpace(true);
    if (!atEnd()) unexpected();
    return v;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  LiteralBudget& budget_;
  const std::size_t before_;  // what the literals before this one spent

  // Every element the literal makes, converts or copies counts against
  // the budget, with the indices that walk it (see footprint), so that
  // evaluating it is bounded by the budget however the text combines its
  // parts. Numbers, names and strings are not counted: they are bounded by
  // the length of the text.
  void charge(std::size_t n, std::size_t at) {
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

  [[noreturn]] void fail(const std::string& problem, std::size_t at) const {
    throw LiteralError(problem, at + 1);
  }

  [[noreturn]] void unexpected() const {
    if (atEnd()) fail("unexpected end of text", pos_);
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      fail(std::string("unexpected control character 0x") + kHex[c >> 4] + kHex[c & 15], pos_);
    }
    // A character beyond ASCII is named whole; a byte that starts no
    // UTF-8 character is named by its code.
    if (c >= 0x80) {
      const std::size_t n = utf8SequenceAt(s_, pos_);
      if (n == 0) {
        static const char kHex[] = "0123456789ABCDEF";
        fail(std::string("invalid UTF-8 byte 0x") + kHex[c >> 4] + kHex[c & 15], pos_);
      }
      fail("unexpected " + describeCharacter(s_, pos_), pos_);
    }
    fail("unexpected '" + std::string(1, static_cast<char>(c)) + "'", pos_);
  }

  bool atEnd() const { return pos_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
  }

  // Skips blanks (and line breaks when `newlines`); true if any skipped.
  bool skipSpace(bool newlines) {
    const std::size_t start = pos_;
    while (!atEnd() && (isBlank(s_[pos_]) || (newlines && s_[pos_] == '\n'))) ++pos_;
    return pos_ != start;
  }

  // Refuses an array whose footprint passes the limit, before it is made,
  // and charges it to the budget.
  void claim(std::size_t rows, std::size_t cols, bool sparse, std::size_t at) {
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
  Value parseExpr(bool inRow) {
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

  Value parseUnary(bool inRow) {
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
  Value parsePostfix() {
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

  Value parsePrimary() {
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

  void enter(std::size_t at) {
    if (++depth_ > 200) fail("nesting too deep", at);
  }

  Value parseNumberToken() {
    const std::size_t start = pos_;
    std::optional<double> value;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      pos_ += 2;
      const std::size_t digits = pos_;
      while (isHexDigit(peek())) ++pos_;
      if (peek() == '.') {
        ++pos_;
        while (isHexDigit(peek())) ++pos_;
      }
      if (peek() == 'p' || peek() == 'P') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!isDigit(peek())) malformedNumber(start);
        while (isDigit(peek())) ++pos_;
      }
      value = parseUnsignedHex(s_.substr(digits, pos_ - digits));
    } else {
      while (isDigit(peek())) ++pos_;
      if (peek() == '.' && peek(1) != '\'' && peek(1) != '*' && peek(1) != '/' &&
          peek(1) != '^') {
        ++pos_;
        while (isDigit(peek())) ++pos_;
      }
      std::string digits(s_.substr(start, pos_ - start));
      if (peek() == 'e' || peek() == 'E' || peek() == 'd' || peek() == 'D') {
        const std::size_t save = pos_;
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!isDigit(peek())) malformedNumber(start);
        while (isDigit(peek())) ++pos_;
        digits = std::string(s_.substr(start, pos_ - start));
        digits[save - start] = 'e';
      }
      value = parseUnsignedDecimal(digits);
    }
    bool imaginary = false;
    if ((peek() == 'i' || peek() == 'j') && !isIdentChar(peek(1))) {
      ++pos_;
      imaginary = true;
    }
    if (isIdentChar(peek()) || (peek() == '.' && isDigit(peek(1))) || !value)
      malformedNumber(start);
    return imaginary ? scalar(0.0, *value, true) : scalar(*value);
  }

  [[noreturn]] void malformedNumber(std::size_t start) {
    std::size_t end = pos_;
    while (end < s_.size() && (isIdentChar(s_[end]) || s_[end] == '.')) ++end;
    fail("malformed number '" + excerpt(s_.substr(start, end - start), kShownName) + "'", start);
  }

  Value parseString(char quote) {
    const std::size_t open = pos_;
    ++pos_;
    std::string text;
    for (;;) {
      if (atEnd() || peek() == '\n') fail("unterminated string", open);
      // The array library takes C strings, which end at a NUL.
      if (s_[pos_] == '\0') fail("a string cannot hold a NUL byte", pos_);
      const char c = s_[pos_++];
      if (c == quote) {
        if (peek() == quote) {
          text += quote;
          ++pos_;
          continue;
        }
        break;
      }
      text += c;
    }
    mx::ArrayPtr a(mxCreateString(text.c_str()));
    if (!a) fail("out of memory", open);
    Value v;
    v.kind = Kind::Char;
    v.cls = mxCHAR_CLASS;
    v.rows = mxGetM(a.get());
    v.cols = mxGetN(a.get());
    const mxChar* u = mxGetChars(a.get());
    for (std::size_t k = 0; k < v.numel(); ++k) v.re.push_back(u[k]);
    return v;
  }

  Value parseName() {
    const std::size_t start = pos_;
    while (isIdentChar(peek())) ++pos_;
    const std::string name(s_.substr(start, pos_ - start));
    if (peek() == '(') return parseCall(name, start);
    if (name == "Inf" || name == "inf") return scalar(INFINITY);
    if (name == "NaN" || name == "nan") return scalar(NAN);
    if (name == "pi") return scalar(3.141592653589793);
    if (name == "eps") return scalar(DBL_EPSILON);
    if (name == "i" || name == "j") return scalar(0.0, 1.0, true);
    if (name == "true" || name == "false") {
      Value v = scalar(name == "true" ? 1.0 : 0.0);
      v.cls = mxLOGICAL_CLASS;
      return v;
    }
    if (builtin(name) != nullptr) fail("'" + name + "' needs its arguments in parentheses", start);
    fail("unknown name '" + excerpt(name, kShownName) + "'", start);
  }

  struct Arg {
    Value value;
    std::size_t at;
  };

  // A built-in function: its name, the argument counts it takes (bit k
  // set: k arguments) and its handler; a conversion also the class it
  // makes.
  struct Builtin {
    const char* name;
    unsigned arities;
    Value (Parser::*handler)(const Builtin&, std::vector<Arg>&, std::size_t start);
    mxClassID cls = mxUNKNOWN_CLASS;
  };

  static const std::vector<Builtin>& builtins() {
    static const std::vector<Builtin> table = [] {
      std::vector<Builtin> t;
      // A conversion to every class a literal holds.
      for (const mx::ClassInfo& c : mx::kClasses)
        if (c.numeric || c.id == mxLOGICAL_CLASS || c.id == mxCHAR_CLASS)
          t.push_back({c.name, 1u << 1, &Parser::convertCall, c.id});
      t.push_back({"complex", 1u << 1 | 1u << 2, &Parser::complexCall});
      t.push_back({"sparse", 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5, &Parser::sparseCall});
      for (const char* fill : {"zeros", "ones", "eye"})
        t.push_back({fill, 1u << 1 | 1u << 2, &Parser::fillCall});
      return t;
    }();
    return table;
  }

  static const Builtin* builtin(std::string_view name) {
    for (const Builtin& f : builtins())
      if (name == f.name) return &f;
    return nullptr;
  }

  Value parseCall(const std::string& name, std::size_t start) {
    const Builtin* f = builtin(name);
    if (f == nullptr) fail("unknown function '" + excerpt(name, kShownName) + "'", start);
    const std::size_t open = pos_;
    ++pos_;
    enter(open);
    std::vector<Arg> args;
    skipSpace(true);
    if (peek() == ')') {
      ++pos_;
    } else {
      for (;;) {
        skipSpace(true);
        const std::size_t at = pos_;
        if (atEnd()) fail("unterminated '('", open);
        args.push_back({parseExpr(false), at});
        skipSpace(true);
        if (atEnd()) fail("unterminated '('", open);
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() == ')') {
          ++pos_;
          break;
        }
        unexpected();
      }
    }
    --depth_;
    argCount(*f, args.size(), start);
    return (this->*f->handler)(*f, args, start);
  }

  // "int8 takes 1 argument(s), 2 given", "complex takes 1 to 2
  // argument(s), 3 given", "sparse takes 1, 2, 3 or 5 arguments, 4 given".
  void argCount(const Builtin& f, std::size_t given, std::size_t at) const {
    if (given < 32 && (f.arities >> given & 1u) != 0) return;
    std::vector<unsigned> counts;
    for (unsigned k = 0; k < 32; ++k)
      if ((f.arities >> k & 1u) != 0) counts.push_back(k);
    const bool range = counts.back() - counts.front() + 1 == counts.size();
    std::string want = std::to_string(counts.front());
    if (range && counts.size() > 1) want += " to " + std::to_string(counts.back());
    if (!range) {
      for (std::size_t k = 1; k < counts.size(); ++k)
        want += (k + 1 == counts.size() ? " or " : ", ") + std::to_string(counts[k]);
    }
    fail(std::string(f.name) + " takes " + want + (range ? " argument(s), " : " arguments, ") +
             std::to_string(given) + " given",
         at);
  }

  void requireArithmetic(const Value& v, std::size_t at, const std::string& what) const {
    if (v.kind == Kind::Cell) fail(what + " does not apply to a cell", at);
  }

  Value convertCall(const Builtin& f, std::vector<Arg>& args, std::size_t) {
    const std::string name = f.name;
    const mxClassID cls = f.cls;
    Value v = std::move(args[0].value);
    const std::size_t at = args[0].at;
    if (v.kind == Kind::Cell) fail(name + " cannot convert a cell", at);
    if (cls == mxLOGICAL_CLASS) {
      if (v.complex) fail("complex values cannot be converted to logical", at);
      for (double x : v.re)
        if (std::isnan(x)) fail("NaN cannot be converted to logical", at);
    }
    if (cls == mxCHAR_CLASS && v.complex) fail("complex values cannot be converted to char", at);
    if (v.sparse && cls != mxDOUBLE_CLASS && cls != mxLOGICAL_CLASS)
      fail(name + " does not take a sparse array", at);
    v.sparse = v.sparse && cls == mxDOUBLE_CLASS;
    charge(footprint(v), at);
    convertClass(v, cls);
    v.kind = cls == mxCHAR_CLASS ? Kind::Char : Kind::Numeric;
    return v;
  }

  Value complexCall(const Builtin&, std::vector<Arg>& args, std::size_t) {
    for (const Arg& a : args) {
      if (a.value.kind != Kind::Numeric || a.value.cls == mxLOGICAL_CLASS)
        fail("complex takes numeric arguments", a.at);
      if (a.value.complex) fail("complex takes real arguments", a.at);
      if (a.value.sparse) fail("complex does not take a sparse array", a.at);
    }
    Value re = std::move(args[0].value);
    if (args.size() == 1) {
      charge(footprint(re), args[0].at);
      makeComplex(re);
      return re;
    }
    Value im = std::move(args[1].value);
    mxClassID cls = re.cls;
    if (re.cls != im.cls) {
      if (re.cls == mxDOUBLE_CLASS) cls = im.cls;
      else if (im.cls != mxDOUBLE_CLASS)
        fail(std::string("complex takes parts of one class, not ") + className(re.cls) + " and " +
                 className(im.cls),
             args[1].at);
    }
    if (!re.isScalar() && !im.isScalar() && (re.rows != im.rows || re.cols != im.cols))
      fail("complex takes parts of the same size, not " + shape(re) + " and " + shape(im),
           args[1].at);
    const std::size_t rows = re.isScalar() ? im.rows : re.rows;
    const std::size_t cols = re.isScalar() ? im.cols : re.cols;
    charge(footprint(rows, cols, false), args[1].at);
    Value out = numeric(rows, cols, cls);
    makeComplex(out);
    for (std::size_t k = 0; k < out.numel(); ++k) {
      out.re[k] = convertTo(re.re[re.isScalar() ? 0 : k], cls);
      out.im[k] = convertTo(im.re[im.isScalar() ? 0 : k], cls);
    }
    return out;
  }

  // A dimension argument: a real non-negative integral scalar, no larger
  // than the budget (an empty array still walks its dimensions).
  std::size_t dimension(const Arg& a, const std::string& name) const {
    const Value& v = a.value;
    if (v.kind != Kind::Numeric || !v.isScalar() || v.complex || !(v.re[0] >= 0.0) ||
        v.re[0] != std::floor(v.re[0]))
      fail(name + " takes sizes that are non-negative integers", a.at);
    if (v.re[0] > static_cast<double>(kMaxLiteralElements))
      fail(name + " takes sizes of at most " + std::to_string(kMaxLiteralElements) +
               ", the literal's budget",
           a.at);
    return static_cast<std::size_t>(v.re[0]);
  }

  Value fillCall(const Builtin& f, std::vector<Arg>& args, std::size_t start) {
    const std::string name = f.name;
    const std::size_t m = dimension(args[0], name);
    const std::size_t n = args.size() == 2 ? dimension(args[1], name) : m;
    claim(m, n, false, start);
    Value v = numeric(m, n);
    if (name == "ones") {
      for (double& x : v.re) x = 1.0;
    } else if (name == "eye") {
      for (std::size_t k = 0; k < m && k < n; ++k) v.re[k + k * m] = 1.0;
    }
    return v;
  }

  // sparse(A), sparse(m, n), sparse(i, j, v) and sparse(i, j, v, m, n);
  // in the triplet forms values at the same place add up.
  Value sparseCall(const Builtin&, std::vector<Arg>& args, std::size_t start) {
    if (args.size() == 1) {
      Value v = std::move(args[0].value);
      if (v.kind != Kind::Numeric || (v.cls != mxDOUBLE_CLASS && v.cls != mxLOGICAL_CLASS))
        fail("sparse takes a double matrix", args[0].at);
      claim(v.rows, v.cols, true, args[0].at);
      convertClass(v, mxDOUBLE_CLASS);
      v.sparse = true;
      return v;
    }
    if (args.size() == 2) {
      const std::size_t m = dimension(args[0], "sparse");
      const std::size_t n = dimension(args[1], "sparse");
      claim(m, n, true, start);
      Value v = numeric(m, n);
      v.sparse = true;
      return v;
    }
    const Value& iv = args[0].value;
    const Value& jv = args[1].value;
    const Value& vv = args[2].value;
    for (int k = 0; k < 3; ++k) {
      const Value& a = args[static_cast<std::size_t>(k)].value;
      if (a.kind != Kind::Numeric || (k < 2 && a.complex))
        fail("sparse takes numeric index and value vectors", args[static_cast<std::size_t>(k)].at);
    }
    std::size_t count = iv.numel();
    for (const Value* a : {&jv, &vv})
      if (!a->isScalar() && a->numel() != count) {
        if (count == 1) count = a->numel();
        else fail("sparse takes index and value vectors of one length", args[2].at);
      }
    auto at = [](const Value& a, std::size_t k) { return a.re[a.isScalar() ? 0 : k]; };
    std::size_t m = 0, n = 0;
    for (std::size_t k = 0; k < count; ++k) {
      for (const Value* a : {&iv, &jv}) {
        const double x = at(*a, k);
        if (!(x >= 1.0) || x != std::floor(x))
          fail("sparse takes indices that are positive integers", args[a == &iv ? 0 : 1].at);
        if (x > static_cast<double>(kMaxLiteralElements))
          fail("sparse takes indices of at most " + std::to_string(kMaxLiteralElements) +
                   ", the literal's budget",
               args[a == &iv ? 0 : 1].at);
      }
      m = std::max(m, static_cast<std::size_t>(at(iv, k)));
      n = std::max(n, static_cast<std::size_t>(at(jv, k)));
    }
    if (args.size() == 5) {
      const std::size_t mm = dimension(args[3], "sparse");
      const std::size_t nn = dimension(args[4], "sparse");
      if (mm < m || nn < n) fail("sparse index exceeds the given size", args[3].at);
      m = mm, n = nn;
    }
    claim(m, n, true, start);
    charge(count, start);
    Value out = numeric(m, n);
    out.sparse = true;
    if (vv.complex) makeComplex(out);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t idx = static_cast<std::size_t>(at(iv, k)) - 1 +
                              (static_cast<std::size_t>(at(jv, k)) - 1) * m;
      out.re[idx] += at(vv, k);
      if (vv.complex) out.im[idx] += vv.im[vv.isScalar() ? 0 : k];
    }
    return out;
  }

  Value arithmetic(Value a, Value b, bool subtract, std::size_t at) {
    requireArithmetic(a, at, subtract ? "-" : "+");
    requireArithmetic(b, at, subtract ? "-" : "+");
    if (!a.isScalar() && !b.isScalar() && (a.rows != b.rows || a.cols != b.cols))
      fail("sizes " + shape(a) + " and " + shape(b) + " do not agree", at);
    mxClassID cls = mxDOUBLE_CLASS;
    for (const Value* v : {&a, &b}) {
      if (isIntegerClass(v->cls)) {
        if (isIntegerClass(cls) && cls != v->cls)
          fail(std::string("integers of classes ") + className(a.cls) + " and " + className(b.cls) +
                   " do not combine",
               at);
        cls = v->cls;
      } else if (v->cls == mxSINGLE_CLASS && !isIntegerClass(cls)) {
        cls = mxSINGLE_CLASS;
      }
    }
    const std::size_t rows = a.isScalar() ? b.rows : a.rows;
    const std::size_t cols = a.isScalar() ? b.cols : a.cols;
    charge(footprint(rows, cols, a.sparse && b.sparse), at);
    Value out = numeric(rows, cols, cls);
    out.sparse = a.sparse && b.sparse;
    const bool complex = a.complex || b.complex;
    if (complex) makeComplex(out);
    const double sign = subtract ? -1.0 : 1.0;
    for (std::size_t k = 0; k < out.numel(); ++k) {
      const std::size_t ka = a.isScalar() ? 0 : k, kb = b.isScalar() ? 0 : k;
      out.re[k] = convertTo(a.re[ka] + sign * b.re[kb], cls);
      if (complex) {
        const double ia = a.complex ? a.im[ka] : 0.0, ib = b.complex ? b.im[kb] : 0.0;
        out.im[k] = convertTo(ia + sign * ib, cls);
      }
    }
    dropZeroImaginary(out);
    return out;
  }

  Value transpose(Value v, bool conjugate) {
    charge(footprint(v), pos_ - 1);
    Value t;
    t.kind = v.kind;
    t.cls = v.cls;
    t.sparse = v.sparse;
    t.complex = v.complex;
    t.rows = v.cols;
    t.cols = v.rows;
    t.re.resize(v.re.size());
    t.im.resize(v.im.size());
    t.cells.resize(v.cells.size());
    for (std::size_t i = 0; i < v.rows; ++i) {
      for (std::size_t j = 0; j < v.cols; ++j) {
        const std::size_t from = i + j * v.rows, to = j + i * v.cols;
        if (v.kind == Kind::Cell) {
          t.cells[to] = std::move(v.cells[from]);
          continue;
        }
        t.re[to] = v.re[from];
        if (v.complex) t.im[to] = conjugate ? -v.im[from] : v.im[from];
      }
    }
    return t;
  }

  struct Element {
    Value value;
    std::size_t at;
  };

  // [ ... ] concatenates; { ... } makes a cell of its elements.
  Value parseBrackets(char open, char close) {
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

  Value makeCell(std::vector<std::vector<Element>>& rows, const std::vector<std::size_t>& starts,
                 std::size_t openAt) {
    Value v;
    v.kind = Kind::Cell;
    v.cls = mxCELL_CLASS;
    if (rows.empty()) return v;
    v.rows = rows.size();
    v.cols = rows[0].size();
    for (std::size_t r = 1; r < rows.size(); ++r)
      if (rows[r].size() != v.cols)
        fail("row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                 " element(s) but row 1 has " + std::to_string(v.cols),
             starts[r]);
    claim(v.rows, v.cols, false, openAt);
    v.cells.resize(v.numel());
    for (std::size_t r = 0; r < v.rows; ++r)
      for (std::size_t c = 0; c < v.cols; ++c) v.cells[r + c * v.rows] = std::move(rows[r][c].value);
    return v;
  }

  static mxClassID combinedClass(const std::vector<const Value*>& parts) {
    bool allLogical = true, anySingle = false;
    for (const Value* p : parts)
      if (p->cls == mxCHAR_CLASS) return mxCHAR_CLASS;
    for (const Value* p : parts) {
      if (isIntegerClass(p->cls)) return p->cls;
      anySingle = anySingle || p->cls == mxSINGLE_CLASS;
      allLogical = allLogical && p->cls == mxLOGICAL_CLASS;
    }
    if (anySingle) return mxSINGLE_CLASS;
    return allLogical && !parts.empty() ? mxLOGICAL_CLASS : mxDOUBLE_CLASS;
  }

  Value concatenate(std::vector<std::vector<Element>>& rows,
                    const std::vector<std::size_t>& starts) {
    // [x] is x, whatever its shape.
    if (rows.size() == 1 && rows[0].size() == 1) return std::move(rows[0][0].value);
    // Empty parts take no part in a concatenation.
    std::vector<std::vector<Element*>> parts;
    std::vector<std::size_t> partStarts;
    std::vector<const Value*> all;
    bool anyCell = false, anyArray = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<Element*> row;
      for (Element& e : rows[r]) {
        anyCell = anyCell || e.value.kind == Kind::Cell;
        anyArray = anyArray || e.value.kind != Kind::Cell;
        if (e.value.numel() == 0) continue;
        row.push_back(&e);
        all.push_back(&e.value);
      }
      if (!row.empty()) {
        parts.push_back(std::move(row));
        partStarts.push_back(starts[r]);
      }
    }
    if (anyCell && anyArray) {
      for (auto& row : rows)
        for (Element& e : row)
          if (e.value.kind != Kind::Cell) fail("a cell and an array do not concatenate", e.at);
    }
    Value out;
    if (anyCell) {
      out.kind = Kind::Cell;
      out.cls = mxCELL_CLASS;
    } else {
      out.cls = combinedClass(all);
      out.kind = out.cls == mxCHAR_CLASS ? Kind::Char : Kind::Numeric;
    }
    if (parts.empty()) {
      // "[]" and "['' '']" give 0x0 arrays of their class.
      if (out.cls == mxLOGICAL_CLASS && all.empty()) out.cls = mxDOUBLE_CLASS;
      bool anyChar = false;
      for (auto& row : rows)
        for (Element& e : row) anyChar = anyChar || e.value.kind == Kind::Char;
      if (anyChar) {
        out.kind = Kind::Char;
        out.cls = mxCHAR_CLASS;
      }
      return out;
    }
    // Width of every row, height of each row.
    std::vector<std::size_t> heights, widths;
    for (std::size_t r = 0; r < parts.size(); ++r) {
      const std::size_t h = parts[r][0]->value.rows;
      std::size_t w = 0;
      for (Element* e : parts[r]) {
        if (e->value.rows != h)
          fail("an element of " + shape(e->value) + " does not fit beside one of " +
                   shape(parts[r][0]->value) + " (different numbers of rows)",
               e->at);
        w += e->value.cols;
      }
      heights.push_back(h);
      widths.push_back(w);
    }
    for (std::size_t r = 1; r < parts.size(); ++r)
      if (widths[r] != widths[0])
        fail("row " + std::to_string(r + 1) + " has " + std::to_string(widths[r]) +
                 " column(s) but row 1 has " + std::to_string(widths[0]),
             partStarts[r]);
    std::size_t totalRows = 0;
    for (std::size_t h : heights) totalRows += h;
    bool complex = false, sparse = false;
    for (const Value* p : all) {
      complex = complex || p->complex;
      sparse = sparse || p->sparse;
    }
    sparse = sparse && !anyCell && out.cls == mxDOUBLE_CLASS;
    claim(totalRows, widths[0], sparse, partStarts[0]);
    out.rows = totalRows;
    out.cols = widths[0];
    if (anyCell) {
      out.cells.resize(out.numel());
    } else {
      out.re.assign(out.numel(), 0.0);
      if (complex) makeComplex(out);
      out.sparse = sparse;
    }
    std::size_t row0 = 0;
    for (std::size_t r = 0; r < parts.size(); ++r) {
      std::size_t col0 = 0;
      for (Element* e : parts[r]) {
        Value& v = e->value;
        if (!anyCell) {
          if (out.cls == mxLOGICAL_CLASS || v.cls == out.cls) {
          } else {
            convertClass(v, out.cls);
          }
        }
        for (std::size_t j = 0; j < v.cols; ++j)
          for (std::size_t i = 0; i < v.rows; ++i) {
            const std::size_t to = (row0 + i) + (col0 + j) * out.rows, from = i + j * v.rows;
            if (anyCell) {
              out.cells[to] = std::move(v.cells[from]);
              continue;
            }
            out.re[to] = v.re[from];
            if (v.complex) out.im[to] = v.im[from];
          }
        col0 += v.cols;
      }
      row0 += heights[r];
    }
    if (out.cls == mxCHAR_CLASS && out.complex) fail("complex values cannot be converted to char", partStarts[0]);
    return out;
  }
};

// The library array for a finished value.
mxArray* materialize(const Value& v) {
  if (v.kind == Kind::Cell) {
    mx::ArrayPtr c(mxCreateCellMatrix(v.rows, v.cols));
    if (!c) return nullptr;
    for (std::size_t k = 0; k < v.cells.size(); ++k) {
      mxArray* e = materialize(v.cells[k]);
      if (e == nullptr) return nullptr;
      mxSetCell(c.get(), k, e);
    }
    return c.release();
  }
  if (v.kind == Kind::Char) {
    // Every row starts as the same blank line, so that a tall matrix costs
    // a pointer per row rather than a string.
    const std::string blank(v.rows == 0 ? 0 : v.cols, ' ');
    std::vector<const char*> ptrs(v.rows, blank.c_str());
    mxArray* a = v.rows == 0 ? mxCreateString("") : mxCreateCharMatrixFromStrings(v.rows, ptrs.data());
    if (a == nullptr) return nullptr;
    mxChar* u = mxGetChars(a);
    for (std::size_t k = 0; k < v.numel(); ++k) u[k] = saturate<mxChar>(v.re[k]);
    return a;
  }
  const mxComplexity cx = v.complex ? mxCOMPLEX : mxREAL;
  if (v.sparse) {
    std::size_t nnz = 0;
    for (std::size_t k = 0; k < v.numel(); ++k)
      if (v.re[k] != 0.0 || (v.complex && v.im[k] != 0.0)) ++nnz;
    mxArray* a = mxCreateSparse(v.rows, v.cols, nnz, cx);
    if (a == nullptr) return nullptr;
    double* pr = mxGetPr(a);
    double* pi = mxGetPi(a);
    mwIndex* ir = mxGetIr(a);
    mwIndex* jc = mxGetJc(a);
    std::size_t at = 0;
    for (std::size_t j = 0; j < v.cols; ++j) {
      jc[j] = at;
      for (std::size_t i = 0; i < v.rows; ++i) {
        const std::size_t k = i + j * v.rows;
        if (v.re[k] == 0.0 && !(v.complex && v.im[k] != 0.0)) continue;
        ir[at] = i;
        pr[at] = v.re[k];
        if (pi != nullptr) pi[at] = v.im[k];
        ++at;
      }
    }
    jc[v.cols] = at;
    return a;
  }
  if (v.cls == mxLOGICAL_CLASS) {
    mxArray* a = mxCreateLogicalMatrix(v.rows, v.cols);
    if (a == nullptr) return nullptr;
    mxLogical* l = mxGetLogicals(a);
    for (std::size_t k = 0; k < v.numel(); ++k) l[k] = v.re[k] != 0.0;
    return a;
  }
  mxArray* a = mxCreateNumericMatrix(v.rows, v.cols, v.cls, cx);
  if (a == nullptr) return nullptr;
  auto fill = [&](void* data, const std::vector<double>& src) {
    for (std::size_t k = 0; k < v.numel(); ++k) {
      switch (v.cls) {
        case mxDOUBLE_CLASS: static_cast<double*>(data)[k] = src[k]; break;
        case mxSINGLE_CLASS: static_cast<float*>(data)[k] = static_cast<float>(src[k]); break;
        case mxINT8_CLASS: static_cast<int8_t*>(data)[k] = saturate<int8_t>(src[k]); break;
        case mxUINT8_CLASS: static_cast<uint8_t*>(data)[k] = saturate<uint8_t>(src[k]); break;
        case mxINT16_CLASS: static_cast<int16_t*>(data)[k] = saturate<int16_t>(src[k]); break;
        case mxUINT16_CLASS: static_cast<uint16_t*>(data)[k] = saturate<uint16_t>(src[k]); break;
        case mxINT32_CLASS: static_cast<int32_t*>(data)[k] = saturate<int32_t>(src[k]); break;
        case mxUINT32_CLASS: static_cast<uint32_t*>(data)[k] = saturate<uint32_t>(src[k]); break;
        case mxINT64_CLASS: static_cast<int64_t*>(data)[k] = saturate<int64_t>(src[k]); break;
        case mxUINT64_CLASS: static_cast<uint64_t*>(data)[k] = saturate<uint64_t>(src[k]); break;
        default: break;
      }
    }
  };
  fill(mxGetData(a), v.re);
  if (v.complex) fill(mxGetImagData(a), v.im);
  return a;
}

}  // namespace

struct ParsedLiteral::Held {
  explicit Held(Value v) : value(std::move(v)) {}
  Value value;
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
    a.reset(materialize(held->value));
  } catch (const std::bad_alloc&) {
  }
  if (!a) throw LiteralError("out of memory", 1);
  return a;
}

ParsedLiteral parseLiteral(std::string_view text, LiteralBudget& budget) {
  try {
    return ParsedLiteral(std::make_unique<ParsedLiteral::Held>(Parser(text, budget).parseAll()));
  } catch (const std::bad_alloc&) {
    throw LiteralError("out of memory", 1);
  }
}

mx::ArrayPtr parseLiteral(std::string_view text) {
  LiteralBudget own;
  return parseLiteral(text, own).toArray();
}

}  // namespace sfhost
