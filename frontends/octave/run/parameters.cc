// Octave values as the embedding layer's dialog parameters, with the
// classes and shapes that sfhost's literals make.
#include <octave/Cell.h>

#include <algorithm>
#include <cstring>

#include "lumblocks_octave.h"

namespace lumoct {

namespace {

// Raises the Octave error and does not return, so the code after a check can rely on the check
// having passed.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  error_with_id("lumblocks:parameter", "%s %s", where.c_str(), what.c_str());
}

// How deep cells may nest in a parameter, and how many elements the
// parameters of one call may hold in all, as for sfhost's literals: past
// them the conversion would run out of stack or copy without bound.
constexpr int kMaxDepth = 200;
// A bound on elements, not bytes: 2^26 doubles take 512 MB, as many int8 values 64 MB.
constexpr std::size_t kMaxElements = std::size_t{1} << 26;

// What a value costs, counted as sfhost counts a literal's arrays: the
// elements, and an empty array its longest dimension; a sparse one its
// stored elements and a pointer per column and one more.
void charge(std::size_t& spent, const octave_value& x, const std::string& where) {
  const auto rows = static_cast<std::size_t>(x.rows());
  const auto cols = static_cast<std::size_t>(x.columns());
  std::size_t n = 0;
  // The product is checked for overflow because a wrapped one could look small and pass. For a
  // sparse value it is dropped: a huge shape may hold few stored elements.
  bool over = __builtin_mul_overflow(rows, cols, &n);
  if (x.issparse()) n = static_cast<std::size_t>(x.nnz());
  // The longest dimension is the least a value can cost: a 3 x 0 matrix has no elements but is
  // charged 3.
  n = std::max({n, rows, cols});
  if (x.issparse()) over = over || __builtin_add_overflow(n, cols + 1, &n);
  // Compared with what is left rather than by adding first, so the sum cannot wrap. spent never
  // passes kMaxElements, so the subtraction cannot go below zero.
  if ((over && !x.issparse()) || n > kMaxElements - spent)
    refuse(where, "passes the budget of a call: the parameters may hold " +
                      std::to_string(kMaxElements) + " elements in all");
  spent += n;
}

// For arrays whose elements already lie as the layer reads them. The data is copied because the
// callers pass temporaries, gone once this returns.
template <typename A>
void numeric(lumblocks_value& v, const A& a, int cls, Store& store) {
  v.cls = cls;
  v.re = store.copy(a.data(), static_cast<size_t>(a.numel()) * sizeof(a.data()[0]));
}

// Octave stores real and imaginary parts interleaved, the layer takes two separate arrays: [1+2i,
// 3+4i] becomes re = {1, 3} and im = {2, 4}. Part is double or float, as the array has it.
template <typename A>
void complexParts(lumblocks_value& v, const A& a, int cls, Store& store) {
  using Part = decltype(a.data()[0].real());
  std::vector<Part> re, im;
  for (octave_idx_type k = 0; k < a.numel(); ++k) {
    re.push_back(a.data()[k].real());
    im.push_back(a.data()[k].imag());
  }
  v.cls = cls;
  v.complex = 1;
  v.re = store.copy(re.data(), re.size() * sizeof(Part));
  v.im = store.copy(im.data(), im.size() * sizeof(Part));
}

// Copies the zero-based row index of each stored element and the cols + 1 column starts, converted
// to size_t. A 3 x 2 matrix with elements at (1,1) and (3,2) gives ir = {0, 2} and jc = {0, 1, 2}.
template <typename S>
void sparseIndices(lumblocks_value& v, const S& s, Store& store) {
  v.nnz = static_cast<size_t>(s.nnz());
  store.indices.emplace_back(s.ridx(), s.ridx() + s.nnz());
  v.ir = store.indices.back().data();
  store.indices.emplace_back(s.cidx(), s.cidx() + s.cols() + 1);
  v.jc = store.indices.back().data();
}

// Made anew for each parameter, but it refers to the store and the count of its Parameters, so the
// budget runs on from one parameter to the next.
struct Converter {
  Store& store;
  std::size_t& spent;
  // Used when cells nest too deep: `where` has by then grown by one " cell N" per level.
  std::string parameter;  // "lumprod: parameter 2", of the parameter converted

