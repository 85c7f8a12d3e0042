#include "lapack_peer.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info,
                        std::size_t jobuLen, std::size_t jobvtLen);

namespace accuracy {

namespace {

struct Svd {
  std::vector<double> u, s, v;  // m x k, k, n x k
  int info = 0;
};

Svd thinSvd(const TestMatrix& t) {
  const int m = t.m, n = t.n, k = std::min(m, n);
  std::vector<double> a = t.a, vt(static_cast<std::size_t>(k) * n);
  Svd r;
  r.u.resize(static_cast<std::size_t>(m) * k);
  r.s.resize(static_cast<std::size_t>(k));
  int lwork = -1;
  double query = 0;
  dgesvd_("S", "S", &m, &n, a.data(), &m, r.s.data(), r.u.data(), &m, vt.data(), &k, &query,
          &lwork, &r.info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
  dgesvd_("S", "S", &m, &n, a.data(), &m, r.s.data(), r.u.data(), &m, vt.data(), &k, work.data(),
          &lwork, &r.info, 1, 1);
  r.v.resize(static_cast<std::size_t>(n) * k);
  for (int p = 0; p < k; ++p)
    for (int j = 0; j < n; ++j)
      r.v[j + static_cast<std::size_t>(p) * n] = vt[p + static_cast<std::size_t>(j) * k];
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
