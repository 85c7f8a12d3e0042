/*
 * Turns an mxArray into indented text for reading. describeArray writes a header with the
 * dimensions and class, then branches on how the array is stored: sparse, cell, char, and last
 * full numeric or logical; any other class ends at the header. Cells call it again with a deeper
 * indent. Numeric elements all become text before grid lays them out, because a column's width is
 * known only when each of its entries is text.
 */
#include "array_text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "numbers.hpp"

namespace sfhost {

namespace {

std::string dimsText(const mxArray* a) {
  std::string s;
  const mwSize n = mxGetNumberOfDimensions(a);
  const mwSize* d = mxGetDimensions(a);
  for (mwSize k = 0; k < n; ++k) s += (k ? "x" : "") + std::to_string(d[k]);
  return s;
}

// Element k of the real or imaginary part, as text.
std::string elementText(const mxArray* a, std::size_t k, bool imag) {
  // The class ID picks the pointer type, so the buffer is stepped through at the right element
  // size. std::to_string takes the 8-bit classes as int, so an int8 of 65 shows as 65 and not as a
  // letter.
  const void* d = imag ? mxGetImagData(a) : mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return formatNumber(static_cast<const double*>(d)[k]);
    case mxSINGLE_CLASS: return formatNumber(static_cast<const float*>(d)[k]);
    case mxINT8_CLASS: return std::to_string(static_cast<const int8_t*>(d)[k]);
    case mxUINT8_CLASS: return std::to_string(static_cast<const uint8_t*>(d)[k]);
    case mxINT16_CLASS: return std::to_string(static_cast<const int16_t*>(d)[k]);
    case mxUINT16_CLASS: return std::to_string(static_cast<const uint16_t*>(d)[k]);
    case mxINT32_CLASS: return std::to_string(static_cast<const int32_t*>(d)[k]);
    case mxUINT32_CLASS: return std::to_string(static_cast<const uint32_t*>(d)[k]);
    case mxINT64_CLASS: return std::to_string(static_cast<const int64_t*>(d)[k]);
    case mxUINT64_CLASS: return std::to_string(static_cast<const uint64_t*>(d)[k]);
    case mxLOGICAL_CLASS: return static_cast<const mxLogical*>(d)[k] ? "1" : "0";
    default: return "?";
  }
}

// k is a storage position: for a sparse array it counts stored entries, not rows and columns. A
// plus sign is put in only when the imaginary text has no sign of its own, so int32 parts 3 and 2
// give 3+2i, and 3 and -2 give 3-2i.
std::string valueText(const mxArray* a, std::size_t k) {
  std::string re = elementText(a, k, false);
  if (!mxIsComplex(a)) return re;
  std::string im = elementText(a, k, true);
  if (im.empty() || (im[0] != '-' && im[0] != '+')) im = "+" + im;
  return re + im + "i";
}

// A grid of texts, m rows by n columns, column-major, right-aligned.
std::string grid(const std::vector<std::string>& cells, std::size_t m, std::size_t n,
                 const std::string& indent) {
  // Nothing to show, however long the other side (ones(0, 1e10), ones(1e10, 0)).
  if (m == 0 || n == 0) return "";
  std::vector<std::size_t> width(n, 0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < m; ++i) width[j] = std::max(width[j], cells[i + j * m].size());
  std::string out;
  for (std::size_t i = 0; i < m; ++i) {
    out += indent;
    for (std::size_t j = 0; j < n; ++j) {
      const std::string& c = cells[i + j * m];
      // The width is the largest size in the column, so the subtraction cannot wrap below zero.
      // For cells 7 and 123 the width is 3: 7 gets four blanks in front and 123 gets two.
      out += std::string(2 + width[j] - c.size(), ' ') + c;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string describeArray(const mxArray* a, const std::string& indent) {
  if (a == nullptr) return indent + "(no array)\n";
  // mxGetN multiplies all dimensions after the first, so a 2x3x4 array is shown as 2 rows by 12
  // columns under a header that still says 2x3x4.
  const std::size_t m = mxGetM(a), n = mxGetN(a);
  std::string head = indent + dimsText(a) + " ";
  if (mxIsSparse(a)) {
    // Column j owns the stored entries jc[j] up to but not including jc[j + 1], and jc[n] is their
    // total. With jc = 0, 2, 2, 3 the second column is empty and the third holds entry 2. Sparse
    // arrays must be handled before the full case below, which reads m * n elements.
    const mwIndex* jc = mxGetJc(a);
    const mwIndex* ir = mxGetIr(a);
    std::string out = head + (mxIsComplex(a) ? "complex " : "") + "sparse " + mxGetClassName(a) +
                      ", " + std::to_string(jc[n]) + " non-zero(s)\n";
    for (std::size_t j = 0; j < n; ++j)
      for (mwIndex k = jc[j]; k < jc[j + 1]; ++k)
        out += indent + "  (" + std::to_string(ir[k] + 1) + "," + std::to_string(j + 1) + ")  " +
               valueText(a, k) + "\n";
    return out;
  }
  if (mxIsCell(a)) {
    std::string out = head + "cell\n";
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < m; ++i) {
        out += indent + "  {" + std::to_string(i + 1) + "," + std::to_string(j + 1) + "}:\n";
        // A cell that was never set comes back as a null pointer, which the first test of
        // describeArray shows as (no array).
        out += describeArray(mxGetCell(a, i + j * m), indent + "    ");
      }
    return out;
  }
  if (mxIsChar(a)) {
    std::string out = head + "char\n";
    const mxChar* u = mxGetChars(a);
    for (std::size_t i = 0; i < m; ++i) {
      std::string row;
      for (std::size_t j = 0; j < n; ++j) {
        const mxChar c = u[i + j * m];
        if (c >= 0x20 && c < 0x7F) row += static_cast<char>(c);
        else row += "\\u" + std::to_string(c);
      }
      out += indent + "  '" + row + "'\n";
    }
    return out;
  }
  std::string out = head + (mxIsComplex(a) ? "complex " : "") + mxGetClassName(a) + "\n";
  if (!mxIsNumeric(a) && !mxIsLogical(a)) return out;
  std::vector<std::string> cells(m * n);
  for (std::size_t k = 0; k < m * n; ++k) cells[k] = valueText(a, k);
  return out + grid(cells, m, n, indent);
}

}  // namespace sfhost
