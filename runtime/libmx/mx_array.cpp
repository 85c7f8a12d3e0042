// The array library. An mxArray is a class id, a shape and up to two data
// blocks (real and imaginary parts, stored separately), plus the compressed
// column index of a sparse array or the element handles of a cell array.
//
// Nothing here throws or aborts: a size whose byte count overflows, or
// memory that cannot be had, makes a create function return NULL, and
// every read function answers a NULL array with 0 / false / NULL.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "matrix.h"
#include "mx_classes.hpp"
#include "mx_text.hpp"

namespace {

// Largest single allocation we attempt; beyond this a size is refused
// before the allocator is asked (some allocators abort instead of failing).
constexpr size_t kMaxBytes = static_cast<size_t>(PTRDIFF_MAX);

bool mulOverflows(size_t a, size_t b, size_t* out) {
  return __builtin_mul_overflow(a, b, out);
}

// calloc with at least one element, so that an empty array still has a
// valid (unreadable) data address, and with the byte cap applied.
void* zeroBlock(size_t count, size_t size) {
  size_t bytes = 0;
  if (count == 0) count = 1;
  if (mulOverflows(count, size, &bytes) || bytes > kMaxBytes) return nullptr;
  return std::calloc(count, size);
}

bool isNumericClass(mxClassID c) { return mx::classInfo(c).numeric; }

size_t elementSize(mxClassID c) { return mx::classInfo(c).elementSize; }

}  // namespace

// The array itself. Members are managed by the factory functions below;
// the destructor releases everything the array owns, cells included.
struct mxArray_tag {
  mxClassID cls = mxUNKNOWN_CLASS;
  bool complex = false;
  bool sparse = false;
  mwSize ndim = 0;
  mwSize* dims = nullptr;  // ndim entries, ndim >= 2
  size_t numel = 0;        // product of dims
  void* re = nullptr;      // numel elements, or nzmax for sparse
  void* im = nullptr;      // complex only
  mwIndex* ir = nullptr;   // sparse: nzmax row indices
  mwIndex* jc = nullptr;   // sparse: n + 1 column starts
  mwSize nzmax = 0;
  mxArray** cells = nullptr;  // cell: numel handles (NULL = empty)

  mxArray_tag() = default;
  mxArray_tag(const mxArray_tag&) = delete;
  mxArray_tag& operator=(const mxArray_tag&) = delete;
  ~mxArray_tag() {
    if (cells != nullptr) {
      for (size_t i = 0; i < numel; ++i) delete cells[i];
      std::free(cells);
    }
    std::free(dims);
    std::free(re);
    std::free(im);
    std::free(ir);
    std::free(jc);
  }

  // Sets the shape; trailing singleton dimensions past the second are
  // dropped, fewer than two dimensions are padded with ones (ndim 0 gives
  // 0x0). False when the element count overflows or memory is short.
  bool setShape(mwSize n, const mwSize* d) {
    mwSize keep = n;
    while (keep > 2 && d[keep - 1] == 1) --keep;
    const mwSize stored = keep < 2 ? 2 : keep;
    mwSize* nd = static_cast<mwSize*>(zeroBlock(stored, sizeof(mwSize)));
    if (nd == nullptr) return false;
    for (mwSize i = 0; i < stored; ++i)
      nd[i] = i < keep ? d[i] : (n == 0 ? 0 : 1);
    size_t count = 1;
    for (mwSize i = 0; i < stored; ++i) {
      if (mulOverflows(count, nd[i], &count)) {
        std::free(nd);
        return false;
      }
    }
    std::free(dims);
    dims = nd;
    ndim = stored;
    numel = count;
    return true;
  }
};

