// The product loop exactly as the block's behaviour is written: row i
// outermost, then column j, each element summing k ascending from +0.0,
// every operand read through its own pointer. The benchmark runs it on the
// block's own input pointers to show what the block gains over it.
#pragma once

namespace lumbench {

inline void literalProduct(int m, int p, int n, const double* const* x,
                           const double* const* y, double* z) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      z[i + j * m] = 0.0;
      for (int k = 0; k < p; ++k) z[i + j * m] += *x[i + k * m] * *y[k + j * p];
    }
}

}  // namespace lumbench
