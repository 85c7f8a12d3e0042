// svdcmp2 on every shape up to 32x32 and any doubles.
//
// Input: shape, value mode and values as svdcmp2_input.hpp reads them.
// Bit 7 of the mode also makes a call with m < n, which must touch
// nothing; bit 6 gives the blocks the transposed matrix when that is wide,
// bit 5 scattered input pointers.
//
// Checks: the workspace is exactly n*(m+n+2) doubles on the heap (the
// sanitizer catches any access outside it); what w, V and e hold on entry
// changes no bit of the result; the only thing ever printed is the
// non-convergence message, at most once; the phases run directly make at
// most 49 sweeps per singular value; for finite input (every singular
// value representable, rangeOf), convergence, finite factors, singular
// values non-negative, e[0] = 0, and reconstruction and orthogonality
// ratios within the accuracy threshold (the reconstruction measured
// against at least the smallest normal double, since the singular values
// of a matrix of subnormal size are subnormal themselves). Then both SVD
// blocks, through the engine, on the same matrix: for an input with a NaN
// or an infinity, NaN in every element the output call writes; for a
// finite one, lumfactor's outputs are svdcmp2's workspace bit for bit.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "engine.hpp"
#include "fuzz_support.hpp"
#include "mex_runtime.hpp"
#include "mx_ptr.hpp"
#include "ratios.hpp"
#include "svd/svdcmp2.h"
#include "svd/workspace.h"
#include "svdcmp2_input.hpp"

namespace {

constexpr const char* kNoConvergence = "No convergence in 50 SVDCMP2 iterations \n";

enum class Range { NotFinite, Wide, Moderate };

// Moderate: finite, the largest magnitude in [2^-900, 2^1000] and the
// non-zero magnitudes spanning at most 2^600. The core rescales the matrix
// as a whole, so the range may lie anywhere in between. Wide: any other
// finite matrix whose singular values are representable (largest magnitude
// at most 2^1000). The two are told apart only in the messages.
Range rangeOf(const std::vector<double>& a) {
  double big = 0, small = INFINITY;
  for (double x : a) {
    if (!std::isfinite(x)) return Range::NotFinite;
    const double m = std::fabs(x);
    if (m == 0) continue;
    big = std::max(big, m);
    small = std::min(small, m);
  }
  if (big == 0) return Range::Moderate;
  if (big > 0x1p1000) return Range::NotFinite;
  return big >= 0x1p-900 && big <= std::ldexp(small, 600) ? Range::Moderate : Range::Wide;
}

struct Run {
  std::unique_ptr<double[]> ws;
  std::string printed;
};

// One call on a fresh heap block of exactly the workspace size, with the
// segments after A filled with `fill`.
Run factor(const std::vector<double>& a, int m, int n, double fill) {
  const std::size_t size = lum::workspace_length<std::size_t>(m, n);
  Run r{std::make_unique<double[]>(size), {}};
  std::copy(a.begin(), a.end(), r.ws.get());
  std::fill(r.ws.get() + a.size(), r.ws.get() + size, fill);
  std::ostringstream printed;
  {
    mexrt::CallScope scope("svdcmp2", &printed);
    svdcmp2(r.ws.get(), m, n);
  }
  r.printed = printed.str();
  return r;
}

// The same bits in the first `count` elements.
bool sameBits(const double* x, const double* y, std::size_t count) {
  return testsupport::sameBits(std::span(x, count), std::span(y, count));
}

// The largest column sum of |X|.
double norm1(const std::vector<double>& a, int m, int n) {
  double best = 0;
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < m; ++i) s += std::fabs(a[i + static_cast<std::size_t>(j) * m]);
    best = std::max(best, s);
  }
  return best;
}

const std::shared_ptr<sfengine::Module>& module(const char* name) {
  static std::shared_ptr<sfengine::Module> factor, pseudo;
  auto& slot = std::string(name) == "lumfactor" ? factor : pseudo;
  if (!slot) slot = sfengine::loadModule(name, sfengine::SearchPath::fromEnvironment({LUM_MODULE_DIR}));
  return slot;
}

