// Values while they are built (doubles already converted to their class,
// sparse ones dense), what they cost the budget, and the library arrays
// made of them once a literal is whole.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "literal_parser.hpp"

namespace sfhost::literal {

namespace {

template <typename T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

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

std::string shape(const Value& v) {
  return std::to_string(v.rows) + "x" + std::to_string(v.cols);
}

Value numeric(std::size_t rows, std::size_t cols, mxClassID cls) {
  Value v;
  v.cls = cls;
  v.rows = rows;
  v.cols = cols;
  v.re.assign(rows * cols, 0.0);
  return v;
}

Value scalar(double re, double im, bool complex) {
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

}  // namespace sfhost::literal
