// The built-in functions of literals: conversions to every class, complex,
// zeros, ones and eye, and the sparse constructions.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "literal_parser.hpp"
#include "shown_text.hpp"

namespace sfhost::literal {

// In `arities` bit n is set when the function accepts n arguments, so 1u << 1 alone means exactly
// one. parseCall checks the mask before it calls the handler.
const std::vector<Parser::Builtin>& Parser::builtins() {
  // Built on the first call and never changed afterwards, so the pointers that builtin hands out
  // stay valid.
  static const std::vector<Builtin> table = [] {
    std::vector<Builtin> t;
    // A conversion to every class a literal holds.
    for (const mx::ClassInfo& c : mx::kClasses)
      if (c.numeric || c.id == mxLOGICAL_CLASS || c.id == mxCHAR_CLASS)
        t.push_back({c.name, 1u << 1, &Parser::convertCall, c.id});
    t.push_back({"complex", 1u << 1 | 1u << 2, &Parser::complexCall});
    // Bits 1, 2, 3 and 5 give 46; bit 4 is left clear because a row count without a column count
    // has no meaning.
    t.push_back({"sparse", 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5, &Parser::sparseCall});
    // The three share one handler, which tells them apart by name; a new name here also needs its
    // branch in fillCall, or it yields zeros.
    for (const char* fill : {"zeros", "ones", "eye"})
      t.push_back({fill, 1u << 1 | 1u << 2, &Parser::fillCall});
    return t;
  }();
  return table;
}

const Parser::Builtin* Parser::builtin(std::string_view name) {
  for (const Builtin& f : builtins())
    if (name == f.name) return &f;
  // The caller has to test for null; parseCall turns it into the "unknown function" error.
  return nullptr;
}

// Entered with pos_ on the opening parenthesis. Arguments are parsed outside row mode, so blanks
// do not separate them: `zeros(3 -1)` has one argument, 2.
Value Parser::parseCall(const std::string& name, std::size_t start) {
  const Builtin* f = builtin(name);
  if (f == nullptr) fail("unknown function '" + excerpt(name, kShownName) + "'", start);
  const std::size_t open = pos_;
  ++pos_;
  // Paired with the decrement after the loop. The error paths skip the decrement, which does no
  // harm because fail throws and ends the parse.
  enter(open);
  std::vector<Arg> args;
  skipSpace(true);
  // Empty parentheses are accepted here so that argCount can report "0 given" with the counts that
  // are allowed.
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
      // A comma always calls for another expression, so `zeros(2,)` fails in parsePrimary at the
      // closing parenthesis.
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
  // Must come before the handler, since the handlers index `args` without checking its size.
  argCount(*f, args.size(), start);
  return (this->*f->handler)(*f, args, start);
}

// "int8 takes 1 argument(s), 2 given", "complex takes 1 to 2
// argument(s), 3 given", "sparse takes 1, 2, 3 or 5 arguments, 4 given".
void Parser::argCount(const Builtin& f, std::size_t given, std::size_t at) const {
  // The test against 32 comes first because shifting a 32-bit value by 32 or more is undefined.
  // For sparse, 46 >> 4 is 2, whose low bit is 0, so four arguments are refused; 46 >> 5 is 1, so
  // five pass.
  if (given < 32 && (f.arities >> given & 1u) != 0) return;
  std::vector<unsigned> counts;
  for (unsigned k = 0; k < 32; ++k)
    if ((f.arities >> k & 1u) != 0) counts.push_back(k);
  // True when the counts have no gap. complex has 1 and 2: 2 - 1 + 1 equals the 2 counts. sparse
  // has 1, 2, 3 and 5: 5 - 1 + 1 is 5 but there are 4 counts, so they are listed one by one.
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

// Every refusal comes before the charge and the conversion, so convertClass never sees a cell, a
// NaN bound for logical or a complex value bound for char.
Value Parser::convertCall(const Builtin& f, std::vector<Arg>& args, std::size_t) {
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
  // Only double keeps the sparse form; logical(sparse(A)) becomes full. The flag has to change
  // before the charge, because the footprint depends on it.
  v.sparse = v.sparse && cls == mxDOUBLE_CLASS;
  charge(footprint(v), at);
  convertClass(v, cls);
  v.kind = cls == mxCHAR_CLASS ? Kind::Char : Kind::Numeric;
  return v;
}

Value Parser::complexCall(const Builtin&, std::vector<Arg>& args, std::size_t) {
  for (const Arg& a : args) {
    if (a.value.kind != Kind::Numeric || a.value.cls == mxLOGICAL_CLASS)
      fail("complex takes numeric arguments", a.at);
    if (a.value.complex) fail("complex takes real arguments", a.at);
    if (a.value.sparse) fail("complex does not take a sparse array", a.at);
  }
  Value re = std::move(args[0].value);
  // complex(x) keeps its imaginary part even though it is all zero: dropZeroImaginary is not
  // called here or below, as it is in arithmetic.
  if (args.size() == 1) {
    charge(footprint(re), args[0].at);
    makeComplex(re);
    return re;
  }
  Value im = std::move(args[1].value);
  // Double gives way to the other class, so complex(single(1), 2) is single. Two different classes
  // that are both not double are refused.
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
  // A scalar part takes the size of the other: complex(1, [4 5 6]) is 1x3 with every real part 1.
  const std::size_t rows = re.isScalar() ? im.rows : re.rows;
  const std::size_t cols = re.isScalar() ? im.cols : re.cols;
  charge(footprint(rows, cols, false), args[1].at);
  Value out = numeric(rows, cols, cls);
  makeComplex(out);
  for (std::size_t k = 0; k < out.numel(); ++k) {
    // Index 0 repeats a scalar part. Conversion happens per part, so the 300 in complex(int8(1),
    // 300) saturates to 127.
    out.re[k] = convertTo(re.re[re.isScalar() ? 0 : k], cls);
    out.im[k] = convertTo(im.re[im.isScalar() ? 0 : k], cls);
  }
  return out;
}

// A dimension argument: a real non-negative integral scalar, no larger
// than the budget (an empty array still walks its dimensions).
std::size_t Parser::dimension(const Arg& a, const std::string& name) const {
  const Value& v = a.value;
  // Written as !(x >= 0) so that NaN is refused too; x < 0 would let it through.
  if (v.kind != Kind::Numeric || !v.isScalar() || v.complex || !(v.re[0] >= 0.0) ||
      v.re[0] != std::floor(v.re[0]))
    fail(name + " takes sizes that are non-negative integers", a.at);
  // Infinity equals its own floor and passes the test above, so this bound has to come before the
  // cast, which is undefined for a value out of range.
  if (v.re[0] > static_cast<double>(kMaxLiteralElements))
    fail(name + " takes sizes of at most " + std::to_string(kMaxLiteralElements) +
             ", the literal's budget",
         a.at);
  return static_cast<std::size_t>(v.re[0]);
}

Value Parser::fillCall(const Builtin& f, std::vector<Arg>& args, std::size_t start) {
  const std::string name = f.name;
  const std::size_t m = dimension(args[0], name);
  // One size means a square: zeros(3) is 3x3.
  const std::size_t n = args.size() == 2 ? dimension(args[1], name) : m;
  // Each size may be within its limit while the product is not: zeros(10000) passes dimension
  // twice over but asks for 100000000 elements, and is refused here before memory is taken.
  claim(m, n, false, start);
  Value v = numeric(m, n);
  if (name == "ones") {
    for (double& x : v.re) x = 1.0;
  } else if (name == "eye") {
    // Storage is by column, so the diagonal lies at k + k * m. eye(2, 3) sets places 0 and 3 and
    // stops at the shorter side.
    for (std::size_t k = 0; k < m && k < n; ++k) v.re[k + k * m] = 1.0;
  }
  return v;
}

// sparse(A), sparse(m, n), sparse(i, j, v) and sparse(i, j, v, m, n);
// in the triplet forms values at the same place add up.
Value Parser::sparseCall(const Builtin&, std::vector<Arg>& args, std::size_t start) {
  if (args.size() == 1) {
    Value v = std::move(args[0].value);
    if (v.kind != Kind::Numeric || (v.cls != mxDOUBLE_CLASS && v.cls != mxLOGICAL_CLASS))
      fail("sparse takes a double matrix", args[0].at);
    claim(v.rows, v.cols, true, args[0].at);
    // Logical input is accepted but stored as double, the one class that stays sparse in these
    // files.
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
  // Only the values may be complex; the two index vectors must be real.
  for (int k = 0; k < 3; ++k) {
    const Value& a = args[static_cast<std::size_t>(k)].value;
    if (a.kind != Kind::Numeric || (k < 2 && a.complex))
      fail("sparse takes numeric index and value vectors", args[static_cast<std::size_t>(k)].at);
  }
  // Scalars stretch to the common length. In sparse(1, [1 2 3], 5) the count starts at 1 and
  // becomes 3 on reaching the second vector; after that, any vector that is neither scalar nor of
  // length 3 is refused.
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
      // NaN fails the first comparison and is refused with zero, negatives and fractions. Infinity
      // gets past both and is stopped by the next test, before the casts below.
      if (!(x >= 1.0) || x != std::floor(x))
        fail("sparse takes indices that are positive integers", args[a == &iv ? 0 : 1].at);
      if (x > static_cast<double>(kMaxLiteralElements))
        fail("sparse takes indices of at most " + std::to_string(kMaxLiteralElements) +
                 ", the literal's budget",
             args[a == &iv ? 0 : 1].at);
    }
    // Without given sizes the matrix is just large enough for its largest indices; given sizes may
    // enlarge it but not cut an index off.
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
  // The triplets are charged apart from the matrix because many may fall on one place:
  // sparse(ones(1, 1000), 1, 1) is 1x1 but takes 1000 additions.
  charge(count, start);
  Value out = numeric(m, n);
  out.sparse = true;
  if (vv.complex) makeComplex(out);
  for (std::size_t k = 0; k < count; ++k) {
    // Indices count from 1, places from 0 and by column: row 2, column 3 of a matrix with 4 rows
    // is 1 + 2 * 4 = 9.
    const std::size_t idx = static_cast<std::size_t>(at(iv, k)) - 1 +
                            (static_cast<std::size_t>(at(jv, k)) - 1) * m;
    out.re[idx] += at(vv, k);
    if (vv.complex) out.im[idx] += vv.im[vv.isScalar() ? 0 : k];
  }
  return out;
}

}  // namespace sfhost::literal
