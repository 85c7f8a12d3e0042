/*
 * Runs LAPACK, OpenBLAS and Eigen routines for the SVD, the pseudo-inverse and the matrix product
 * behind the small interfaces that the factories at the end return. Constructors size the storage,
 * run() computes, and results read afterwards hold until the next run() overwrites them. Matrices
 * are column-major throughout, so one input vector suits every library. The LAPACK and product
 * peers keep their own copies of the input, whereas the Eigen SVD and pseudo-inverse peers only
 * map the caller's vector, which must outlive them. The LAPACK pseudo-inverse is built on the
 * LAPACK SVD peer and rescales its V^T in place.
 */
#include "peers.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>
#include <Eigen/SVD>

#include "cblas.h"  // OpenBLAS's, found through the include path

extern "C" {
// LAPACK's Fortran entries; the trailing lengths are those of the
// character arguments.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             double* a, const int* lda, double* s, double* u, const int* ldu,
             double* vt, const int* ldvt, double* work, const int* lwork,
             int* info, std::size_t jobu_len, std::size_t jobvt_len);
// One job letter covers both U and V^T here, where dgesvd_ takes two, and an integer workspace is
// needed as well.
void dgesdd_(const char* jobz, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt,
             const int* ldvt, double* work, const int* lwork, int* iwork,
             int* info, std::size_t jobz_len);
}

namespace lumbench {
namespace {

// LAPACK reports a bad argument as a negative info and a failure to converge as a positive one.
// Both end in an exception, so a failed run cannot pass for a timed result.
void checkInfo(int info, const char* what) {
  if (info != 0)
    throw std::runtime_error(std::string(what) + " failed, info " +
                             std::to_string(info));
}

class LapackSvdPeer final : public SvdPeer {
 public:
  LapackSvdPeer(LapackSvd driver, int m, int n,
                const std::vector<double>& input)
      : driver_(driver),
        m_(m),
        n_(n),
        k_(std::min(m, n)),
        input_(input),
        a_(input.size()),
        s_(k_),
        u_(static_cast<std::size_t>(m) * k_),
        vt_(static_cast<std::size_t>(k_) * n),
        iwork_(8 * static_cast<std::size_t>(k_)) {
    // Workspace query, then one allocation for every later run.
    double query = 0.0;
    // A length of -1 asks LAPACK for the best workspace size, which it writes to the first work
    // element without factoring anything. a_ may therefore still hold zeros here.
    int lwork = -1;
    call(&query, lwork);
    // The size comes back as a double. The cast drops any fraction, and the extra element makes up
    // for it.
    work_.resize(static_cast<std::size_t>(query) + 1);
  }

  void run() override {
    // Both drivers destroy the matrix they are given, so without this copy a second run would
    // factor the leftovers of the first.
    std::copy(input_.begin(), input_.end(), a_.begin());
    call(work_.data(), static_cast<int>(work_.size()));
  }

  std::vector<double> singularValues() const override { return s_; }
  const double* s() const { return s_.data(); }
  const double* u() const { return u_.data(); }
  // Writable because LapackPinvPeer scales the rows in place. The next run() fills it afresh.
  double* vt() { return vt_.data(); }

 private:
  // Serves both the size query and the real runs, so the two cannot disagree on arguments. 'S'
  // asks for the thin factors, which is why V^T has leading dimension k_ while the input and U
  // have m_.
  void call(double* work, int lwork) {
    int info = 0;
    const char s = 'S';
    if (driver_ == LapackSvd::Gesvd) {
      dgesvd_(&s, &s, &m_, &n_, a_.data(), &m_, s_.data(), u_.data(), &m_,
              vt_.data(), &k_, work, &lwork, &info, 1, 1);
      checkInfo(info, "dgesvd");
    } else {
      dgesdd_(&s, &m_, &n_, a_.data(), &m_, s_.data(), u_.data(), &m_,
              vt_.data(), &k_, work, &lwork, iwork_.data(), &info, 1);
      checkInfo(info, "dgesdd");
    }
  }

  LapackSvd driver_;
  // k_ must be declared before the vectors, since members are initialized in declaration order and
  // s_, u_, vt_ and iwork_ take their sizes from it.
  int m_, n_, k_;
  std::vector<double> input_, a_, s_, u_, vt_, work_;
  // dgesdd requires 8 * min(m, n) integers; the dgesvd path leaves them unused.
  std::vector<int> iwork_;
};

// Works for both Eigen solvers because they share the constructor from sizes and options, as well
// as compute() and singularValues().
template <class Solver>
class EigenSvdPeer final : public SvdPeer {
 public:
  EigenSvdPeer(int m, int n, const std::vector<double>& input)
      : input_(input.data(), m, n),
        solver_(m, n, Eigen::ComputeThinU | Eigen::ComputeThinV) {}

  void run() override { solver_.compute(input_); }

  std::vector<double> singularValues() const override {
    const auto& s = solver_.singularValues();
    return {s.data(), s.data() + s.size()};
  }

 private:
  Eigen::Map<const Eigen::MatrixXd> input_;
  Solver solver_;
};

class LapackPinvPeer final : public PinvPeer {
 public:
  LapackPinvPeer(int m, int n, const std::vector<double>& input,
                 double tolerance)
      : svd_(LapackSvd::Gesdd, m, n, input),
        m_(m),
        n_(n),
        tolerance_(tolerance),
        out_(input.size()) {}