namespace {

mxArray* newArray() { return new (std::nothrow) mxArray_tag; }

// A full array of class `cls` and the given shape, zero-filled.
mxArray* makeFull(mwSize ndim, const mwSize* dims, mxClassID cls,
                  bool complex) {
  const size_t es = elementSize(cls);
  if (es == 0) return nullptr;
  mxArray* a = newArray();
  if (a == nullptr) return nullptr;
  a->cls = cls;
  a->complex = complex;
  if (!a->setShape(ndim, dims)) {
    delete a;
    return nullptr;
  }
  if (cls == mxCELL_CLASS) {
    a->cells = static_cast<mxArray**>(zeroBlock(a->numel, es));
    if (a->cells == nullptr) {
      delete a;
      return nullptr;
    }
    return a;
  }
  a->re = zeroBlock(a->numel, es);
  if (a->re == nullptr || (complex && (a->im = zeroBlock(a->numel, es)) == nullptr)) {
    delete a;
    return nullptr;
  }
  return a;
}

mxArray* makeFull2(mwSize m, mwSize n, mxClassID cls, bool complex) {
  const mwSize dims[2] = {m, n};
  return makeFull(2, dims, cls, complex);
}

template <typename T>
double firstAsDouble(const void* p) {
  return static_cast<double>(*static_cast<const T*>(p));
}

// One code point of UTF-8 from p (before end), advancing p past it; a
// malformed sequence gives U+FFFD.
uint32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
  uint32_t cp = 0;
  int extra = 0;
  const unsigned char b = *p++;
  if (b < 0x80) return b;
  if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1Fu, extra = 1;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0Fu, extra = 2;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07u, extra = 3;
  } else {
    return 0xFFFD;
  }
  for (int i = 0; i < extra; ++i) {
    if (p == end || (*p & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (*p & 0x3Fu);
    ++p;
  }
  static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// The UTF-8 bytes of one code point, through put(byte); a surrogate or a
// value past U+10FFFF is written as U+FFFD.
template <class Put>
void encodeUtf8(uint32_t cp, Put&& put) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// Appends the UTF-16 code units of one UTF-8 string; malformed bytes
// become U+FFFD.
size_t utf8ToUtf16(const char* s, mxChar* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const auto* end = p + std::strlen(s);
  size_t n = 0;
  auto put = [&](mxChar u) {
    if (out != nullptr) out[n] = u;
    ++n;
  };
  while (p != end) {
    uint32_t cp = decodeUtf8(p, end);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<mxChar>(0xD800 + (cp >> 10)));
      put(static_cast<mxChar>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<mxChar>(cp));
    }
  }
  return n;
}

// UTF-8 bytes of `n` UTF-16 code units; lone surrogates become U+FFFD.
size_t utf16ToUtf8(const mxChar* s, size_t n, char* out) {
  size_t k = 0;
  auto put = [&](uint32_t byte) {
    if (out != nullptr) out[k] = static_cast<char>(byte);
    ++k;
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    }
    encodeUtf8(cp, put);
  }
  return k;
}

}  // namespace

extern "C" {

bool mxIsEmpty(const mxArray* pa) { return pa != nullptr && pa->numel == 0; }
bool mxIsSparse(const mxArray* pa) { return pa != nullptr && pa->sparse; }
bool mxIsComplex(const mxArray* pa) { return pa != nullptr && pa->complex; }
bool mxIsNumeric(const mxArray* pa) {
  return pa != nullptr && isNumericClass(pa->cls);
}
bool mxIsDouble(const mxArray* pa) {
  return pa != nullptr && pa->cls == mxDOUBLE_CLASS;
}
bool mxIsSingle(const mxArray* pa) {
  return pa != nullptr && pa->cls == mxSINGLE_CLASS;
}
bool mxIsLogical(const mxArray* pa) {
  return pa != nullptr && pa->cls == mxLOGICAL_CLASS;
}
bool mxIsChar(const mxArray* pa) { return pa != nullptr && pa->cls == mxCHAR_CLASS; }
bool mxIsCell(const mxArray* pa) { return pa != nullptr && pa->cls == mxCELL_CLASS; }
bool mxIsFinite(double value) { return std::isfinite(value); }
bool mxIsInf(double value) { return std::isinf(value); }
bool mxIsNaN(double value) { return std::isnan(value); }
double mxGetInf(void) { return std::numeric_limits<double>::infinity(); }
double mxGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }
double mxGetEps(void) { return DBL_EPSILON; }

