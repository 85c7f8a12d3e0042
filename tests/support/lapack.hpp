// LAPACK's dgesvd, used only as a black-box oracle: the one declaration of
// its entry and the two ways the tests call it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m,
                        const int* n, double* a, const int* lda, double* s,
                        double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);

namespace testsupport {

struct LapackSvd {
  std::vector<double> s;   // k = min(m, n) values, descending
  std::vector<double> u;   // m x k
  std::vector<double> vt;  // k x n
  int info = 0;            // as dgesvd reports it
};

// The thin SVD of the m x n column-major matrix a.
inline LapackSvd lapackSvd(std::vector<double> a, int m, int n) {
  const int k = std::min(m, n);
  LapackSvd r;
  r.s.resize(static_cast<std::size_t>(k));
  r.u.resize(static_cast<std::size_t>(m) * k);
  r.vt.resize(static_cast<std::size_t>(k) * n);
  int lwork = -1;
  double query = 0.0;
  dgesvd_("S", "S", &m, &n, a.data(), &m, r.s.data(), r.u.data(), &m,
          r.vt.data(), &k, &query, &lwork, &r.info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
  dgesvd_("S", "S", &m, &n, a.data(), &m, r.s.data(), r.u.data(), &m,
          r.vt.data(), &k, work.data(), &lwork, &r.info, 1, 1);
  return r;
}

// The singular values alone of the m x n column-major matrix, largest
// first; empty when LAPACK reports a failure.
inline std::vector<double> lapackSingularValues(std::vector<double> a, int m,
                                                int n) {
  const int k = std::min(m, n);
  std::vector<double> s(static_cast<std::size_t>(k));
  double unused = 0.0;
  const int one = 1;
  const int lda = m;
  int lwork = -1;
  int info = 0;
  double query = 0.0;
  dgesvd_("N", "N", &m, &n, a.data(), &lda, s.data(), &unused, &one, &unused,
          &one, &query, &lwork, &info, 1, 1);
  if (info != 0) return {};
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
  dgesvd_("N", "N", &m, &n, a.data(), &lda, s.data(), &unused, &one, &unused,
          &one, work.data(), &lwork, &info, 1, 1);
  if (info != 0) return {};
  return s;
}

}  // namespace testsupport
