/*
 * Factors or pseudo-inverts one test matrix, by a direct call or through an engine block, and
 * pairs the accuracy ratios with the text printed on the way. Both block paths run in the same
 * order: parameters, initialize, input, outputs, copy the results, terminate. Ratios are taken
 * against the original matrix, after the computation has finished.
 */
#include "runners.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include "mex_runtime.hpp"
#include "svd/svdcmp2.h"

#include "engine.hpp"
#include "mx_ptr.hpp"

namespace accuracy {

FactorResult runCore(const TestMatrix& t) {
  const int m = t.m, n = t.n;
  const bool tall = m >= n;
  const int rows = tall ? m : n, cols = tall ? n : m;
  const std::size_t r = static_cast<std::size_t>(rows), c = static_cast<std::size_t>(cols);
  // Work layout: the r x c matrix, c singular values, the c x c right factor, then c elements not
  // read here. For 3x2 that is 14 doubles: 0-5, 6-7, 8-11 and 12-13.
  std::vector<double> w(c * (r + c + 2));
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
      const double x = t.a[i + j * static_cast<std::size_t>(m)];
      // A wide matrix is stored transposed, so the routine always gets rows >= cols.
      if (tall)
        w[i + j * r] = x;
      else
        w[j + i * r] = x;
    }
  std::ostringstream printed;
  {
    mexrt::CallScope scope("svdcmp2", &printed);
    svdcmp2(w.data(), rows, cols);
  }
  const std::span<const double> ws(w);
  const auto left = ws.subspan(0, r * c);
  const auto sing = ws.subspan(r * c, c);
  const auto right = ws.subspan(c * (r + 1), c * c);
  FactorResult res;
  // If A' = L*S*R', then A = R*S*L', so the two factors trade places for a wide input.
  res.ratios = tall ? factorRatios(t.a, m, n, left, sing, right)
                    : factorRatios(t.a, m, n, right, sing, left);
  res.messages = printed.str();
  return res;
}

struct BlockRunner::Modules {
  std::shared_ptr<sfengine::Module> factor;
  std::shared_ptr<sfengine::Module> pseudo;
};

BlockRunner::BlockRunner(const std::string& moduleDir) : modules_(std::make_unique<Modules>()) {
  const sfengine::SearchPath path{{moduleDir}};
  modules_->factor = sfengine::loadModule("lumfactor", path);
  modules_->pseudo = sfengine::loadModule("lumpseudo", path);
}

// Defined here because unique_ptr needs Modules to be a complete type to delete it.
BlockRunner::~BlockRunner() = default;

namespace {

mx::ArrayPtr doubles(std::initializer_list<double> values) {
  mx::ArrayPtr a(mxCreateDoubleMatrix(1, values.size(), mxREAL));
  std::copy(values.begin(), values.end(), mxGetPr(a.get()));
  return a;
}

sfengine::BlockOptions checkedOptions(std::ostream* messages) {
  sfengine::BlockOptions o;
  o.checking = true;
  o.scatterInputs = true;
  o.messages = messages;
  return o;
}

template <class T>
std::vector<double> copyOut(const T& span) {
  return std::vector<double>(span.begin(), span.end());
}

}  // namespace

FactorResult BlockRunner::factor(const TestMatrix& t) {
  const int m = t.m, n = t.n, k = std::min(m, n);
  std::ostringstream printed;
  mx::ArrayList params;
  params.push_back(doubles({double(m), double(n)}));
  sfengine::Block block(modules_->factor, std::move(params), checkedOptions(&printed));
  block.initialize();
  block.setInput(0, t.a);
  block.outputs();
  // Copied out so that the values no longer depend on the block once it is terminated.
  const auto u = copyOut(block.output(0));
  const auto sFull = block.output(1);
  std::vector<double> s(static_cast<std::size_t>(k));
  // S is a k x k matrix; its diagonal sits at steps of k + 1, so 0, 4, 8 for k = 3.
  for (int i = 0; i < k; ++i) s[static_cast<std::size_t>(i)] = sFull[static_cast<std::size_t>(i) * (k + 1)];
  const auto v = copyOut(block.output(2));
  block.terminate();
  FactorResult res;
  res.ratios = factorRatios(t.a, m, n, u, s, v);
  res.messages = printed.str();
  return res;
}

PinvResult BlockRunner::pseudo(const TestMatrix& t, double tolerance) {
  std::ostringstream printed;
  mx::ArrayList params;
  params.push_back(doubles({double(t.m), double(t.n)}));
  params.push_back(doubles({tolerance}));
  sfengine::Block block(modules_->pseudo, std::move(params), checkedOptions(&printed));
  block.initialize();
  block.setInput(0, t.a);
  block.outputs();
  const auto z = copyOut(block.output(0));
  block.terminate();
  PinvResult res;
  res.ratios = pinvRatios(t, z);
  res.messages = printed.str();
  return res;
}

}  // namespace accuracy
