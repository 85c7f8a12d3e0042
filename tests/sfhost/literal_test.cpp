/*
 * Pins down how sfhost turns the text of a literal into an mxArray and how it reports text it
 * refuses. Three tables drive parameterized tests: literals with the array they must give,
 * literals with the exact error they must raise, and literals with the error display they must
 * produce. Accepted text runs from parseLiteral to an mx::ArrayPtr that is compared for class,
 * shape and elements; refused text must throw a LiteralError whose message, 1-based column and
 * caret line are compared as text. Separate tests cover what a table row cannot express: a budget
 * shared by several calls, a NUL inside a string, nesting depth, sparse storage and cells within
 * cells.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bits.hpp"
#include "literal.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Element k of the real (or imaginary) part of any numeric, logical or
// char array, as a double.
double element(const mxArray* a, std::size_t k, bool imag = false) {
  // The pointer is indexed without a check, so k must lie inside the array and the imaginary part
  // may be asked for only of a complex array.
  const void* d = imag ? mxGetImagData(a) : mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return static_cast<const double*>(d)[k];
    case mxSINGLE_CLASS: return static_cast<const float*>(d)[k];
    case mxINT8_CLASS: return static_cast<const int8_t*>(d)[k];
    case mxUINT8_CLASS: return static_cast<const uint8_t*>(d)[k];
    case mxINT16_CLASS: return static_cast<const int16_t*>(d)[k];
    case mxUINT16_CLASS: return static_cast<const uint16_t*>(d)[k];
    case mxINT32_CLASS: return static_cast<const int32_t*>(d)[k];
    case mxUINT32_CLASS: return static_cast<const uint32_t*>(d)[k];
    // A double holds integers exactly only up to 2^53, so large values round here. The int64
    // maximum reads back as 2^63, and the table's 9223372036854775807.0 rounds to that same
    // double, so the two compare equal.
    case mxINT64_CLASS: return static_cast<double>(static_cast<const int64_t*>(d)[k]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const uint64_t*>(d)[k]);
    case mxLOGICAL_CLASS: return static_cast<const mxLogical*>(d)[k] ? 1 : 0;
    case mxCHAR_CLASS: return static_cast<const mxChar*>(d)[k];
    // Classes without plain numeric storage, such as cells, read as NaN, which fails against every
    // expected value except NaN itself. The class check in the test reports the real cause.
    default: return NAN;
  }
}

// Same double, bit for bit (so -0 differs from 0 and NaN equals NaN).

struct Good {
  // One accepted literal and the array it must become.
  const char* text;
  mxClassID cls;
  // The expected shape; re must hold exactly rows * cols values, so an array with a zero dimension
  // has an empty re.
  std::size_t rows, cols;
  // Values are listed down the columns, as an mxArray stores them: "[1 2; 3 4]" is written {1, 3,
  // 2, 4}.
  std::vector<double> re;
  // An imaginary part of zeros is not the same as none. "complex(1, 0)" stays complex and lists
  // {0}, while "1+2i-2i" becomes real again and leaves this out.
  std::vector<double> im = {};  // non-empty: the array is complex
};

class GoodLiteral : public ::testing::TestWithParam<Good> {};

// Runs once for each row of kGood. Class, sparsity and complexity are checked with EXPECT so that
// one run reports all the mismatches, while the null and shape checks are ASSERTs because later
// lines rely on them.
TEST_P(GoodLiteral, GivesTheInterpretersArray) {
  const Good& g = GetParam();
  mx::ArrayPtr a = sfhost::parseLiteral(g.text);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mxGetClassID(a.get()), g.cls) << mxGetClassName(a.get());
  EXPECT_FALSE(mxIsSparse(a.get()));
  // Must stop the test on a mismatch: the loop below takes its length from the table, and a
  // smaller array would be read past its end.
  ASSERT_EQ(mxGetM(a.get()), g.rows);
  ASSERT_EQ(mxGetN(a.get()), g.cols);
  // Checks the table row rather than the parser: a row with too few values would otherwise leave
  // elements uncompared.
  ASSERT_EQ(g.re.size(), g.rows * g.cols) << "bad test case";
  EXPECT_EQ(mxIsComplex(a.get()), !g.im.empty());
  for (std::size_t k = 0; k < g.re.size(); ++k) {
    // A plain == would accept 0 for the -0 that "-0" and "- 0" must give, and would reject NaN
    // against NaN.
    EXPECT_TRUE(testsupport::sameBitsOrNaN(element(a.get(), k), g.re[k])) << "re[" << k << "] = " << element(a.get(), k);
    if (!g.im.empty()) {
      EXPECT_TRUE(testsupport::sameBitsOrNaN(element(a.get(), k, true), g.im[k])) << "im[" << k << "]";
    }
  }
}

// Spacing decides some rows: "[1 -2]" has two elements because the sign follows a space and
// touches its number, while "[1 - 2]" and "[1-2]" are the single value -1. Empty parts vanish in a
// concatenation, so "[[] 7 []]" is 1x1, yet "[zeros(1, 0)]" alone keeps its 1x0 shape. In mixed
// brackets an integer class wins over double, so "[int8(1) 300]" converts 300 and saturates it to
// 127. Negation saturates too: "-int8(-128)" is 127 and "-uint8(5)" is 0.
const Good kGood[] = {
    {"5", mxDOUBLE_CLASS, 1, 1, {5}},
    {"-0", mxDOUBLE_CLASS, 1, 1, {-0.0}},
    {"- 0", mxDOUBLE_CLASS, 1, 1, {-0.0}},
    {"1e-3", mxDOUBLE_CLASS, 1, 1, {1e-3}},
    {"2.5E+2", mxDOUBLE_CLASS, 1, 1, {250}},
    {"1d3", mxDOUBLE_CLASS, 1, 1, {1000}},
    {".5", mxDOUBLE_CLASS, 1, 1, {0.5}},
    {"3.", mxDOUBLE_CLASS, 1, 1, {3}},
    {"0x1.8p1", mxDOUBLE_CLASS, 1, 1, {3}},
    {"-0x1p-1074", mxDOUBLE_CLASS, 1, 1, {-4.9406564584124654e-324}},
    {"0x10", mxDOUBLE_CLASS, 1, 1, {16}},
    {"1e400", mxDOUBLE_CLASS, 1, 1, {kInf}},
    {"1e-400", mxDOUBLE_CLASS, 1, 1, {0}},
    {"0.1", mxDOUBLE_CLASS, 1, 1, {0.1}},
    {"Inf", mxDOUBLE_CLASS, 1, 1, {kInf}},
    {"-Inf", mxDOUBLE_CLASS, 1, 1, {-kInf}},
    {"NaN", mxDOUBLE_CLASS, 1, 1, {NAN}},
    {"pi", mxDOUBLE_CLASS, 1, 1, {3.141592653589793}},
    {"  [3 2]  ", mxDOUBLE_CLASS, 1, 2, {3, 2}},
    {"[3, 2]", mxDOUBLE_CLASS, 1, 2, {3, 2}},
    {"[3,2,]", mxDOUBLE_CLASS, 1, 2, {3, 2}},
    {"[3; 2]", mxDOUBLE_CLASS, 2, 1, {3, 2}},
    {"[3\n2]", mxDOUBLE_CLASS, 2, 1, {3, 2}},
    {"[1 2; 3 4]", mxDOUBLE_CLASS, 2, 2, {1, 3, 2, 4}},
    {"[1 2;]", mxDOUBLE_CLASS, 1, 2, {1, 2}},
    {"[2,3,4]", mxDOUBLE_CLASS, 1, 3, {2, 3, 4}},
    {"[1 -2]", mxDOUBLE_CLASS, 1, 2, {1, -2}},
    {"[1 - 2]", mxDOUBLE_CLASS, 1, 1, {-1}},
    {"[1-2]", mxDOUBLE_CLASS, 1, 1, {-1}},
    {"[1 +2]", mxDOUBLE_CLASS, 1, 2, {1, 2}},
    {"[-Inf NaN -0]", mxDOUBLE_CLASS, 1, 3, {-kInf, NAN, -0.0}},
    {"[[1 2] 3; 4 [5 6]]", mxDOUBLE_CLASS, 2, 3, {1, 4, 2, 5, 3, 6}},
    {"[[1;2] [3;4]]", mxDOUBLE_CLASS, 2, 2, {1, 2, 3, 4}},
    {"[[] 7 []]", mxDOUBLE_CLASS, 1, 1, {7}},
    {"[1 2 3]'", mxDOUBLE_CLASS, 3, 1, {1, 2, 3}},
    {"[1 2; 3 4].'", mxDOUBLE_CLASS, 2, 2, {1, 2, 3, 4}},
    {"-[1 2]", mxDOUBLE_CLASS, 1, 2, {-1, -2}},
    {"(2)", mxDOUBLE_CLASS, 1, 1, {2}},
    {"[1 2] + 1", mxDOUBLE_CLASS, 1, 2, {2, 3}},
    {"[]", mxDOUBLE_CLASS, 0, 0, {}},
    {"[ ]", mxDOUBLE_CLASS, 0, 0, {}},
    {"zeros(2, 0)", mxDOUBLE_CLASS, 2, 0, {}},
    {"[zeros(1, 0)]", mxDOUBLE_CLASS, 1, 0, {}},
    // An empty dimension may take the whole budget, once.
    {"zeros(0, 67108864)", mxDOUBLE_CLASS, 0, 67108864, {}},
    {"char(zeros(3, 0))", mxCHAR_CLASS, 3, 0, {}},
    {"[zeros(1, 0) zeros(1, 0)]", mxDOUBLE_CLASS, 0, 0, {}},
    {"ones(2)", mxDOUBLE_CLASS, 2, 2, {1, 1, 1, 1}},
    {"eye(2, 3)", mxDOUBLE_CLASS, 2, 3, {1, 0, 0, 1, 0, 0}},
    {"true", mxLOGICAL_CLASS, 1, 1, {1}},
    {"[true false]", mxLOGICAL_CLASS, 1, 2, {1, 0}},
    {"[true 2]", mxDOUBLE_CLASS, 1, 2, {1, 2}},
    {"logical([2 0 -0.5])", mxLOGICAL_CLASS, 1, 3, {1, 0, 1}},
    {"'text'", mxCHAR_CLASS, 1, 4, {'t', 'e', 'x', 't'}},
    {"'it''s'", mxCHAR_CLASS, 1, 4, {'i', 't', '\'', 's'}},
    {"\"dq\"", mxCHAR_CLASS, 1, 2, {'d', 'q'}},
    {"''", mxCHAR_CLASS, 0, 0, {}},
    {"['ab' 'c']", mxCHAR_CLASS, 1, 3, {'a', 'b', 'c'}},
    {"['ab'; 'cd']", mxCHAR_CLASS, 2, 2, {'a', 'c', 'b', 'd'}},
    {"[65 'b']", mxCHAR_CLASS, 1, 2, {'A', 'b'}},
    {"'\xC3\xA9'", mxCHAR_CLASS, 1, 1, {0xE9}},
    {"char([72 105])", mxCHAR_CLASS, 1, 2, {'H', 'i'}},
    {"double('A')", mxDOUBLE_CLASS, 1, 1, {65}},
    // Integer classes: round to nearest, halves away from zero; saturate;
    // NaN becomes 0.
    {"int8([2.5 -2.5 1.4 200 -200 NaN Inf -Inf])", mxINT8_CLASS, 1, 8,
     {3, -3, 1, 127, -128, 0, 127, -128}},
    {"uint8([-1 255.5 0.5])", mxUINT8_CLASS, 1, 3, {0, 255, 1}},
    {"int16(40000)", mxINT16_CLASS, 1, 1, {32767}},
    {"uint16(65535.4)", mxUINT16_CLASS, 1, 1, {65535}},
    {"int32([3 2])", mxINT32_CLASS, 1, 2, {3, 2}},
    {"int32(-3e9)", mxINT32_CLASS, 1, 1, {-2147483648.0}},
    {"uint32(5e9)", mxUINT32_CLASS, 1, 1, {4294967295.0}},
    {"int64(1e30)", mxINT64_CLASS, 1, 1, {9223372036854775807.0}},
    {"int64(-1e30)", mxINT64_CLASS, 1, 1, {-9223372036854775808.0}},
    {"uint64(1e30)", mxUINT64_CLASS, 1, 1, {18446744073709551615.0}},
    {"-uint8(5)", mxUINT8_CLASS, 1, 1, {0}},
    {"-int8(-128)", mxINT8_CLASS, 1, 1, {127}},
    {"int8(100) + 100", mxINT8_CLASS, 1, 1, {127}},
    {"[int8(1) 300]", mxINT8_CLASS, 1, 2, {1, 127}},
    {"single(0.1)", mxSINGLE_CLASS, 1, 1, {static_cast<double>(0.1f)}},
    {"single([1e39 -0])", mxSINGLE_CLASS, 1, 2, {kInf, -0.0}},
    {"[single(1) 0.1]", mxSINGLE_CLASS, 1, 2, {1, static_cast<double>(0.1f)}},
    // Complex numbers.
    {"2i", mxDOUBLE_CLASS, 1, 1, {0}, {2}},
    {"1+2i", mxDOUBLE_CLASS, 1, 1, {1}, {2}},
    {"1 - 2j", mxDOUBLE_CLASS, 1, 1, {1}, {-2}},
    {"[1+2i 3]", mxDOUBLE_CLASS, 1, 2, {1, 3}, {2, 0}},
    {"(1+2i)'", mxDOUBLE_CLASS, 1, 1, {1}, {-2}},
    {"(1+2i).'", mxDOUBLE_CLASS, 1, 1, {1}, {2}},
    {"1+2i-2i", mxDOUBLE_CLASS, 1, 1, {1}},
    {"complex(1, 0)", mxDOUBLE_CLASS, 1, 1, {1}, {0}},
    {"complex([1 2])", mxDOUBLE_CLASS, 1, 2, {1, 2}, {0, 0}},
    {"complex([1 2], 3)", mxDOUBLE_CLASS, 1, 2, {1, 2}, {3, 3}},
    {"complex(int8(1), 2.6)", mxINT8_CLASS, 1, 1, {1}, {3}},
    {"int16(1.5+2.5i)", mxINT16_CLASS, 1, 1, {2}, {3}},
    {"single(i)", mxSINGLE_CLASS, 1, 1, {0}, {1}},
};

// Tests are numbered by their position in the table, so a row inserted in the middle changes the
// names of those after it.
INSTANTIATE_TEST_SUITE_P(Literals, GoodLiteral, ::testing::ValuesIn(kGood));

// One refused literal and the full text of its error.
struct Bad {
  const char* text;
  // The whole of what(), which is the problem followed by its column in parentheses. Any change to
  // the wording of an error has to be made here as well.
  const char* message;
};

class BadLiteral : public ::testing::TestWithParam<Bad> {};

TEST_P(BadLiteral, IsRefusedPointingAtTheProblem) {
  const Bad& b = GetParam();
  // Only LiteralError is caught. An exception of another type leaves the test body and GoogleTest
  // reports it as a failure, so a row cannot pass by throwing the wrong thing.
  try {
    mx::ArrayPtr a = sfhost::parseLiteral(b.text);
    FAIL() << "accepted '" << b.text << "' as " << mxGetClassName(a.get());
  } catch (const sfhost::LiteralError& e) {
    // STREQ compares the characters; EXPECT_EQ on two const char* would compare the pointers.
    EXPECT_STREQ(e.what(), b.message) << "literal: " << b.text;
  }
}

// Columns count bytes from 1, and an unclosed bracket is reported at the innermost opener: in "
// {1, [2" that is the '[' in column 7. The budget of 67108864 is 8192 * 8192, so ones(8192) uses
// it up alone and the copy made by a minus sign or a transpose goes over. In "ones(4000) -
// ones(4000) - ones(4000)" each array and each result costs 16 million: three arrays and the first
// difference reach 64 million, and the second difference, at column 25, exceeds the limit. The
// split literal "[1\xC2\xA0" "2]" keeps the 2 from being read as part of the hex escape.
const Bad kBad[] = {
    {"[3 2", "unterminated '[' (column 1)"},
    {"  {1, [2", "unterminated '[' (column 7)"},
    {"{1, 2", "unterminated '{' (column 1)"},
    {"int8(3", "unterminated '(' (column 5)"},
    {"(3", "unterminated '(' (column 1)"},
    {"'abc", "unterminated string (column 1)"},
    {"[1 'x]", "unterminated string (column 4)"},
    {"", "empty literal: write [] for an empty matrix (column 1)"},
    {"   ", "empty literal: write [] for an empty matrix (column 4)"},
    {"[1 2; 3]", "row 2 has 1 column(s) but row 1 has 2 (column 7)"},
    {"[1; 2 3]", "row 2 has 2 column(s) but row 1 has 1 (column 5)"},
    {"{1, 2; 3}", "row 2 has 1 element(s) but row 1 has 2 (column 8)"},
    {"[[1;2] 3]", "an element of 1x1 does not fit beside one of 2x1 (different numbers of rows) (column 8)"},
    {"3 2", "unexpected '2' (column 3)"},
    {"[3 2]]", "unexpected ']' (column 6)"},
    {"[1,,2]", "unexpected ',' (column 4)"},
    {"[,1]", "unexpected ',' (column 2)"},
    {"[1 2)", "unexpected ')' (column 5)"},
    {"5;", "unexpected ';' (column 2)"},
    {"1 +", "missing value at end of text (column 4)"},
    {"@", "unexpected '@' (column 1)"},
    {"[1 \x01]", "unexpected control character 0x01 (column 4)"},
    {"[1 \xC3\x97 2]", "unexpected U+00D7 '\xC3\x97' (column 4)"},
    {"[1\xC2\xA0" "2]", "unexpected U+00A0 no-break space (column 3)"},
    {"[1 \xE2\x88\x92 2]", "unexpected U+2212 minus sign (column 4)"},
    {"[1 \x80 2]", "invalid UTF-8 byte 0x80 (column 4)"},
    {"[1 \xC3]", "invalid UTF-8 byte 0xC3 (column 4)"},
    {"\xED\xA0\x80", "invalid UTF-8 byte 0xED (column 1)"},
    {"\xC0\xAF", "invalid UTF-8 byte 0xC0 (column 1)"},
    {"3x", "malformed number '3x' (column 1)"},
    {"1e", "malformed number '1e' (column 1)"},
    {"1e+", "malformed number '1e+' (column 1)"},
    {"[2 1e-x]", "malformed number '1e-x' (column 4)"},
    {"[1 2.3.4]", "malformed number '2.3.4' (column 4)"},
    {"0x1p", "malformed number '0x1p' (column 1)"},
    {"foo", "unknown name 'foo' (column 1)"},
    {"[1 Infinity]", "unknown name 'Infinity' (column 4)"},
    {"foo(1)", "unknown function 'foo' (column 1)"},
    {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
     "unknown name 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn...' (column 1)"},
    {"1abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
     "malformed number '1abcdefghijklmnopqrstuvwxyzabcdefghijklm...' (column 1)"},
    {"int8", "'int8' needs its arguments in parentheses (column 1)"},
    {"int8(1, 2)", "int8 takes 1 argument(s), 2 given (column 1)"},
    {"single()", "single takes 1 argument(s), 0 given (column 1)"},
    {"complex(1, 2, 3)", "complex takes 1 to 2 argument(s), 3 given (column 1)"},
    {"complex('a')", "complex takes numeric arguments (column 9)"},
    {"complex(1i)", "complex takes real arguments (column 9)"},
    {"complex([1 2], [1 2 3])", "complex takes parts of the same size, not 1x2 and 1x3 (column 16)"},
    {"complex(int8(1), single(1))", "complex takes parts of one class, not int8 and single (column 18)"},
    {"logical(NaN)", "NaN cannot be converted to logical (column 9)"},
    {"logical(1i)", "complex values cannot be converted to logical (column 9)"},
    {"int8({1})", "int8 cannot convert a cell (column 6)"},
    {"sparse('a')", "sparse takes a double matrix (column 8)"},
    {"sparse(int8(1))", "sparse takes a double matrix (column 8)"},
    {"sparse(1, 2, 3, 4)", "sparse takes 1, 2, 3 or 5 arguments, 4 given (column 1)"},
    {"sparse([1 0], 1, 5)", "sparse takes indices that are positive integers (column 8)"},
    {"sparse(3, 1, 5, 2, 2)", "sparse index exceeds the given size (column 17)"},
    {"zeros(-1)", "zeros takes sizes that are non-negative integers (column 7)"},
    {"zeros(1.5)", "zeros takes sizes that are non-negative integers (column 7)"},
    {"zeros(1e5, 1e5)", "array too large (100000x100000 elements; at most 67108864) (column 1)"},
    // Empty dimensions and sparse column pointers count too: an empty
    // array still walks its dimensions, a sparse one holds a pointer per
    // column.
    {"zeros(0, 1e300)", "zeros takes sizes of at most 67108864, the literal's budget (column 10)"},
    {"char(zeros(0, 9e15))", "zeros takes sizes of at most 67108864, the literal's budget (column 15)"},
    {"sparse(9e15, 0)", "sparse takes sizes of at most 67108864, the literal's budget (column 8)"},
    {"sparse(1e300, 1, 1)", "sparse takes indices of at most 67108864, the literal's budget (column 8)"},
    {"sparse(0, 67108864)",
     "array too large (0x67108864 sparse: 134217729 elements and indices; at most 67108864) (column 1)"},
    {"sparse(8192, 8192)",
     "array too large (8192x8192 sparse: 67117057 elements and indices; at most 67108864) (column 1)"},
    {"sparse(zeros(0, 67108864))",
     "array too large (0x67108864 sparse: 134217729 elements and indices; at most 67108864) (column 8)"},
    {"zeros(67108864, 0)'", "the literal needs more than 67108864 elements in all, its budget (column 19)"},
    // The budget counts every element made, converted or copied.
    {"{ones(8192), ones(8192)}", "the literal needs more than 67108864 elements in all, its budget (column 14)"},
    {"-ones(8192)", "the literal needs more than 67108864 elements in all, its budget (column 1)"},
    {"int8(zeros(8192))", "the literal needs more than 67108864 elements in all, its budget (column 6)"},
    {"ones(8192)'", "the literal needs more than 67108864 elements in all, its budget (column 11)"},
    {"[ones(4096) ones(4096) ones(4096) ones(4096)]",
     "the literal needs more than 67108864 elements in all, its budget (column 2)"},
    {"ones(4000) - ones(4000) - ones(4000)",
     "the literal needs more than 67108864 elements in all, its budget (column 25)"},
    {"[1 2] + [1 2 3]", "sizes 1x2 and 1x3 do not agree (column 7)"},
    {"int8(1) + int16(1)", "integers of classes int8 and int16 do not combine (column 9)"},
    {"{1} + 1", "+ does not apply to a cell (column 5)"},
    {"-{1}", "- does not apply to a cell (column 1)"},
    {"[{1} 2]", "a cell and an array do not concatenate (column 6)"},
};

// The prefix may be the same as for the other table because the suite name, BadLiteral, is part of
// the full test name.
INSTANTIATE_TEST_SUITE_P(Literals, BadLiteral, ::testing::ValuesIn(kBad));

// The literals of one command line share one budget: each alone may take
// it whole, two together may not, and the message says that the ones
// before took their share. None becomes an array before all are parsed.
TEST(Literal, OneBudgetForTheCommandLine) {
  // An empty array walks its longest dimension: the whole budget, and
  // no memory to speak of.
  sfhost::LiteralBudget budget;
  // The budget is passed by reference and adds up over calls. The result is kept as a
  // ParsedLiteral, not yet an mxArray, so that it can be converted after later parses have failed.
  sfhost::ParsedLiteral first = sfhost::parseLiteral("zeros(0, 67108864)", budget);
  EXPECT_EQ(budget.spent, sfhost::kMaxLiteralElements);
  try {
    sfhost::parseLiteral("1e3", budget);
    EXPECT_EQ(budget.spent, sfhost::kMaxLiteralElements) << "a number typed costs nothing";
    // Four elements are enough to fail, since the first literal left nothing. The same text is
    // accepted at the end of the test with a budget of its own.
    sfhost::parseLiteral("ones(2)", budget);
    FAIL() << "accepted past the budget";
  } catch (const sfhost::LiteralError& e) {
    // The wording differs from the single-literal message in kBad: it names the 67108864 elements
    // already taken, so that a small literal such as ones(2) is not blamed for the excess alone.
    EXPECT_EQ(e.problem(),
              "with the literals before it (67108864 elements), the literals of the command need "
              "more than 67108864 elements in all, their budget");
    EXPECT_EQ(e.column(), 1u);
  }
  // The refusal of a later literal must leave the earlier one usable.
  const mx::ArrayPtr a = first.toArray();
  EXPECT_EQ(mxGetN(a.get()), sfhost::kMaxLiteralElements);
  // A ParsedLiteral gives up its array once; a second call throws instead of returning an empty or
  // shared result.
  EXPECT_THROW(first.toArray(), sfhost::LiteralError);
  // A fresh budget starts from nothing spent, which shows that the limit belongs to the object and
  // not to the process.
  sfhost::LiteralBudget own;
  EXPECT_NO_THROW(sfhost::parseLiteral("ones(2)", own).toArray());
}

TEST(Literal, CaretLineShowsWhereTheProblemIs) {
  try {
    sfhost::parseLiteral("[1 2; 3]");
    FAIL();
  } catch (const sfhost::LiteralError& e) {
    // The literal is indented by two spaces, so the caret for column 7 comes after 2 + 6 = 8
    // spaces. The expected text has no line break at its end.
    EXPECT_EQ(sfhost::showLiteralError("[1 2; 3]", e),
              "row 2 has 1 column(s) but row 1 has 2 (column 7)\n"
              "  [1 2; 3]\n"
              "        ^");
    EXPECT_EQ(e.column(), 7u);
    EXPECT_EQ(e.problem(), "row 2 has 1 column(s) but row 1 has 2");
  }
  // Columns count bytes; the caret counts characters, so that it stands
  // under the problem after a character of several bytes.
  const std::string wide = "['\xC3\xA9' 1 @]";
  // The accented letter takes two bytes, so '@' is byte 9 but character 8, and the caret stands
  // after 2 + 7 = 9 spaces.
  try {
    sfhost::parseLiteral(wide);
    FAIL();
  } catch (const sfhost::LiteralError& e) {
    EXPECT_EQ(e.column(), 9u);
    EXPECT_EQ(sfhost::showLiteralError(wide, e),
              "unexpected '@' (column 9)\n  " + wide + "\n         ^");
  }
}

// One refused text and its complete display.
struct Shown {
  // Becomes the last part of the test name, so it must be unique in the table and use only
  // letters, digits and underscores.
  const char* label;
  // A std::string, not a const char*, because one row contains a NUL byte and needs its length
  // carried along.
  std::string text;
  std::string shown;  // showLiteralError of the text's error
};

class ShownError : public ::testing::TestWithParam<Shown> {};

// The literal is shown on one line, escaped where a terminal would not show
// it as written, and cut to a window around the problem when long; the
// caret stands under the problem.
TEST_P(ShownError, IsOneLine) {
  const Shown& c = GetParam();
  try {
    sfhost::parseLiteral(c.text);
    FAIL() << "accepted";
  } catch (const sfhost::LiteralError& e) {
    const std::string shown = sfhost::showLiteralError(c.text, e);
    EXPECT_EQ(shown, c.shown);
    // An upper limit independent of the text's length: the rows reach thousands of bytes, and a
    // display that copied the entire text would exceed it.
    EXPECT_LE(shown.size(), e.problem().size() + 400) << "bounded whatever the text";
  }
}

// Repeats whole strings, not characters: repeat("\xC3\xA9", 1000) is 1000 characters but 2000
// bytes, which is why that row reports column 2004. A count of 0 gives an empty string.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += s;
  return out;
}

// Long texts are cut to 60 columns, with "..." at each cut side; the 3 in the caret offsets is the
// width of the leading dots. Near an end the window shifts to stay full: for a problem in the last
// column it shows 59 columns before it, so the caret is at 3 + 59. An escape such as \x80 is four
// columns wide and is not split: beside "' @" there is room for 57 columns, so 14 escapes fit in
// 56 and the caret moves to 3 + 58.
const Shown kShown[] = {
    {"nul", std::string("[1\0]", 4),
     "unexpected control character 0x00 (column 3)\n  [1\\x00]\n    ^"},
    {"invalid_byte", "[1 \x80]", "invalid UTF-8 byte 0x80 (column 4)\n  [1 \\x80]\n     ^"},
    {"invalid_bytes_in_a_string", "['\xFF\xFE' @]",
     "unexpected '@' (column 7)\n  ['\\xFF\\xFE' @]\n  " + std::string(12, ' ') + "^"},
    {"line_break_and_tab", "[1\t2\n3]",
     "row 2 has 1 column(s) but row 1 has 2 (column 6)\n  [1\\t2\\n3]\n         ^"},
    // Caret at column 2001 of 4003: 30 columns shown before it, 29 after.
    {"long_problem_in_the_middle", "[" + repeat("1 ", 1000) + "@" + repeat(" 2", 1000) + "]",
     "unexpected '@' (column 2002)\n  ..." + repeat("1 ", 15) + "@" + repeat(" 2", 14) +
         " ...\n  " + std::string(33, ' ') + "^"},
    {"long_problem_at_the_start", "[" + repeat("1 ", 1000),
     "unterminated '[' (column 1)\n  [" + repeat("1 ", 29) + "1...\n  ^"},
    {"long_problem_at_the_end", "[" + repeat("1 ", 1000) + "@",
     "unexpected '@' (column 2002)\n  ..." + repeat(" 1", 29) + " @\n  " +
         std::string(3 + 59, ' ') + "^"},
    // Characters of several bytes count one column each and are kept whole.
    {"long_text_of_wide_characters", "'" + repeat("\xC3\xA9", 1000) + "' @",
     "unexpected '@' (column 2004)\n  ..." + repeat("\xC3\xA9", 57) + "' @\n  " +
         std::string(3 + 59, ' ') + "^"},
    // Escapes are kept whole too: the window starts at the first one
    // wholly inside it.
    {"long_text_of_escapes", "'" + repeat("\x80", 1000) + "' @",
     "unexpected '@' (column 1004)\n  ..." + repeat("\\x80", 14) + "' @\n  " +
         std::string(3 + 58, ' ') + "^"},
};

// With the empty prefix and the labels as names, a test reads ShownError.IsOneLine/nul, so a
// failure names its case and reordering the rows renames nothing.
INSTANTIATE_TEST_SUITE_P(, ShownError, ::testing::ValuesIn(kShown),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Literal, AStringCannotHoldANul) {
  try {
    // The explicit length of 5 carries the NUL through. Built from the pointer alone, the string
    // would end at "'a" and test an unterminated string instead.
    sfhost::parseLiteral(std::string("'a\0b'", 5));
    FAIL() << "accepted";
  } catch (const sfhost::LiteralError& e) {
    EXPECT_STREQ(e.what(), "a string cannot hold a NUL byte (column 3)");
  }
}

// Unlimited recursion would exhaust the stack on these texts, and that is a crash, not an
// exception a test could catch. The parser therefore has to stop at a depth limit and throw.
TEST(Literal, DeepNestingIsRefusedNotOverflowed) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(sfhost::parseLiteral(deep), sfhost::LiteralError);
  // Signs nest without any bracket, so the limit must cover a chain of unary operators as well.
  const std::string signs = std::string(100000, '-') + "1";
  EXPECT_THROW(sfhost::parseLiteral(signs), sfhost::LiteralError);
  // The limit must still leave room for ordinary nesting: 50 levels of brackets have to parse.
  EXPECT_NO_THROW(sfhost::parseLiteral(std::string(50, '[') + "1" + std::string(50, ']')));
}

// Checks the three compressed arrays directly. In "sparse([0 5; 7 0; 0 9])" column 0 holds 7 in
// row 1, and column 1 holds 5 in row 0 and 9 in row 2. Read down the columns, that gives pr {7, 5,
// 9} and ir {1, 0, 2}, and jc {0, 1, 3} marks where each column starts.
TEST(Literal, SparseIsStoredCompressedByColumn) {
  struct Case {
    const char* text;
    std::size_t rows, cols;
    // jc has cols + 1 entries: column j owns entries jc[j] up to but not including jc[j + 1], and
    // the last entry is the number of stored elements. Rows in ir count from 0, though the
    // literals count from 1.
    std::vector<mwIndex> jc, ir;
    std::vector<double> pr, pi;
  };
  // Repeated positions add up: (1, 1) is given 4 and 6 and stores 10, and the size 2x1 comes from
  // the largest indices. Zeros are dropped but NaN is stored, and a purely imaginary 3i keeps an
  // entry whose real part is 0.
  const Case cases[] = {
      {"sparse([0 5; 7 0; 0 9])", 3, 2, {0, 1, 3}, {1, 0, 2}, {7, 5, 9}, {}},
      {"sparse(2, 3)", 2, 3, {0, 0, 0, 0}, {}, {}, {}},
      {"sparse([1 2 1], [1 1 1], [4 5 6])", 2, 1, {0, 2}, {0, 1}, {10, 5}, {}},
      {"sparse(2, 2, 3i, 3, 3)", 3, 3, {0, 0, 1, 1}, {1}, {0}, {3}},
      {"sparse([1 NaN 0])", 1, 3, {0, 1, 2, 2}, {0, 0}, {1, NAN}, {}},
  };
  for (const Case& c : cases) {
    // All the cases share one test body, so this adds the literal's text to any failure message.
    SCOPED_TRACE(c.text);
    mx::ArrayPtr a = sfhost::parseLiteral(c.text);
    ASSERT_TRUE(mxIsSparse(a.get()));
    ASSERT_TRUE(mxIsDouble(a.get()));
    EXPECT_EQ(mxIsComplex(a.get()), !c.pi.empty());
    ASSERT_EQ(mxGetM(a.get()), c.rows);
    ASSERT_EQ(mxGetN(a.get()), c.cols);
    // Runs to j == cols on purpose, so that the closing entry, the count of stored elements, is
    // checked too.
    for (std::size_t j = 0; j <= c.cols; ++j) EXPECT_EQ(mxGetJc(a.get())[j], c.jc[j]);
    for (std::size_t k = 0; k < c.ir.size(); ++k) {
      EXPECT_EQ(mxGetIr(a.get())[k], c.ir[k]);
      EXPECT_TRUE(testsupport::sameBitsOrNaN(mxGetPr(a.get())[k], c.pr[k]));
      if (!c.pi.empty()) {
        EXPECT_EQ(mxGetPi(a.get())[k], c.pi[k]);
      }
    }
  }
}

// Cells are stored down the columns like numbers: index 0 is [3 2], 1 is {1, {}}, 2 is 'ab' and 3
// is int8(4).
TEST(Literal, CellsNest) {
  mx::ArrayPtr a = sfhost::parseLiteral("{[3 2], 'ab'; {1, {}}, int8(4)}");
  ASSERT_TRUE(mxIsCell(a.get()));
  ASSERT_EQ(mxGetM(a.get()), 2u);
  ASSERT_EQ(mxGetN(a.get()), 2u);
  // mxGetCell returns a pointer into the parent, which still owns the element, so a must outlive
  // dims and inner and neither may be freed.
  const mxArray* dims = mxGetCell(a.get(), 0);
  EXPECT_TRUE(mxIsDouble(dims));
  EXPECT_EQ(mxGetNumberOfElements(dims), 2u);
  const mxArray* inner = mxGetCell(a.get(), 1);
  ASSERT_TRUE(mxIsCell(inner));
  EXPECT_EQ(mxGetN(inner), 2u);
  // Inside braces an empty cell is an element of its own, unlike the empty parts that vanish
  // inside square brackets.
  EXPECT_TRUE(mxIsCell(mxGetCell(inner, 1)));
  EXPECT_TRUE(mxIsEmpty(mxGetCell(inner, 1)));
  EXPECT_TRUE(mxIsChar(mxGetCell(a.get(), 2)));
  EXPECT_EQ(mxGetClassID(mxGetCell(a.get(), 3)), mxINT8_CLASS);

  mx::ArrayPtr empty = sfhost::parseLiteral("{}");
  EXPECT_TRUE(mxIsCell(empty.get()));
  EXPECT_TRUE(mxIsEmpty(empty.get()));
  // Square brackets join cells instead of nesting them: one element beside two gives a 1x3 cell.
  mx::ArrayPtr joined = sfhost::parseLiteral("[{1} {2, 3}]");
  EXPECT_TRUE(mxIsCell(joined.get()));
  EXPECT_EQ(mxGetN(joined.get()), 3u);
}

}  // namespace
