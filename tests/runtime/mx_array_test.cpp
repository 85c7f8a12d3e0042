/*
 * Pins down how the mxArray functions create, describe, read, copy and refuse arrays. A table of
 * 2x3 arrays, one row per class and storage kind, goes through the same set of predicates and data
 * accessors, and separate tests take the edges: null arguments, sizes that cannot exist, zero
 * dimensions, sparse columns, text encoding and nested cells. Arrays are held in mx::ArrayPtr, so
 * they are released when a test ends, except those handed to a cell, which then belong to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "matrix.h"
#include "mx_ptr.hpp"

// Under AddressSanitizer an impossible allocation must fail like it does
// with the system allocator, not abort the process.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// The expected answers for one kind of 2x3 array. The array comes from a factory function and not
// from a stored pointer, so the static table allocates nothing and the test that runs the row owns
// what it makes.
struct ClassCase {
  const char* label;
  std::function<mxArray*()> make;
  const char* className;
  bool numeric, isDouble, complex, sparse, logical, isChar, cell;
  size_t elementSize;
  bool hasPr;    // mxGetPr non-NULL
  bool hasData;  // mxGetData non-NULL
};

class ClassPredicates : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassPredicates, PerClass) {
  const ClassCase& c = GetParam();
  mx::ArrayPtr a(c.make());
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(mxGetClassName(a.get()), c.className);
  EXPECT_EQ(mxIsNumeric(a.get()), c.numeric);
  EXPECT_EQ(mxIsDouble(a.get()), c.isDouble);
  EXPECT_EQ(mxIsComplex(a.get()), c.complex);
  EXPECT_EQ(mxIsSparse(a.get()), c.sparse);
  EXPECT_EQ(mxIsLogical(a.get()), c.logical);
  EXPECT_EQ(mxIsChar(a.get()), c.isChar);
  EXPECT_EQ(mxIsCell(a.get()), c.cell);
  EXPECT_EQ(mxGetElementSize(a.get()), c.elementSize);
  EXPECT_EQ(mxGetPr(a.get()) != nullptr, c.hasPr);
  // The double-typed accessors answer for double data alone: a complex int32 array has no mxGetPi,
  // though the next accessors do return its real and imaginary data. This is why the condition
  // needs both flags.
  EXPECT_EQ(mxGetPi(a.get()) != nullptr, c.hasPr && c.complex);
  EXPECT_EQ(mxGetData(a.get()) != nullptr, c.hasData);
  EXPECT_EQ(mxGetImagData(a.get()) != nullptr, c.complex);
  EXPECT_EQ(mxGetLogicals(a.get()) != nullptr, c.logical);
  EXPECT_EQ(mxGetChars(a.get()) != nullptr, c.isChar);
  EXPECT_EQ(mxGetIr(a.get()) != nullptr, c.sparse);
  EXPECT_EQ(mxGetJc(a.get()) != nullptr, c.sparse);
  EXPECT_FALSE(mxIsEmpty(a.get()));
  // The sparse rows reserve room for four non-zeros, yet the element count stays 2 * 3 = 6: it
  // follows the shape and not the storage.
  EXPECT_EQ(mxGetNumberOfElements(a.get()), 6u);
  EXPECT_EQ(mxGetM(a.get()), 2u);
  EXPECT_EQ(mxGetN(a.get()), 3u);
}

// Builds a row for a full numeric class. The lambda copies its arguments, because it runs long
// after this call has returned.
ClassCase numericCase(const char* label, mxClassID cls, const char* name,
                      size_t size, bool complex) {
  // The values are positional and must follow the field order of ClassCase: numeric is true,
  // isDouble and hasPr depend on the class, and sparse, logical, isChar and cell are false.
  return {label,
          [=] { return mxCreateNumericMatrix(2, 3, cls, complex ? mxCOMPLEX : mxREAL); },
          name, true, cls == mxDOUBLE_CLASS, complex, false, false, false, false,
          size, cls == mxDOUBLE_CLASS, true};
}

const ClassCase kClassCases[] = {
    numericCase("double", mxDOUBLE_CLASS, "double", 8, false),
    numericCase("double_complex", mxDOUBLE_CLASS, "double", 8, true),
    numericCase("single", mxSINGLE_CLASS, "single", 4, false),
    numericCase("single_complex", mxSINGLE_CLASS, "single", 4, true),
    numericCase("int8", mxINT8_CLASS, "int8", 1, false),
    numericCase("uint8", mxUINT8_CLASS, "uint8", 1, false),
    numericCase("int16", mxINT16_CLASS, "int16", 2, false),
    numericCase("uint16", mxUINT16_CLASS, "uint16", 2, false),
    numericCase("int32", mxINT32_CLASS, "int32", 4, false),
    numericCase("int32_complex", mxINT32_CLASS, "int32", 4, true),
    numericCase("uint32", mxUINT32_CLASS, "uint32", 4, false),
    numericCase("int64", mxINT64_CLASS, "int64", 8, false),
    numericCase("uint64", mxUINT64_CLASS, "uint64", 8, false),
    {"logical", [] { return mxCreateLogicalMatrix(2, 3); }, "logical", false, false,
     false, false, true, false, false, 1, false, true},
    {"char", [] { return mxCreateCharMatrixFromStrings(2, std::array<const char*, 2>{"abc", "de"}.data()); },
     "char", false, false, false, false, false, true, false, 2, false, true},
    {"sparse", [] { return mxCreateSparse(2, 3, 4, mxREAL); }, "double", true, true,
     false, true, false, false, false, 8, true, true},
    {"sparse_complex", [] { return mxCreateSparse(2, 3, 4, mxCOMPLEX); }, "double",
     true, true, true, true, false, false, false, 8, true, true},
    {"cell", [] { return mxCreateCellMatrix(2, 3); }, "cell", false, false, false,
     false, false, false, true, sizeof(mxArray*), false, false},
};

// The label becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Classes, ClassPredicates, ::testing::ValuesIn(kClassCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(MxArray, ReadFunctionsAcceptNull) {
  // A null array is not empty, although its element count below is 0: "empty" is a statement about
  // an array that exists.
  EXPECT_FALSE(mxIsEmpty(nullptr));
  EXPECT_FALSE(mxIsSparse(nullptr));
  EXPECT_FALSE(mxIsComplex(nullptr));
  EXPECT_FALSE(mxIsNumeric(nullptr));
  EXPECT_FALSE(mxIsDouble(nullptr));
  EXPECT_FALSE(mxIsChar(nullptr));
  EXPECT_FALSE(mxIsCell(nullptr));
  EXPECT_EQ(mxGetClassID(nullptr), mxUNKNOWN_CLASS);
  EXPECT_STREQ(mxGetClassName(nullptr), "unknown");
  EXPECT_EQ(mxGetNumberOfElements(nullptr), 0u);
  EXPECT_EQ(mxGetM(nullptr), 0u);
  EXPECT_EQ(mxGetN(nullptr), 0u);
  EXPECT_EQ(mxGetNumberOfDimensions(nullptr), 0u);
  EXPECT_EQ(mxGetDimensions(nullptr), nullptr);
  EXPECT_EQ(mxGetPr(nullptr), nullptr);
  EXPECT_EQ(mxGetPi(nullptr), nullptr);
  EXPECT_EQ(mxGetData(nullptr), nullptr);
  EXPECT_EQ(mxGetIr(nullptr), nullptr);
  EXPECT_EQ(mxGetCell(nullptr, 0), nullptr);
  EXPECT_EQ(mxGetScalar(nullptr), 0.0);
  EXPECT_EQ(mxArrayToString(nullptr), nullptr);
  EXPECT_EQ(mxDuplicateArray(nullptr), nullptr);
  // These two return nothing; coming back without a crash is the whole check.
  mxSetCell(nullptr, 0, nullptr);
  mxDestroyArray(nullptr);
}

TEST(MxArray, ImpossibleSizesGiveNull) {
  const size_t big = std::numeric_limits<size_t>::max();
  // 2^33 * 2^33 is 2^66, which wraps to 0 in 64 bits, so an unchecked product would look like a
  // tiny request.
  const size_t half = size_t{1} << 33;  // half * half overflows 64 bits
  const mwSize dims3[3] = {half, half, 2};
  // Element counts that overflow, byte counts that overflow, and byte counts
  // that fit a size_t but no machine.
  EXPECT_EQ(mxCreateDoubleMatrix(half, half, mxREAL), nullptr);
  EXPECT_EQ(mxCreateDoubleMatrix(big, 2, mxREAL), nullptr);
  // The count 2^61 fits, but at 8 bytes each it makes 2^64 bytes, which wraps to 0.
  EXPECT_EQ(mxCreateDoubleMatrix(size_t{1} << 61, 1, mxREAL), nullptr);
  EXPECT_EQ(mxCreateNumericMatrix(size_t{1} << 30, size_t{1} << 30, mxINT8_CLASS, mxREAL),
            nullptr);
  EXPECT_EQ(mxCreateNumericMatrix(size_t{1} << 31, size_t{1} << 31, mxUINT8_CLASS, mxCOMPLEX),
            nullptr);
  EXPECT_EQ(mxCreateNumericArray(3, dims3, mxDOUBLE_CLASS, mxREAL), nullptr);
  EXPECT_EQ(mxCreateLogicalMatrix(half, half), nullptr);
  // 2^62 cells fit as a count; the pointers to them, 8 bytes each, would need 2^65 bytes.
  EXPECT_EQ(mxCreateCellMatrix(size_t{1} << 31, size_t{1} << 31), nullptr);
  EXPECT_EQ(mxCreateSparse(half, half, 1, mxREAL), nullptr);
  // Compressed columns need one column pointer more than there are columns, and the largest size_t
  // plus one is 0.
  EXPECT_EQ(mxCreateSparse(2, big, 1, mxREAL), nullptr);
  // The 2x2 shape is harmless here; the reserved non-zeros overflow, since 2^62 values of 8 bytes
  // make 2^65 bytes.
  EXPECT_EQ(mxCreateSparse(2, 2, size_t{1} << 62, mxREAL), nullptr);
  EXPECT_EQ(mxMalloc(big), nullptr);
  EXPECT_EQ(mxCalloc(big, 2), nullptr);
}

TEST(MxArray, NumericCreatorsRefuseOtherClasses) {
  for (mxClassID c : {mxCELL_CLASS, mxCHAR_CLASS, mxLOGICAL_CLASS, mxSTRUCT_CLASS,
                      mxUNKNOWN_CLASS, mxFUNCTION_CLASS}) {
    EXPECT_EQ(mxCreateNumericMatrix(1, 1, c, mxREAL), nullptr) << c;
  }
}

TEST(MxArray, EmptyWhenAnyDimensionIsZero) {
  const mwSize dims[3] = {2, 0, 3};
  mx::ArrayPtr nd(mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL));
  mx::ArrayPtr row(mxCreateDoubleMatrix(0, 4, mxREAL));
  mx::ArrayPtr sparse(mxCreateSparse(3, 0, 0, mxREAL));
  mx::ArrayPtr text(mxCreateString(""));
  mx::ArrayPtr cell(mxCreateCellMatrix(0, 0));
  for (const mxArray* a : {nd.get(), row.get(), sparse.get(), text.get(), cell.get()}) {
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(mxIsEmpty(a));
    EXPECT_EQ(mxGetNumberOfElements(a), 0u);
  }
  // An array without elements keeps its shape: 0x4 still reports four columns.
  EXPECT_EQ(mxGetN(row.get()), 4u);
  EXPECT_EQ(mxGetNumberOfDimensions(nd.get()), 3u);
}

TEST(MxArray, NdShapesDropAndPadSingletons) {
  const mwSize d4[4] = {2, 3, 4, 1};
  mx::ArrayPtr a(mxCreateNumericArray(4, d4, mxSINGLE_CLASS, mxREAL));
  ASSERT_NE(a, nullptr);
  // The trailing 1 of 2x3x4x1 is dropped, which leaves three dimensions. mxGetN folds what follows
  // the rows into one number, here 3 * 4 = 12.
  ASSERT_EQ(mxGetNumberOfDimensions(a.get()), 3u);
  EXPECT_EQ(mxGetDimensions(a.get())[2], 4u);
  EXPECT_EQ(mxGetNumberOfElements(a.get()), 24u);
  EXPECT_EQ(mxGetN(a.get()), 12u);

  const mwSize d1[1] = {5};
  mx::ArrayPtr column(mxCreateNumericArray(1, d1, mxINT16_CLASS, mxREAL));
  ASSERT_NE(column, nullptr);
  // An array has at least two dimensions, so a single dimension of 5 becomes a 5x1 column.
  EXPECT_EQ(mxGetNumberOfDimensions(column.get()), 2u);
  EXPECT_EQ(mxGetM(column.get()), 5u);
  EXPECT_EQ(mxGetN(column.get()), 1u);
}

TEST(MxArray, NewArraysAreZeroFilled) {
  mx::ArrayPtr a(mxCreateDoubleMatrix(3, 3, mxCOMPLEX));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(mxGetPr(a.get())[i], 0.0);
    // -0.0 compares equal to 0.0, so the sign bit needs its own check.
    EXPECT_FALSE(std::signbit(mxGetPr(a.get())[i]));
    EXPECT_EQ(mxGetPi(a.get())[i], 0.0);
  }
}

TEST(MxArray, SparseUsesCompressedColumns) {
  // [0 5; 7 0; 0 9] stored column by column.
  mx::ArrayPtr s(mxCreateSparse(3, 2, 4, mxREAL));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mxGetNzmax(s.get()), 4u);
  EXPECT_EQ(mxGetNumberOfElements(s.get()), 6u);
  // Column j owns the entries jc[j] up to, but not including, jc[j + 1], so two columns need three
  // pointers.
  mwIndex* jc = mxGetJc(s.get());
  for (int j = 0; j <= 2; ++j) EXPECT_EQ(jc[j], 0u) << "no non-zero stored yet";
  mwIndex* ir = mxGetIr(s.get());
  double* pr = mxGetPr(s.get());
  EXPECT_EQ(pr, mxGetData(s.get()));
  // Row indices count from 0: the 7 sits in row 1 of column 0, the 5 and the 9 in rows 0 and 2 of
  // column 1.
  ir[0] = 1, pr[0] = 7;
  ir[1] = 0, pr[1] = 5;
  ir[2] = 2, pr[2] = 9;
  // With jc = {0, 1, 3}, column 0 holds entry 0 and column 1 holds entries 1 and 2; the fourth
  // reserved slot stays unused.
  jc[1] = 1, jc[2] = 3;
  // The scalar is the matrix element (0,0), not the first stored value, which would be 7.
  EXPECT_EQ(mxGetScalar(s.get()), 0.0) << "element (0,0) is not stored";

  mx::ArrayPtr copy(mxDuplicateArray(s.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(mxIsSparse(copy.get()));
  EXPECT_EQ(mxGetNzmax(copy.get()), 4u);
  // Different storage with equal contents shows a copy and not a second handle on the same data.
  EXPECT_NE(mxGetPr(copy.get()), pr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(mxGetIr(copy.get())[k], ir[k]);
    EXPECT_EQ(mxGetPr(copy.get())[k], pr[k]);
  }
  for (int j = 0; j <= 2; ++j) EXPECT_EQ(mxGetJc(copy.get())[j], jc[j]);
}

TEST(MxArray, SparseWithNoRoomStillHasOneSlot) {
  mx::ArrayPtr s(mxCreateSparse(2, 2, 0, mxCOMPLEX));
  ASSERT_NE(s, nullptr);
  // A request for no room is raised to one slot, so the data pointers are usable even then.
  EXPECT_EQ(mxGetNzmax(s.get()), 1u);
  EXPECT_NE(mxGetPi(s.get()), nullptr);
}

TEST(MxArray, ScalarReadsTheFirstElementOfAnyClass) {
  mx::ArrayPtr d(mxCreateDoubleScalar(-2.5));
  mx::ArrayPtr i8(mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL));
  static_cast<int8_t*>(mxGetData(i8.get()))[0] = -7;
  mx::ArrayPtr u64(mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL));
  static_cast<uint64_t*>(mxGetData(u64.get()))[0] = 1ull << 60;
  mx::ArrayPtr f(mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL));
  static_cast<float*>(mxGetData(f.get()))[0] = 0.5f;
  mx::ArrayPtr b(mxCreateLogicalScalar(true));
  mx::ArrayPtr c(mxCreateString("A"));
  mx::ArrayPtr cell(mxCreateCellMatrix(1, 1));
  EXPECT_EQ(mxGetScalar(d.get()), -2.5);
  EXPECT_EQ(mxGetScalar(i8.get()), -7.0);
  // 2^60 is a power of two, so the conversion from uint64 to double is exact.
  EXPECT_EQ(mxGetScalar(u64.get()), 1152921504606846976.0);
  EXPECT_EQ(mxGetScalar(f.get()), 0.5);
  EXPECT_EQ(mxGetScalar(b.get()), 1.0);
  EXPECT_EQ(mxGetScalar(c.get()), 65.0);
  // A cell has no numeric first element and reads as 0.
  EXPECT_EQ(mxGetScalar(cell.get()), 0.0);
}

TEST(MxArray, StringsAreUtf16CodeUnits) {
  // "aé€😀": 1 + 1 + 1 + 2 code units.
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  mx::ArrayPtr s(mxCreateString(text));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(mxGetN(s.get()), 5u);
  EXPECT_EQ(mxGetM(s.get()), 1u);
  const mxChar* u = mxGetChars(s.get());
  EXPECT_EQ(u[0], 0x61);
  EXPECT_EQ(u[1], 0xE9);
  EXPECT_EQ(u[2], 0x20AC);
  // U+1F600 lies above 0xFFFF and takes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper
  // ten bits give 0xD800 + 0x3D and whose lower ten give 0xDC00 + 0x200.
  EXPECT_EQ(u[3], 0xD83D);
  EXPECT_EQ(u[4], 0xDE00);
  char* back = mxArrayToString(s.get());
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, text);
  // The text returned by mxArrayToString belongs to the caller and goes back through mxFree.
  mxFree(back);

  mx::ArrayPtr bad(mxCreateString("x\xFFy"));
  // The byte 0xFF cannot occur in UTF-8. It becomes one replacement character, so its neighbours
  // keep their places and the length is still 3.
  ASSERT_EQ(mxGetN(bad.get()), 3u);
  EXPECT_EQ(mxGetChars(bad.get())[1], 0xFFFD);

  mx::ArrayPtr number(mxCreateDoubleScalar(1));
  EXPECT_EQ(mxArrayToString(number.get()), nullptr);
}

TEST(MxArray, CharRowsArePaddedWithBlanksColumnMajor) {
  const char* rows[] = {"ab", "cde"};
  mx::ArrayPtr m(mxCreateCharMatrixFromStrings(2, rows));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(mxGetM(m.get()), 2u);
  ASSERT_EQ(mxGetN(m.get()), 3u);
  char* flat = mxArrayToString(m.get());
  // The rows "ab " and "cde" are read down the columns: a c, b d, blank e.
  EXPECT_STREQ(flat, "acbd e");
  mxFree(flat);
}

TEST(MxArray, CellsOwnTheirElementsAndDuplicateDeeply) {
  mx::ArrayPtr cell(mxCreateCellMatrix(1, 2));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(mxGetCell(cell.get(), 0), nullptr);
  // The new array has no ArrayPtr of its own because the cell takes it over; a second owner would
  // release it twice.
  mxSetCell(cell.get(), 0, mxCreateDoubleScalar(3));
  mxArray* inner = mxCreateCellMatrix(1, 1);
  mxSetCell(inner, 0, mxCreateString("x"));
  mxSetCell(cell.get(), 1, inner);
  mxSetCell(cell.get(), 2, nullptr);  // out of range: ignored
  EXPECT_EQ(mxGetCell(cell.get(), 2), nullptr);

  mx::ArrayPtr copy(mxDuplicateArray(cell.get()));
  ASSERT_NE(copy, nullptr);
  mxArray* copiedInner = mxGetCell(copy.get(), 1);
  ASSERT_NE(copiedInner, nullptr);
  // The nested cell must be a new array as well, or both outer cells would release the same one.
  EXPECT_NE(copiedInner, inner);
  EXPECT_TRUE(mxIsChar(mxGetCell(copiedInner, 0)));
  EXPECT_EQ(mxGetScalar(mxGetCell(copy.get(), 0)), 3.0);
  // Changing the original after the copy shows that the two share no number.
  mxGetPr(mxGetCell(cell.get(), 0))[0] = 4;
  EXPECT_EQ(mxGetScalar(mxGetCell(copy.get(), 0)), 3.0);
}

TEST(MxArray, FloatingPointHelpers) {
  EXPECT_TRUE(mxIsInf(mxGetInf()));
  EXPECT_TRUE(mxIsNaN(mxGetNaN()));
  EXPECT_EQ(mxGetEps(), std::numeric_limits<double>::epsilon());
  // The finite cases include both zeros and the smallest subnormal, 4.9e-324; the sign of an
  // infinity makes no difference.
  struct {
    double v;
    bool finite;
  } cases[] = {{0.0, true}, {-0.0, true}, {1e308, true}, {4.9e-324, true},
               {mxGetInf(), false}, {-mxGetInf(), false}, {mxGetNaN(), false}};
  for (const auto& c : cases) EXPECT_EQ(mxIsFinite(c.v), c.finite) << c.v;
}

}  // namespace
