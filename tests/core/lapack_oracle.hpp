// Singular values from the system LAPACK, used as an independent reference.
#pragma once

#include <cstddef>
#include <vector>

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
                        double* a, const int* lda, double* s, double* u, const int* ldu,
                        double* vt, const int* ldvt, double* work, const int* lwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);

namespace svdtest {

// Singular values of the m x n column-major matrix, largest first. Empty
// when LAPACK reports a failure.
inline std::vector<double> lapack_singular_values(std::vector<double> a, int m, int n) {
  const int k = m < n ? m : n;
  std::vector<double> s(static_cast<std::size_t>(k));
  double unused = 0.0;
  const int one = 1;
  const int lda = m;
  int lwork = -1;
  int info = 0;
  double query = 0.0;
  dgesvd_("N", "N", &m, &n, a.data(), &lda, s.data(), &unused, &one, &unused, &one, &query,
          &lwork, &info, 1, 1);
  if (info != 0) return {};
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgesvd_("N", "N", &m, &n, a.data(), &lda, s.data(), &unused, &one, &unused, &one, work.data(),
          &lwork, &info, 1, 1);
  if (info != 0) return {};
  return s;
}

}  // namespace svdtest
