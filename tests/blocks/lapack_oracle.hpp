// LAPACK's SVD as a black-box oracle for the pseudo-inverse tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m,
                        const int* n, double* a, const int* lda, double* s,
                        double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);

namespace blocktest {

struct OracleSvd {
  std::vector<double> s;   // k values, descending
  std::vector<double> u;   // m x k
  std::vector<double> vt;  // k x n
  int info = 0;
};

inline OracleSvd oracleSvd(std::vector<double> a, int m, int n) {
  const int k = std::min(m, n);
  OracleSvd r;
  r.s.resize(k);
  r.u.resize(static_cast<std::size_t>(m) * k);
  r.vt.resize(static_cast<std::size_t>(k) * n);
  int lwork = -1;
  double query = 0.0;
  dgesvd_("S", "S", &m, &n, a.data(), &m, r.s.data(), r.u.data(), &m,
          r.vt.data(), &k, &query, &lwork, &r.info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgesvd_("S", "S", &m, &n, a.data(), &m, r.s.data(), r.u.data(), &m,
          r.vt.data(), &k, work.data(), &lwork, &r.info, 1, 1);
  return r;
}

// The n x m pseudo-inverse that keeps the singular values above
// ((t * s_max) * max(m, n)) * 2^-52.
inline std::vector<double> oraclePseudoInverse(const std::vector<double>& a,
                                               int m, int n, double t) {
  const int k = std::min(m, n);
  const OracleSvd svd = oracleSvd(a, m, n);
  const double cutoff = ((t * svd.s[0]) * std::max(m, n)) * 0x1p-52;
  std::vector<double> p(static_cast<std::size_t>(n) * m, 0.0);
  for (int q = 0; q < k; ++q) {
    if (!(svd.s[q] > cutoff)) continue;
    const double r = 1.0 / svd.s[q];
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i)
        p[i + j * n] += svd.vt[q + i * k] * r * svd.u[j + q * m];
  }
  return p;
}

}  // namespace blocktest
