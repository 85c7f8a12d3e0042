// The parts of the literal parser, shared by its files, each of one role:
//   literal.cpp           the grammar, the budget, and parseLiteral;
//   literal_lexer.cpp     the text: blanks, numbers, strings, names, and
//                         what is out of place;
//   literal_builtins.cpp  the built-in functions, sparse construction among
//                         them;
//   literal_combine.cpp   operators, transposes, cells and concatenation;
//   literal_values.cpp    values as they are built, and the arrays made of
//                         them.
// Nothing here is for use outside the parser (see literal.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "literal.hpp"
#include "mx_classes.hpp"

namespace sfhost::literal {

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
std::size_t footprint(std::size_t rows, std::size_t cols, bool sparse);
std::size_t footprint(const Value& v);

inline bool isIntegerClass(mxClassID c) { return mx::classInfo(c).integer(); }
inline const char* className(mxClassID c) { return mx::classInfo(c).name; }
// One value converted to class `c`, still held as a double.
double convertTo(double v, mxClassID c);
std::string shape(const Value& v);

Value numeric(std::size_t rows, std::size_t cols, mxClassID cls = mxDOUBLE_CLASS);
Value scalar(double re, double im = 0.0, bool complex = false);
void makeComplex(Value& v);
// Arithmetic results drop an imaginary part that is zero throughout.
void dropZeroImaginary(Value& v);
// The elements of `v` converted to class `c` (numeric, logical or char).
void convertClass(Value& v, mxClassID c);
// The library array for a finished value; null when memory runs out.
mxArray* materialize(const Value& v);

inline bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Names and numbers quoted in a problem are cut after this many characters.
constexpr std::size_t kShownName = 40;

// One literal's parser, charging the budget of its command line. Its
// members are defined in the file of their role.
class Parser {
 public:
  Parser(std::string_view text, LiteralBudget& budget)
      : s_(text), budget_(budget), before_(budget.spent) {}

  Value parseAll();

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  LiteralBudget& budget_;
  const std::size_t before_;  // what the literals before this one spent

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

  struct Element {
    Value value;
    std::size_t at;
  };

  // literal.cpp: the grammar and the budget
  void charge(std::size_t n, std::size_t at);
  [[noreturn]] void fail(const std::string& problem, std::size_t at) const;
  void claim(std::size_t rows, std::size_t cols, bool sparse, std::size_t at);
  Value parseExpr(bool inRow);
  Value parseUnary(bool inRow);
  Value parsePostfix();
  Value parsePrimary();
  void enter(std::size_t at);
  Value parseBrackets(char open, char close);

  // literal_lexer.cpp
  [[noreturn]] void unexpected() const;
  bool atEnd() const;
  char peek(std::size_t ahead = 0) const;
  bool skipSpace(bool newlines);
  Value parseNumberToken();
  [[noreturn]] void malformedNumber(std::size_t start);
  Value parseString(char quote);
  Value parseName();

  // literal_builtins.cpp
  static const std::vector<Builtin>& builtins();
  static const Builtin* builtin(std::string_view name);
  Value parseCall(const std::string& name, std::size_t start);
  void argCount(const Builtin& f, std::size_t given, std::size_t at) const;
  Value convertCall(const Builtin& f, std::vector<Arg>& args, std::size_t);
  Value complexCall(const Builtin&, std::vector<Arg>& args, std::size_t);
  std::size_t dimension(const Arg& a, const std::string& name) const;
  Value fillCall(const Builtin& f, std::vector<Arg>& args, std::size_t start);
  Value sparseCall(const Builtin&, std::vector<Arg>& args, std::size_t start);

  // literal_combine.cpp
  void requireArithmetic(const Value& v, std::size_t at, const std::string& what) const;
  Value arithmetic(Value a, Value b, bool subtract, std::size_t at);
  Value transpose(Value v, bool conjugate);
  Value makeCell(std::vector<std::vector<Element>>& rows,
                 const std::vector<std::size_t>& starts, std::size_t openAt);
  static mxClassID combinedClass(const std::vector<const Value*>& parts);
  Value concatenate(std::vector<std::vector<Element>>& rows,
                    const std::vector<std::size_t>& starts);
};

}  // namespace sfhost::literal