mx::ArrayList blockParams(const char* name, int rows, int cols) {
  mx::ArrayList p;
  mx::ArrayPtr dims(mxCreateDoubleMatrix(1, 2, mxREAL));
  mxGetPr(dims.get())[0] = rows;
  mxGetPr(dims.get())[1] = cols;
  p.push_back(std::move(dims));
  if (std::string(name) == "lumpseudo") p.push_back(mx::ArrayPtr(mxCreateDoubleScalar(1.0)));
  return p;
}

// One output call of `name` on the rows x cols matrix x; its outputs.
std::vector<std::vector<double>> runBlock(const char* name, int rows, int cols,
                                          const std::vector<double>& x, bool scatter,
                                          std::string& printed) {
  std::ostringstream messages;
  sfengine::BlockOptions o;
  o.scatterInputs = scatter;
  o.messages = &messages;
  std::vector<std::vector<double>> out;
  try {
    sfengine::Block block(module(name), blockParams(name, rows, cols), o);
    block.initialize();
    block.setInput(0, x);
    block.outputs();
    for (std::size_t p = 0; p < block.sizes().outputs.size(); ++p) {
      const auto y = block.output(static_cast<int>(p));
      out.emplace_back(y.begin(), y.end());
    }
    block.terminate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    fuzz::fail("the engine reported an error from an SVD block");
  }
  printed = messages.str();
  return out;
}