mxClassID mxGetClassID(const mxArray* pa) {
  return pa == nullptr ? mxUNKNOWN_CLASS : pa->cls;
}

const char* mxGetClassName(const mxArray* pa) {
  return mx::classInfo(mxGetClassID(pa)).name;
}

size_t mxGetNumberOfElements(const mxArray* pa) {
  return pa == nullptr ? 0 : pa->numel;
}
size_t mxGetM(const mxArray* pa) { return pa == nullptr ? 0 : pa->dims[0]; }
// The product of every dimension after the first, as for a 2-d view.
size_t mxGetN(const mxArray* pa) {
  if (pa == nullptr) return 0;
  size_t n = 1;
  for (mwSize i = 1; i < pa->ndim; ++i) n *= pa->dims[i];
  return n;
}
mwSize mxGetNumberOfDimensions(const mxArray* pa) {
  return pa == nullptr ? 0 : pa->ndim;
}
const mwSize* mxGetDimensions(const mxArray* pa) {
  return pa == nullptr ? nullptr : pa->dims;
}
size_t mxGetElementSize(const mxArray* pa) {
  return pa == nullptr ? 0 : elementSize(pa->cls);
}

double* mxGetPr(const mxArray* pa) {
  return mxIsDouble(pa) ? static_cast<double*>(pa->re) : nullptr;
}
double* mxGetPi(const mxArray* pa) {
  return mxIsDouble(pa) ? static_cast<double*>(pa->im) : nullptr;
}
void* mxGetData(const mxArray* pa) {
  return pa == nullptr || pa->cls == mxCELL_CLASS ? nullptr : pa->re;
}
void* mxGetImagData(const mxArray* pa) {
  return pa == nullptr ? nullptr : pa->im;
}
mxLogical* mxGetLogicals(const mxArray* pa) {
  return mxIsLogical(pa) ? static_cast<mxLogical*>(pa->re) : nullptr;
}
mxChar* mxGetChars(const mxArray* pa) {
  return mxIsChar(pa) ? static_cast<mxChar*>(pa->re) : nullptr;
}

// The value of the first element (element (0,0) of a sparse array), real
// part, as a double; 0 for an empty or non-numeric array.
double mxGetScalar(const mxArray* pa) {
  if (pa == nullptr || pa->numel == 0 || pa->re == nullptr) return 0.0;
  if (pa->sparse && (pa->jc[1] == 0 || pa->ir[0] != 0)) return 0.0;
  switch (pa->cls) {
    case mxDOUBLE_CLASS: return firstAsDouble<double>(pa->re);
    case mxSINGLE_CLASS: return firstAsDouble<float>(pa->re);
    case mxINT8_CLASS: return firstAsDouble<int8_t>(pa->re);
    case mxUINT8_CLASS: return firstAsDouble<uint8_t>(pa->re);
    case mxINT16_CLASS: return firstAsDouble<int16_t>(pa->re);
    case mxUINT16_CLASS: return firstAsDouble<uint16_t>(pa->re);
    case mxINT32_CLASS: return firstAsDouble<int32_t>(pa->re);
    case mxUINT32_CLASS: return firstAsDouble<uint32_t>(pa->re);
    case mxINT64_CLASS: return firstAsDouble<int64_t>(pa->re);
    case mxUINT64_CLASS: return firstAsDouble<uint64_t>(pa->re);
    case mxLOGICAL_CLASS: return *static_cast<const mxLogical*>(pa->re) ? 1.0 : 0.0;
    case mxCHAR_CLASS: return firstAsDouble<mxChar>(pa->re);
    default: return 0.0;
  }
}