  // `depth` counts the cells x is in.
  lumblocks_value convert(const octave_value& x, const std::string& where, int depth = 0) {
    lumblocks_value v{};
    // Must come before the charge and the shape, which look at rows and columns alone.
    if (x.ndims() > 2)
      refuse(where, "must be a matrix; it has " + std::to_string(x.ndims()) + " dimensions");
    // Charged before the data is copied, so an oversized value is refused first. A cell pays for
    // its own elements here and each element pays again in its own convert: a 1 x 2 cell of two 1
    // x 3 rows costs 2 + 3 + 3 = 8.
    charge(spent, x, where);
    v.rows = static_cast<size_t>(x.rows());
    v.cols = static_cast<size_t>(x.columns());
    if (x.iscell()) {
      // The outermost cell has depth 0, so 200 nested cells pass and the 201st is refused. A value
      // that is not a cell may still sit at depth 200.
      if (depth == kMaxDepth)
        refuse(parameter, "nests cells more than " + std::to_string(kMaxDepth) + " deep");
      const Cell c = x.cell_value();
      std::vector<lumblocks_value> elements;
      for (octave_idx_type k = 0; k < c.numel(); ++k)
        elements.push_back(convert(c(k), where + " cell " + std::to_string(k + 1), depth + 1));
      // Stored only once all elements are converted: nested cells add their own vectors to
      // store.cells meanwhile, which could move a slot reserved earlier.
      store.cells.push_back(std::move(elements));
      v.cls = LUMBLOCKS_CELL;
      v.cells = store.cells.back().data();
      return v;
    }
    // Tested before the logical and double cases, since a sparse value also answers to those and
    // would be converted there as a full array.
    if (x.issparse()) {
      if (x.iscomplex()) {
        const SparseComplexMatrix s = x.sparse_complex_matrix_value();
        std::vector<double> re, im;
        for (octave_idx_type k = 0; k < s.nnz(); ++k) {
          re.push_back(s.data(k).real());
          im.push_back(s.data(k).imag());
        }
        v.complex = 1;
        v.re = store.copy(re.data(), re.size() * sizeof(double));
        v.im = store.copy(im.data(), im.size() * sizeof(double));
        sparseIndices(v, s, store);
      } else {
        // A sparse logical becomes sparse doubles, as sfhost's sparse () makes.
        const SparseMatrix s = x.sparse_matrix_value();
        v.re = store.copy(s.data(), static_cast<size_t>(s.nnz()) * sizeof(double));
        sparseIndices(v, s, store);
      }
      v.cls = LUMBLOCKS_DOUBLE;
      v.sparse = 1;
      return v;
    }
    if (x.is_char_matrix() || x.is_string()) {
      const charNDArray c = x.char_array_value();
      v.cls = LUMBLOCKS_CHAR;
      v.re = store.copy(c.data(), static_cast<size_t>(c.numel()));
      return v;
    }
    if (x.islogical()) {
      const boolNDArray b = x.bool_array_value();
      // One byte of 0 or 1 per element, whatever size bool has.
      std::vector<unsigned char> bytes(b.data(), b.data() + b.numel());
      v.cls = LUMBLOCKS_LOGICAL;
      v.re = store.copy(bytes.data(), bytes.size());
      return v;
    }
    if (x.is_double_type()) {
      if (x.iscomplex())
        complexParts(v, x.complex_array_value(), LUMBLOCKS_DOUBLE, store);
      else
        numeric(v, x.array_value(), LUMBLOCKS_DOUBLE, store);
      return v;
    }
    if (x.is_single_type()) {
      if (x.iscomplex())
        complexParts(v, x.float_complex_array_value(), LUMBLOCKS_SINGLE, store);
      else
        numeric(v, x.float_array_value(), LUMBLOCKS_SINGLE, store);
      return v;
    }
    // Integers have no complex case, as Octave has no complex integer arrays.
    if (x.is_int8_type())
      numeric(v, x.int8_array_value(), LUMBLOCKS_INT8, store);
    else if (x.is_uint8_type())
      numeric(v, x.uint8_array_value(), LUMBLOCKS_UINT8, store);
    else if (x.is_int16_type())
      numeric(v, x.int16_array_value(), LUMBLOCKS_INT16, store);
    else if (x.is_uint16_type())
      numeric(v, x.uint16_array_value(), LUMBLOCKS_UINT16, store);
    else if (x.is_int32_type())
      numeric(v, x.int32_array_value(), LUMBLOCKS_INT32, store);
    else if (x.is_uint32_type())
      numeric(v, x.uint32_array_value(), LUMBLOCKS_UINT32, store);
    else if (x.is_int64_type())
      numeric(v, x.int64_array_value(), LUMBLOCKS_INT64, store);
    else if (x.is_uint64_type())
      numeric(v, x.uint64_array_value(), LUMBLOCKS_UINT64, store);
    else
      refuse(where, "is a " + x.class_name() + ", which a dialog parameter cannot be");
    return v;
  }
};

// The bytes of a value and of everything it holds, each length before its
// bytes, so that different values never give the same key.
void appendKey(std::string& key, const lumblocks_value& v) {
  // Writes the length even when it is zero, and then leaves the pointer alone, which may be null.
  const auto put = [&key](const void* data, std::size_t size) {
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (size != 0) key.append(static_cast<const char*>(data), size);
  };
  // The shape is needed as well as the data: 1 x 3 and 3 x 1 zeros hold the same bytes. Fields
  // that convert did not set are zero, so they add nothing random to the key.
  const std::size_t head[] = {static_cast<std::size_t>(v.cls), static_cast<std::size_t>(v.complex),
                              static_cast<std::size_t>(v.sparse), v.rows, v.cols, v.nnz};
  key.append(reinterpret_cast<const char*>(head), sizeof head);
  // Elements follow without a length of their own, since rows and cols in the head tell how many
  // there are. Pointers are never written, as they would differ between equal cells.
  if (v.cls == LUMBLOCKS_CELL) {
    for (std::size_t k = 0; k < v.rows * v.cols; ++k) appendKey(key, v.cells[k]);
    return;
  }
  // Bytes per element, indexed by class, so its order must follow the values of the LUMBLOCKS_
  // class constants. It must also agree with the sizes convert copies, or put would read past the
  // stored data: a full 2 x 3 double has 6 * 8 = 48 bytes.
  static const std::size_t kSizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 8, 8, 1, 1};
  const std::size_t n = v.sparse ? v.nnz : v.rows * v.cols;
  put(v.re, n * kSizes[v.cls]);
  if (v.complex) put(v.im, n * kSizes[v.cls]);
  // The positions count too: two sparse matrices may hold the same values in different places.
  if (v.sparse) {
    put(v.ir, v.nnz * sizeof(size_t));
    put(v.jc, (v.cols + 1) * sizeof(size_t));
  }
}

}  // namespace

// Gives each copy a vector of its own, so a later copy does not disturb earlier pointers. For size
// 0 the result may be null and must not be read.
const void* Store::copy(const void* data, size_t size) {
  bytes.emplace_back(size);
  if (size != 0) std::memcpy(bytes.back().data(), data, size);
  return bytes.back().data();
}

// A refused value leaves by the error before push_back, so values_ holds only whole conversions.
void Parameters::add(const octave_value& x, const std::string& where) {
  Converter c{store_, spent_, where};
  values_.push_back(c.convert(x, where));
}

// An empty row becomes a 1 x 0 matrix, not 0 x 0.
void Parameters::add(const std::vector<double>& row) {
  lumblocks_value v{};
  v.cls = LUMBLOCKS_DOUBLE;
  v.rows = 1;
  v.cols = row.size();
  v.re = store_.copy(row.data(), row.size() * sizeof(double));
  values_.push_back(v);
}

// Compares bytes, not numbers: 0 and -0 give different keys. That costs at most another open
// block, never a block opened with other parameters.
std::string Parameters::key() const {
  std::string key;
  for (const lumblocks_value& v : values_) appendKey(key, v);
  return key;
}

}  // namespace lumoct