// The SVD blocks on the m x n matrix a (m >= n), or on its transpose.
void checkBlocks(const std::vector<double>& a, int m, int n, bool wide, bool scatter,
                 const double* ws) {
  const bool finite = std::all_of(a.begin(), a.end(), [](double x) { return std::isfinite(x); });
  std::vector<double> x(a);
  int rows = m, cols = n;
  if (wide) {
    rows = n;
    cols = m;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) x[j + static_cast<std::size_t>(i) * n] = a[i + static_cast<std::size_t>(j) * m];
  }
  const auto isNaN = [](double v) { return std::isnan(v); };
  std::string printed;
  const auto f = runBlock("lumfactor", rows, cols, x, scatter, printed);
  fuzz::check(f.size() == 3, "lumfactor has not three outputs");
  const std::vector<double>&U = f[0], &S = f[1], &V = f[2];
  const std::size_t mn = static_cast<std::size_t>(m) * n;
  if (!finite) {
    fuzz::check(printed.empty(), "lumfactor printed something for a non-finite input");
    fuzz::check(std::all_of(U.begin(), U.end(), isNaN) && std::all_of(V.begin(), V.end(), isNaN),
                "lumfactor wrote a number into U or V for a non-finite input");
    for (int i = 0; i < n * n; ++i)
      fuzz::check(i % (n + 1) == 0 ? std::isnan(S[static_cast<std::size_t>(i)]) : S[static_cast<std::size_t>(i)] == 0.0,
                  "lumfactor's S for a non-finite input is not NaN on its diagonal alone");
  } else {
    // Tall: U, w, V as in the workspace; wide: the roles of U and V swap.
    const std::vector<double>& left = wide ? V : U;
    const std::vector<double>& right = wide ? U : V;
    bool same = sameBits(left.data(), ws, mn) && sameBits(right.data(), ws + mn + n, static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) same = same && sameBits(&S[static_cast<std::size_t>(i) * (n + 1)], ws + mn + i, 1);
    fuzz::check(same, "lumfactor's outputs are not svdcmp2's workspace");
  }
  const auto p = runBlock("lumpseudo", rows, cols, x, scatter, printed);
  fuzz::check(p.size() == 1 && p[0].size() == mn, "lumpseudo's output has not m*n elements");
  if (!finite) {
    fuzz::check(printed.empty(), "lumpseudo printed something for a non-finite input");
    fuzz::check(std::all_of(p[0].begin(), p[0].end(), isNaN),
                "lumpseudo wrote a number for a non-finite input");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  fuzz::Input in(data, length);
  const fuzz::Svdcmp2Input input = fuzz::decodeSvdcmp2Input(in);
  const int m = input.m;
  const int n = input.n;
  const int mode = input.mode;
  const std::vector<double>& a = input.a;
  const std::size_t mn = static_cast<std::size_t>(m) * n;
  const std::size_t size = lum::workspace_length<std::size_t>(m, n);

  const Run first = factor(a, m, n, std::nan(""));
  const Run second = factor(a, m, n, -0x1.8p+1000);
  fuzz::check(sameBits(first.ws.get(), second.ws.get(), size),
              "the result depends on what w, V or e held on entry");
  fuzz::check(first.printed.empty() || first.printed == kNoConvergence,
              "printed something other than the non-convergence message once");

  // The phases directly, on the unscaled matrix: bounded work.
  {
    auto ws = std::make_unique<double[]>(size);
    std::copy(a.begin(), a.end(), ws.get());
    std::ostringstream printed;
    mexrt::CallScope scope("svdcmp2", &printed);
    const double norm = lum::svd_bidiagonalize(ws.get(), m, n);
    lum::svd_accumulate_right(ws.get(), m, n);
    lum::svd_accumulate_left(ws.get(), m, n);
    int sweeps = -1;
    const int converged = lum::svd_diagonalize(ws.get(), m, n, norm, &sweeps);
    fuzz::check(sweeps >= 0 && sweeps <= 49 * n, "more than 49 sweeps per singular value");
    fuzz::check(converged == 1 ? printed.str().empty() : printed.str() == kNoConvergence,
                "the non-convergence message does not match the phase's result");
  }

  // A call with fewer rows than columns is refused without touching anything.
  if ((mode & 0x80) && m != n) {
    const std::size_t wide = lum::workspace_length<std::size_t>(n, m);
    auto ws = std::make_unique<double[]>(wide);
    for (std::size_t i = 0; i < wide; ++i) ws[i] = static_cast<double>(i);
    svdcmp2(ws.get(), n, m);
    for (std::size_t i = 0; i < wide; ++i)
      fuzz::check(ws[i] == static_cast<double>(i), "a call with m < n changed the workspace");
  }

  checkBlocks(a, m, n, (mode & 0x40) && m != n, (mode & 0x20) != 0, first.ws.get());

  const Range range = rangeOf(a);
  if (range == Range::NotFinite) return 0;
  const bool wide = range == Range::Wide;

  fuzz::check(first.printed.empty(), wide ? "no convergence on a finite input of wide range"
                                          : "no convergence on a finite input of moderate range");
  const double* ws = first.ws.get();
  const auto layout = lum::layout<std::size_t>(m, n);
  const double* w = ws + layout.w;
  const double* e = ws + layout.e;
  fuzz::check(std::all_of(ws, ws + layout.e,
                          [](double x) { return std::isfinite(x); }),
              wide ? "NaN or Inf in the factors of a finite input of wide range"
                   : "NaN or Inf in the factors of a finite input of moderate range");
  for (int i = 0; i < n; ++i) fuzz::check(w[i] >= 0.0, "a singular value is negative");
  fuzz::check(e[0] == 0.0, "e[0] is not zero on return");
  const std::span<const double> all(ws, size);
  accuracy::FactorRatios r = accuracy::factorRatios(
      a, m, n, all.subspan(0, mn), all.subspan(mn, n),
      all.subspan(static_cast<std::size_t>(n) * (m + 1), static_cast<std::size_t>(n) * n));
  // A residual below what subnormal singular values can resolve counts as
  // exact: the reconstruction is measured against at least n smallest
  // normal doubles.
  const double size1 = norm1(a, m, n);
  const double floor = n * 0x1p-1022;
  if (size1 < floor) r.reconstruction = r.reconstruction * (size1 / floor);
  if (!(r.worst() <= accuracy::kThreshold)) {
    std::fprintf(stderr, "%dx%d: reconstruction %g, U %g, V %g\n", m, n, r.reconstruction, r.orthU,
                 r.orthV);
    fuzz::fail(wide ? "accuracy ratio above the threshold for a finite input of wide range"
                    : "accuracy ratio above the threshold");
  }
  return 0;
}
