/*
 * Scores LAPACK's dgesvd with the same ratio functions as the other runners. Both entry points go
 * through thinSvd, which turns the library's V^T into V, and then hand the factors, or a
 * pseudo-inverse assembled from them, to factorRatios or pinvRatios. A nonzero info does not stop
 * the measurement; it is only reported in the messages.
 */
#include "lapack_peer.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "lapack.hpp"

namespace accuracy {

namespace {

struct Svd {
  std::vector<double> u, s, v;  // m x k, k, n x k
  int info = 0;
};

Svd thinSvd(const TestMatrix& t) {
  const int m = t.m, n = t.n, k = std::min(m, n);
  const testsupport::LapackSvd svd = testsupport::lapackSvd(t.a, m, n);
  Svd r;
  r.u = svd.u;
  r.s = svd.s;
  r.info = svd.info;
  r.v.resize(static_cast<std::size_t>(n) * k);
  // svd.vt is k x n, so its element (p, j) lies at p + j*k and becomes element (j, p) of the n x k
  // result.
  for (int p = 0; p < k; ++p)
    for (int j = 0; j < n; ++j)
      r.v[j + static_cast<std::size_t>(p) * n] = svd.vt[p + static_cast<std::size_t>(j) * k];
  return r;
}

}  // namespace

FactorResult runLapackFactor(const TestMatrix& t) {
  const Svd svd = thinSvd(t);
  FactorResult res;
  res.ratios = factorRatios(t.a, t.m, t.n, svd.u, svd.s, svd.v);
  if (svd.info != 0) res.messages = "dgesvd info " + std::to_string(svd.info);
  return res;
}

PinvResult runLapackPseudo(const TestMatrix& t, double tolerance) {
  const int m = t.m, n = t.n, k = std::min(m, n);
  const Svd svd = thinSvd(t);
  double smax = 0;
  for (double s : svd.s) smax = std::max(smax, s);
  const double cutoff = ((tolerance * smax) * std::max(m, n)) * 0x1p-52;
  std::vector<double> z(static_cast<std::size_t>(n) * m, 0.0);
  for (int p = 0; p < k; ++p) {
    const double sp = svd.s[static_cast<std::size_t>(p)];
    // The negated test also skips a NaN singular value. For a zero matrix the cut-off is 0 and 0 >
    // 0 is false, so nothing is divided by zero and z stays zero.
    if (!(sp > cutoff)) continue;
    const double r = 1.0 / sp;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i)
        z[i + static_cast<std::size_t>(j) * n] +=
            svd.v[i + static_cast<std::size_t>(p) * n] * svd.u[j + static_cast<std::size_t>(p) * m] * r;
  }
  PinvResult res;
  res.ratios = pinvRatios(t, z);
  if (svd.info != 0) res.messages = "dgesvd info " + std::to_string(svd.info);
  return res;
}

}  // namespace accuracy