  void run() override {
    svd_.run();
    const int k = std::min(m_, n_);
    const double* s = svd_.s();
    // s[0] is the largest value, as LAPACK sorts them in descending order. With tolerance 1, a
    // 64x8 input and s[0] = 10, the cut-off is 640 * 2^-52, about 1.4e-13.
    const double cutoff = tolerance_ * s[0] * std::max(m_, n_) * 0x1p-52;
    // Scale row p of V^T by 1/s_p, or clear it below the cut-off.
    double* vt = svd_.vt();
    // The strict comparison keeps a zero singular value from being divided by: for an all-zero
    // input the cut-off is 0 too, and every row is cleared.
    for (int j = 0; j < n_; ++j)
      for (int p = 0; p < k; ++p)
        vt[p + static_cast<std::size_t>(j) * k] *= s[p] > cutoff ? 1.0 / s[p] : 0.0;
    // pinv (n x m) = (V^T)^T * U^T
    cblas_dgemm(CblasColMajor, CblasTrans, CblasTrans, n_, m_, k, 1.0, vt, k,
                svd_.u(), m_, 0.0, out_.data(), n_);
  }

  const double* result() const override { return out_.data(); }

 private:
  LapackSvdPeer svd_;
  int m_, n_;
  double tolerance_;
  std::vector<double> out_;
};

class EigenPinvPeer final : public PinvPeer {
 public:
  EigenPinvPeer(int m, int n, const std::vector<double>& input)
      : input_(input.data(), m, n), cod_(m, n), out_(n, m) {}

  void run() override {
    cod_.compute(input_);
    // pseudoInverse() is evaluated straight into the n x m storage; noalias() is allowed because
    // out_ is not among its operands.
    out_.noalias() = cod_.pseudoInverse();
  }

  const double* result() const override { return out_.data(); }

 private:
  Eigen::Map<const Eigen::MatrixXd> input_;
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod_;
  Eigen::MatrixXd out_;
};

class DgemmPeer final : public ProdPeer {
 public:
  DgemmPeer(int m, int p, int n, const std::vector<double>& x,
            const std::vector<double>& y)
      : m_(m), p_(p), n_(n), x_(x), y_(y),
        z_(static_cast<std::size_t>(m) * n) {}

  void run() override {
    // With a beta of 0, the old contents of z_ are not added in, so repeated runs give the same
    // product.
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m_, n_, p_, 1.0,
                x_.data(), m_, y_.data(), p_, 0.0, z_.data(), m_);
  }

  const double* result() const override { return z_.data(); }

 private:
  int m_, p_, n_;
  std::vector<double> x_, y_, z_;
};

class EigenProdPeer final : public ProdPeer {
 public:
  EigenProdPeer(int m, int p, int n, const std::vector<double>& x,
                const std::vector<double>& y)
      : x_(Eigen::Map<const Eigen::MatrixXd>(x.data(), m, p)),
        y_(Eigen::Map<const Eigen::MatrixXd>(y.data(), p, n)),
        z_(m, n) {}

  // Without noalias() Eigen would form the product in a temporary and then copy it, adding an
  // allocation to each timed run.
  void run() override { z_.noalias() = x_ * y_; }

  const double* result() const override { return z_.data(); }

 private:
  Eigen::MatrixXd x_, y_, z_;
};

}  // namespace

std::unique_ptr<SvdPeer> makeLapackSvd(LapackSvd driver, int m, int n,
                                       const std::vector<double>& input) {
  return std::make_unique<LapackSvdPeer>(driver, m, n, input);
}

std::unique_ptr<SvdPeer> makeEigenSvd(EigenSvd method, int m, int n,
                                      const std::vector<double>& input) {
  // The two solvers are different template instances, so the choice is made once here and costs
  // nothing inside run() beyond the virtual call.
  if (method == EigenSvd::Jacobi)
    return std::make_unique<EigenSvdPeer<Eigen::JacobiSVD<Eigen::MatrixXd>>>(
        m, n, input);
  return std::make_unique<EigenSvdPeer<Eigen::BDCSVD<Eigen::MatrixXd>>>(
      m, n, input);
}

std::unique_ptr<PinvPeer> makeLapackPinv(int m, int n,
                                         const std::vector<double>& input,
                                         double tolerance) {
  return std::make_unique<LapackPinvPeer>(m, n, input, tolerance);
}

std::unique_ptr<PinvPeer> makeEigenPinv(int m, int n,
                                        const std::vector<double>& input) {
  return std::make_unique<EigenPinvPeer>(m, n, input);
}

std::unique_ptr<ProdPeer> makeDgemm(int m, int p, int n,
                                    const std::vector<double>& x,
                                    const std::vector<double>& y) {
  return std::make_unique<DgemmPeer>(m, p, n, x, y);
}

std::unique_ptr<ProdPeer> makeEigenProd(int m, int p, int n,
                                        const std::vector<double>& x,
                                        const std::vector<double>& y) {
  return std::make_unique<EigenProdPeer>(m, p, n, x, y);
}

// Both limits apply to the whole process, so call this before timing any peer. The returned name
// belongs to OpenBLAS and must not be freed.
const char* configurePeersSingleThreaded() {
  openblas_set_num_threads(1);
  Eigen::setNbThreads(1);
  return openblas_get_corename();
}

}  // namespace lumbench
