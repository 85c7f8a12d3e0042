// svdcmp2 on every shape up to 32x32 and any doubles.
//
// Input: shape, value mode and values as svdcmp2_input.hpp reads them.
// Bit 7 of the mode also makes a call with m < n, which must touch
// nothing.
//
// Checks: the workspace is exactly n*(m+n+2) doubles on the heap (the
// sanitizer catches any access outside it); what w, V and e hold on entry
// changes no bit of the result; the only thing ever printed is the
// non-convergence message, at most once; the phases run directly make at
// most 49 sweeps per singular value; for finite input, convergence, finite
// factors, singular values non-negative and e[0] = 0; and for finite input
// of moderate range (rangeOf) a factorization: reconstruction and
// orthogonality ratios within the accuracy threshold.
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "mex_runtime.hpp"
#include "ratios.hpp"
#include "svdcmp2.h"
#include "svdcmp2_input.hpp"

namespace {

constexpr const char* kNoConvergence = "No convergence in 50 SVDCMP2 iterations \n";

enum class Range { NotFinite, Wide, Moderate };

// Moderate: finite, the largest magnitude in [2^-900, 2^1000] and the
// non-zero magnitudes spanning at most 2^600. The core rescales the matrix
// as a whole, so the range may lie anywhere in between. Wide: any other
// finite matrix whose singular values are representable (largest magnitude
// at most 2^1000). The accuracy ratios are judged on moderate matrices
// only: the singular values of an almost all-subnormal matrix are
// themselves subnormal, with fewer significant bits than the ratio
// assumes. Finite factors and convergence are expected of both.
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
  const std::size_t size = static_cast<std::size_t>(n) * (m + n + 2);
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

bool sameBits(const double* x, const double* y, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (fuzz::bitsOf(x[i]) != fuzz::bitsOf(y[i])) return false;
  return true;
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
  const std::size_t size = static_cast<std::size_t>(n) * (m + n + 2);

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
    const double norm = svd_bidiagonalize(ws.get(), m, n);
    svd_accumulate_right(ws.get(), m, n);
    svd_accumulate_left(ws.get(), m, n);
    int sweeps = -1;
    const int converged = svd_diagonalize(ws.get(), m, n, norm, &sweeps);
    fuzz::check(sweeps >= 0 && sweeps <= 49 * n, "more than 49 sweeps per singular value");
    fuzz::check(converged == 1 ? printed.str().empty() : printed.str() == kNoConvergence,
                "the non-convergence message does not match the phase's result");
  }

  // A call with fewer rows than columns is refused without touching anything.
  if ((mode & 0x80) && m != n) {
    const std::size_t wide = static_cast<std::size_t>(m) * (m + n + 2);
    auto ws = std::make_unique<double[]>(wide);
    for (std::size_t i = 0; i < wide; ++i) ws[i] = static_cast<double>(i);
    svdcmp2(ws.get(), n, m);
    for (std::size_t i = 0; i < wide; ++i)
      fuzz::check(ws[i] == static_cast<double>(i), "a call with m < n changed the workspace");
  }

  const Range range = rangeOf(a);
  if (range == Range::NotFinite) return 0;
  const bool wide = range == Range::Wide;

  fuzz::check(first.printed.empty(), wide ? "no convergence on a finite input of wide range"
                                          : "no convergence on a finite input of moderate range");
  const double* ws = first.ws.get();
  const double* w = ws + mn;
  const double* e = ws + static_cast<std::size_t>(n) * (m + n + 1);
  fuzz::check(std::all_of(ws, ws + static_cast<std::size_t>(n) * (m + n + 1),
                          [](double x) { return std::isfinite(x); }),
              wide ? "NaN or Inf in the factors of a finite input of wide range"
                   : "NaN or Inf in the factors of a finite input of moderate range");
  for (int i = 0; i < n; ++i) fuzz::check(w[i] >= 0.0, "a singular value is negative");
  fuzz::check(e[0] == 0.0, "e[0] is not zero on return");
  if (wide) return 0;
  const std::span<const double> all(ws, size);
  const accuracy::FactorRatios r = accuracy::factorRatios(
      a, m, n, all.subspan(0, mn), all.subspan(mn, n),
      all.subspan(static_cast<std::size_t>(n) * (m + 1), static_cast<std::size_t>(n) * n));
  if (!(r.worst() <= accuracy::kThreshold)) {
    std::fprintf(stderr, "%dx%d: reconstruction %g, U %g, V %g\n", m, n, r.reconstruction, r.orthU,
                 r.orthV);
    fuzz::fail("accuracy ratio above the threshold");
  }
  return 0;
}
