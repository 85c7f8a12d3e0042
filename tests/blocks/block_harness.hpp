// Helpers for driving the block modules through the engine: parameter
// arrays, a block factory and a few matrix routines for the checks.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "engine.hpp"
#include "matrix.h"
#include "matrices.hpp"
#include "mx_ptr.hpp"
#include "splitmix64.hpp"

namespace blocktest {

// ---- parameters -----------------------------------------------------------

inline mx::ArrayPtr row(std::initializer_list<double> values) {
  // The array is 1 x N, and real double data is contiguous, so a running pointer fills it.
  mx::ArrayPtr a(mxCreateDoubleMatrix(1, values.size(), mxREAL));
  double* pr = mxGetPr(a.get());
  for (double v : values) *pr++ = v;
  return a;
}

// Holds the same data as row in an N x 1 array, for checking that a block accepts either
// orientation.
inline mx::ArrayPtr column(std::initializer_list<double> values) {
  mx::ArrayPtr a(mxCreateDoubleMatrix(values.size(), 1, mxREAL));
  double* pr = mxGetPr(a.get());
  for (double v : values) *pr++ = v;
  return a;
}

inline mx::ArrayPtr scalar(double v) {
  return mx::ArrayPtr(mxCreateDoubleScalar(v));
}

inline mx::ArrayPtr empty() {
  return mx::ArrayPtr(mxCreateDoubleMatrix(0, 0, mxREAL));
}

// A 1-by-N array of class `cls` holding `values` converted to its type.
template <class T>
mx::ArrayPtr typed(mxClassID cls, std::initializer_list<double> values) {
  // T has to be the C++ type that matches cls: the data pointer is cast without a check, and a
  // wider T would write past the array.
  mx::ArrayPtr a(mxCreateNumericMatrix(1, values.size(), cls, mxREAL));
  T* data = static_cast<T*>(mxGetData(a.get()));
  for (double v : values) *data++ = static_cast<T>(v);
  return a;
}

// Builds compressed-column storage by hand: column k owns the single entry k, which lies in row 0.
// Zeros among the values are stored as explicit entries, so the count is n in all cases.
inline mx::ArrayPtr sparseRow(std::initializer_list<double> values) {
  const std::size_t n = values.size();
  mx::ArrayPtr a(mxCreateSparse(1, n, n, mxREAL));
  double* pr = mxGetPr(a.get());
  mwIndex* ir = mxGetIr(a.get());
  mwIndex* jc = mxGetJc(a.get());
  std::size_t k = 0;
  for (double v : values) {
    pr[k] = v;
    ir[k] = 0;
    jc[k] = k;
    ++k;
  }
  // The last column pointer holds the total entry count; without it the final column would have no
  // valid end.
  jc[n] = n;
  return a;
}

// Every element gets the same imaginary part, im, while the real parts come from the list.
inline mx::ArrayPtr complexRow(std::initializer_list<double> re, double im) {
  mx::ArrayPtr a(mxCreateDoubleMatrix(1, re.size(), mxCOMPLEX));
  double* pr = mxGetPr(a.get());
  double* pi = mxGetPi(a.get());
  for (double v : re) {
    *pr++ = v;
    *pi++ = im;
  }
  return a;
}

inline mx::ArrayPtr logicalRow(std::initializer_list<bool> values) {
  mx::ArrayPtr a(mxCreateLogicalMatrix(1, values.size()));
  mxLogical* data = mxGetLogicals(a.get());
  for (bool v : values) *data++ = v;
  return a;
}

inline mx::ArrayPtr text(const char* s) { return mx::ArrayPtr(mxCreateString(s)); }

inline mx::ArrayPtr cellRow(std::initializer_list<double> values) {
  mx::ArrayPtr a(mxCreateCellMatrix(1, values.size()));
  mwIndex i = 0;
  // The cell array takes over each scalar, so destroying the cell frees them too.
  for (double v : values) mxSetCell(a.get(), i++, mxCreateDoubleScalar(v));
  return a;
}

// The arrays are moved into the list, so a caller's own pointer must not be used afterwards.
inline mx::ArrayList params(mx::ArrayPtr a) {
  mx::ArrayList list;
  list.push_back(std::move(a));
  return list;
}
inline mx::ArrayList params(mx::ArrayPtr a, mx::ArrayPtr b) {
  mx::ArrayList list;
  list.push_back(std::move(a));
  list.push_back(std::move(b));
  return list;
}

// ---- modules and blocks ---------------------------------------------------

// The modules of this build, unless LUM_MODULE_PATH names others first.
inline std::shared_ptr<const sfengine::Module> module(const std::string& name) {
  // Shared by all tests in the process, so each module is loaded once. If loading throws, the
  // entry stays empty and the next call tries again.
  static std::map<std::string, std::shared_ptr<const sfengine::Module>> cache;
  auto& m = cache[name];
  if (!m) m = sfengine::loadModule(name, sfengine::SearchPath::fromEnvironment({LUM_MODULE_DIR}));
  return m;
}

// A block with guards on; mexPrintf output is kept in `messages`.
struct BlockRun {
  // Must stay ahead of block: members are destroyed in reverse order, and the block is given a
  // pointer to this stream.
  std::ostringstream messages;
  std::unique_ptr<sfengine::Block> block;