mwIndex* mxGetIr(const mxArray* pa) { return mxIsSparse(pa) ? pa->ir : nullptr; }
mwIndex* mxGetJc(const mxArray* pa) { return mxIsSparse(pa) ? pa->jc : nullptr; }
mwSize mxGetNzmax(const mxArray* pa) {
  if (pa == nullptr) return 0;
  return pa->sparse ? pa->nzmax : pa->numel;
}

mxArray* mxGetCell(const mxArray* pa, mwIndex i) {
  if (!mxIsCell(pa) || i >= pa->numel) return nullptr;
  return pa->cells[i];
}

// Stores `value` (which the cell then owns) at index i. The element it
// replaces is not freed: it belongs to the caller again.
void mxSetCell(mxArray* pa, mwIndex i, mxArray* value) {
  if (!mxIsCell(pa) || i >= pa->numel) return;
  pa->cells[i] = value;
}

char* mxArrayToString(const mxArray* pa) {
  if (!mxIsChar(pa)) return nullptr;
  const auto* chars = static_cast<const mxChar*>(pa->re);
  const size_t bytes = utf16ToUtf8(chars, pa->numel, nullptr);
  char* out = static_cast<char*>(mxMalloc(bytes + 1));
  if (out == nullptr) return nullptr;
  utf16ToUtf8(chars, pa->numel, out);
  out[bytes] = '\0';
  return out;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c) {
  return makeFull2(m, n, mxDOUBLE_CLASS, c == mxCOMPLEX);
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = makeFull2(1, 1, mxDOUBLE_CLASS, false);
  if (a != nullptr) *static_cast<double*>(a->re) = value;
  return a;
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls,
                               mxComplexity c) {
  if (!isNumericClass(cls)) return nullptr;
  return makeFull2(m, n, cls, c == mxCOMPLEX);
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls,
                              mxComplexity c) {
  if (!isNumericClass(cls) || (ndim > 0 && dims == nullptr)) return nullptr;
  return makeFull(ndim, dims, cls, c == mxCOMPLEX);
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) {
  return makeFull2(m, n, mxLOGICAL_CLASS, false);
}

mxArray* mxCreateLogicalScalar(mxLogical value) {
  mxArray* a = makeFull2(1, 1, mxLOGICAL_CLASS, false);
  if (a != nullptr) *static_cast<mxLogical*>(a->re) = value;
  return a;
}

// A 1xN char row of the UTF-16 code units of a UTF-8 string.
mxArray* mxCreateString(const char* str) {
  if (str == nullptr) return nullptr;
  const size_t n = utf8ToUtf16(str, nullptr);
  mxArray* a = makeFull2(n == 0 ? 0 : 1, n, mxCHAR_CLASS, false);
  if (a != nullptr) utf8ToUtf16(str, static_cast<mxChar*>(a->re));
  return a;
}

// An m-row char matrix, one string per row, shorter rows padded with
// blanks.
mxArray* mxCreateCharMatrixFromStrings(mwSize m, const char** str) {
  if (m > 0 && str == nullptr) return nullptr;
  size_t width = 0;
  for (mwSize r = 0; r < m; ++r) {
    if (str[r] == nullptr) return nullptr;
    const size_t len = utf8ToUtf16(str[r], nullptr);
    if (len > width) width = len;
  }
  mxArray* a = makeFull2(m, width, mxCHAR_CLASS, false);
  if (a == nullptr) return nullptr;
  auto* out = static_cast<mxChar*>(a->re);
  mxChar* row = static_cast<mxChar*>(zeroBlock(width, sizeof(mxChar)));
  if (row == nullptr) {
    delete a;
    return nullptr;
  }
  for (mwSize r = 0; r < m; ++r) {
    const size_t len = utf8ToUtf16(str[r], row);
    for (size_t j = 0; j < width; ++j) out[r + j * m] = j < len ? row[j] : mxChar{' '};
  }
  std::free(row);
  return a;
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
  return makeFull2(m, n, mxCELL_CLASS, false);
}

