// The reference libraries the blocks are measured against, each wrapped so
// that one run() is one step: the input copied in, the factors or the
// product computed into preallocated storage.
#pragma once

#include <memory>
#include <vector>

namespace lumbench {

// Thin SVD, U (m x k), s (k), V^T (k x n), of a fixed m x n input.
class SvdPeer {
 public:
  virtual ~SvdPeer() = default;
  virtual void run() = 0;
  // Singular values of the last run, largest first.
  virtual std::vector<double> singularValues() const = 0;
};

enum class LapackSvd { Gesvd, Gesdd };
enum class EigenSvd { Jacobi, Bdc };

std::unique_ptr<SvdPeer> makeLapackSvd(LapackSvd driver, int m, int n,
                                       const std::vector<double>& input);
std::unique_ptr<SvdPeer> makeEigenSvd(EigenSvd method, int m, int n,
                                      const std::vector<double>& input);

// Pseudo-inverse (n x m) of a fixed m x n input.
class PinvPeer {
 public:
  virtual ~PinvPeer() = default;
  virtual void run() = 0;
  virtual const double* result() const = 0;
};

// dgesdd, the cut-off tol * s_max * max(m, n) * 2^-52, then V diag(r) U^T
// with one dgemm.
std::unique_ptr<PinvPeer> makeLapackPinv(int m, int n,
                                         const std::vector<double>& input,
                                         double tolerance);
// CompleteOrthogonalDecomposition::pseudoInverse.
std::unique_ptr<PinvPeer> makeEigenPinv(int m, int n,
                                        const std::vector<double>& input);

// Z (m x n) = X (m x p) * Y (p x n).
class ProdPeer {
 public:
  virtual ~ProdPeer() = default;
  virtual void run() = 0;
  virtual const double* result() const = 0;
};

std::unique_ptr<ProdPeer> makeDgemm(int m, int p, int n,
                                    const std::vector<double>& x,
                                    const std::vector<double>& y);
std::unique_ptr<ProdPeer> makeEigenProd(int m, int p, int n,
                                        const std::vector<double>& x,
                                        const std::vector<double>& y);

// Limits the reference libraries to one thread; returns the name of the
// OpenBLAS kernel in use.
const char* configurePeersSingleThreaded();

}  // namespace lumbench