  // Only constructs the block; the test itself calls initialize or initializeSizes through
  // operator->, so it can stop after the stage it examines.
  BlockRun(const std::string& name, mx::ArrayList p, bool scatter = false) {
    sfengine::BlockOptions options;
    options.checking = true;
    options.scatterInputs = scatter;
    options.messages = &messages;
    block = std::make_unique<sfengine::Block>(module(name), std::move(p), options);
  }
  sfengine::Block* operator->() { return block.get(); }
  // Returns a copy, which stays valid when the block runs again or is destroyed.
  std::vector<double> out(int port) const {
    auto s = block->output(port);
    return {s.begin(), s.end()};
  }
};

// The message a parameter set gets from mdlInitializeSizes, or "" when it
// is accepted.
inline std::string sizesMessage(const std::string& name, mx::ArrayList p) {
  BlockRun run(name, std::move(p));
  try {
    run->initializeSizes();
  } catch (const sfengine::Error& e) {
    // An error of another kind comes from the engine and not from the block's own status. The
    // wrapper text keeps it from matching an expected block message.
    if (e.kind() != sfengine::ErrorKind::BlockStatus) {
      return std::string("<engine error: ") + e.what() + ">";
    }
    return e.what();
  }
  return "";
}

// Whether `messages` holds nothing but the core's non-convergence notice,
// any number of times.
inline bool onlyConvergenceNotices(const std::string& messages) {
  const std::string notice = "No convergence in 50 SVDCMP2 iterations \n";
  std::size_t pos = 0;
  while (pos < messages.size()) {
    // A cut-off notice at the end compares as a shorter string and fails. An empty text never
    // enters the loop and is accepted.
    if (messages.compare(pos, notice.size(), notice) != 0) return false;
    pos += notice.size();
  }
  return true;
}

// ---- matrices (column-major) ----------------------------------------------

using testsupport::SplitMix64;

// The seed fixes the contents, and the elements are drawn down the columns.
inline std::vector<double> randomMatrix(int rows, int cols, std::uint64_t seed) {
  SplitMix64 rng(seed);
  std::vector<double> a(static_cast<std::size_t>(rows) * cols);
  for (double& x : a) x = rng.symmetric();
  return a;
}

using testsupport::multiply;
using testsupport::transpose;

// Squares are summed without scaling, so this suits entries of moderate size; one above about
// 1e154 would overflow the sum.
inline double frobenius(const std::vector<double>& a) {
  double s = 0.0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

// Runs over the length of a, so b must have at least as many elements.
inline double distance(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return frobenius(d);
}

inline std::vector<double> identity(int n) {
  std::vector<double> e(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) e[i + i * n] = 1.0;
  return e;
}

// Takes the matrix by value, so the caller's copy is left as it was.
inline std::vector<double> scaled(std::vector<double> a, double s) {
  for (double& x : a) x *= s;
  return a;
}

using testsupport::bits;

// A value no block computes: marks output elements that must stay unwritten.
inline constexpr double kSentinel = -1234.5678;

// The gap between 1 and the next double, used as the unit for tolerances.
constexpr double kEps = 0x1p-52;

// An m x n shape as a test parameter, named "MxN" in test names.
struct Shape {
  int m, n;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
inline void PrintTo(const Shape& c, std::ostream* os) { *os << c.m << "x" << c.n; }

// Joined with an x because GoogleTest allows only letters, digits and underscores in these names.
inline std::string shapeName(const ::testing::TestParamInfo<Shape>& info) {
  return std::to_string(info.param.m) + "x" + std::to_string(info.param.n);
}


}  // namespace blocktest