// An m x n sparse double array with room for nzmax non-zeros (at least
// one) and no non-zero stored yet.
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c) {
  if (nzmax == 0) nzmax = 1;
  size_t columns = 0;
  if (__builtin_add_overflow(n, size_t{1}, &columns)) return nullptr;
  mxArray* a = newArray();
  if (a == nullptr) return nullptr;
  a->cls = mxDOUBLE_CLASS;
  a->sparse = true;
  a->complex = c == mxCOMPLEX;
  const mwSize dims[2] = {m, n};
  if (!a->setShape(2, dims) ||
      (a->re = zeroBlock(nzmax, sizeof(double))) == nullptr ||
      (a->complex && (a->im = zeroBlock(nzmax, sizeof(double))) == nullptr) ||
      (a->ir = static_cast<mwIndex*>(zeroBlock(nzmax, sizeof(mwIndex)))) == nullptr ||
      (a->jc = static_cast<mwIndex*>(zeroBlock(columns, sizeof(mwIndex)))) == nullptr) {
    delete a;
    return nullptr;
  }
  a->nzmax = nzmax;
  return a;
}

mxArray* mxDuplicateArray(const mxArray* pa) {
  if (pa == nullptr) return nullptr;
  mxArray* a = newArray();
  if (a == nullptr) return nullptr;
  a->cls = pa->cls;
  a->complex = pa->complex;
  a->sparse = pa->sparse;
  if (!a->setShape(pa->ndim, pa->dims)) {
    delete a;
    return nullptr;
  }
  const size_t es = elementSize(pa->cls);
  auto copy = [](const void* src, size_t count, size_t size) -> void* {
    void* dst = zeroBlock(count, size);
    if (dst != nullptr && count > 0) std::memcpy(dst, src, count * size);
    return dst;
  };
  if (pa->cls == mxCELL_CLASS) {
    a->cells = static_cast<mxArray**>(zeroBlock(pa->numel, es));
    if (a->cells == nullptr) {
      delete a;
      return nullptr;
    }
    for (size_t i = 0; i < pa->numel; ++i) {
      if (pa->cells[i] == nullptr) continue;
      a->cells[i] = mxDuplicateArray(pa->cells[i]);
      if (a->cells[i] == nullptr) {
        delete a;
        return nullptr;
      }
    }
    return a;
  }
  const size_t count = pa->sparse ? pa->nzmax : pa->numel;
  a->nzmax = pa->nzmax;
  if ((a->re = copy(pa->re, count, es)) == nullptr ||
      (pa->im != nullptr && (a->im = copy(pa->im, count, es)) == nullptr) ||
      (pa->sparse &&
       ((a->ir = static_cast<mwIndex*>(copy(pa->ir, count, sizeof(mwIndex)))) == nullptr ||
        (a->jc = static_cast<mwIndex*>(copy(pa->jc, pa->dims[1] + 1, sizeof(mwIndex)))) ==
            nullptr))) {
    delete a;
    return nullptr;
  }
  return a;
}

void mxDestroyArray(mxArray* pa) { delete pa; }

void* mxMalloc(size_t n) {
  if (n > kMaxBytes) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void* mxCalloc(size_t n, size_t size) { return zeroBlock(n, size == 0 ? 1 : size); }

void mxFree(void* ptr) { std::free(ptr); }

}  // extern "C"

namespace mx {

std::u32string codePointsFromUtf8(std::string_view utf8) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p != end) out.push_back(static_cast<char32_t>(decodeUtf8(p, end)));
  return out;
}

std::string utf8FromCodePoints(std::u32string_view codePoints) {
  std::string out;
  for (const char32_t cp : codePoints)
    encodeUtf8(cp, [&](uint32_t byte) { out.push_back(static_cast<char>(byte)); });
  return out;
}

}  // namespace mx
