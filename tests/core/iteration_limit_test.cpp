// The iteration limit of the diagonalisation. A superdiagonal element that
// stalls at half an ulp of bidiag_norm, where the rounding of the
// rotations keeps it, is taken as negligible in the last iteration, so the
// value converges. Only a phase-4 call given a reference norm of zero,
// against which nothing but an exact zero is negligible, still reaches the
// limit: it prints the message once and stops where it is, with the
// workspace still a valid factorisation of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "lapack.hpp"
#include "mex_runtime.hpp"
#include "svd_workspace.hpp"

namespace {

using svdtest::kEps;
using svdtest::Workspace;

const char* const kMessage = "No convergence in 50 SVDCMP2 iterations \n";

// A 2x2 input near 2^-538 on which the unscaled phases stall for k = 1:
// e[1] settles at 2^-590, half an ulp of bidiag_norm.
const std::vector<double> kStalling = {-0x1.62bf01780d834p-539, 0x1.42cc51d66370dp-537,
                                       0x1.cfac9f999f393p-539, 0x1.62f5248f1263ap-539};

// Collects what is printed and copies the workspace at the first write, so
// a test can see whether anything changed after the message.
class SnapshotOnPrint : public std::streambuf {
 public:
  explicit SnapshotOnPrint(const Workspace& ws) : ws_(ws) {}
  const std::string& text() const { return text_; }
  bool printed() const { return taken_; }
  const std::vector<double>& snapshot() const { return snapshot_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize count) override {
    take();
    text_.append(s, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    take();
    if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

 private:
  void take() {
    if (taken_) return;
    taken_ = true;
    snapshot_ = ws_.storage;
  }
  const Workspace& ws_;
  std::string text_;
  std::vector<double> snapshot_;
  bool taken_ = false;
};

TEST(IterationLimit, ThresholdStallConvergesInTheLastStep) {
  Workspace ws(2, 2, kStalling);
  const double norm = lum::svd_bidiagonalize(ws.data(), 2, 2);
  lum::svd_accumulate_right(ws.data(), 2, 2);
  lum::svd_accumulate_left(ws.data(), 2, 2);
  std::ostringstream messages;
  int sweeps = -1;
  int converged = 0;
  {
    mexrt::CallScope scope("core_tests", &messages);
    converged = lum::svd_diagonalize(ws.data(), 2, 2, norm, &sweeps);
  }
  EXPECT_EQ(converged, 1);
  EXPECT_EQ(sweeps, 49);  // all of them for k = 1, then the last split search
  EXPECT_EQ(messages.str(), "");
  EXPECT_EQ(ws.e(1), 0.0);
  for (int i = 0; i < 2; ++i) EXPECT_GE(ws.w(i), 0.0);
  // Each of the 49 sweeps rotates U and V once more, so rounding may build
  // up by about an eps per sweep.
  const double bound = sweeps * kEps;
  const std::vector<double> w = svdtest::sorted_descending(ws);
  const std::vector<double> reference = testsupport::lapackSingularValues(kStalling, 2, 2);
  ASSERT_EQ(reference.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(w[i], reference[i], bound * reference[0]) << i;
  EXPECT_LE(svdtest::reconstruction_error(ws, kStalling), bound * w[0]);
  EXPECT_LE(svdtest::orthogonality_error(ws, false), bound);
  EXPECT_LE(svdtest::orthogonality_error(ws, true), bound);
}

TEST(IterationLimit, PrintsOnceAndGivesAValidFactorisation) {
  Workspace ws(2, 2, kStalling);
  lum::svd_bidiagonalize(ws.data(), 2, 2);
  lum::svd_accumulate_right(ws.data(), 2, 2);
  lum::svd_accumulate_left(ws.data(), 2, 2);
  const double norm = 0.0;  // only exact zeros are negligible

  SnapshotOnPrint buffer(ws);
  std::ostream messages(&buffer);
  int sweeps = -1;
  int converged = 1;
  {
    mexrt::CallScope scope("core_tests", &messages);
    converged = lum::svd_diagonalize(ws.data(), 2, 2, norm, &sweeps);
  }
  EXPECT_EQ(converged, 0);
  EXPECT_EQ(sweeps, 49);  // all of them for k = 1
  EXPECT_EQ(buffer.text(), kMessage);
  ASSERT_TRUE(buffer.printed());
  EXPECT_EQ(std::memcmp(buffer.snapshot().data(), ws.storage.data(),
                        ws.storage.size() * sizeof(double)),
            0)
      << "the workspace changed after the message";
  EXPECT_TRUE(ws.guards_intact());

  // Still input = U * B * V^T, with B the bidiagonal form in w and e. Each
  // of the 49 sweeps rotates U and V once more, so rounding may build up
  // by about an eps per sweep.
  double largest = 0.0;
  for (double x : kStalling) largest = std::max(largest, std::fabs(x));
  const double bound = sweeps * kEps;
  EXPECT_LE(svdtest::reconstruction_error(ws, kStalling, true), bound * largest);
  EXPECT_LE(svdtest::orthogonality_error(ws, false), bound);
  EXPECT_LE(svdtest::orthogonality_error(ws, true), bound);
  EXPECT_EQ(ws.e(0), 0.0);
}

// The same stalling block as the top of a 3x3 bidiagonal form whose last
// value is separated (by an exact zero) and negative, again against a
// reference norm of zero: k = 2 converges first and stays final when k = 1
// then reaches the limit.
TEST(IterationLimit, ValuesConvergedEarlierStayFinal) {
  Workspace two(2, 2, kStalling);
  lum::svd_bidiagonalize(two.data(), 2, 2);
  ASSERT_EQ(two.e(0), 0.0);
  const double norm = 0.0;

  Workspace ws(3, 3);
  ws.fill_outputs(0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      ws.A(i, j) = i == j ? 1.0 : 0.0;  // U0 = V0 = I, so the input is B itself
      ws.V(i, j) = i == j ? 1.0 : 0.0;
    }
  ws.w(0) = two.w(0);
  ws.w(1) = two.w(1);
  ws.e(1) = two.e(1);
  ws.w(2) = -0x1p-540;  // e[2] = 0 separates it; small enough to keep the norm
  std::vector<double> B(9, 0.0);
  B[0] = ws.w(0);
  B[4] = ws.w(1);
  B[8] = ws.w(2);
  B[3] = ws.e(1);  // B(0, 1)

  std::ostringstream messages;
  int sweeps = -1;
  int converged = 1;
  {
    mexrt::CallScope scope("core_tests", &messages);
    converged = lum::svd_diagonalize(ws.data(), 3, 3, norm, &sweeps);
  }
  EXPECT_EQ(converged, 0);
  EXPECT_EQ(sweeps, 49);
  EXPECT_EQ(messages.str(), kMessage);
  EXPECT_EQ(ws.w(2), 0x1p-540);  // made non-negative, its V column negated
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(ws.V(t, 2), t == 2 ? -1.0 : 0.0);
    EXPECT_EQ(ws.A(t, 2), t == 2 ? 1.0 : 0.0);
  }
  double largest = 0.0;
  for (double x : B) largest = std::max(largest, std::fabs(x));
  EXPECT_LE(svdtest::reconstruction_error(ws, B, true), sweeps * kEps * largest);
  EXPECT_TRUE(ws.guards_intact());
}

TEST(IterationLimit, Svdcmp2ConvergesOnTheSameInput) {
  Workspace ws(2, 2, kStalling);
  std::ostringstream messages;
  {
    mexrt::CallScope scope("core_tests", &messages);
    svdcmp2(ws.data(), 2, 2);
  }
  EXPECT_EQ(messages.str(), "");
  const std::vector<double> w = svdtest::sorted_descending(ws);
  const std::vector<double> reference = testsupport::lapackSingularValues(kStalling, 2, 2);
  ASSERT_EQ(reference.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(w[i], reference[i], 8 * kEps * reference[0]) << i;
  EXPECT_LE(svdtest::reconstruction_error(ws, kStalling), 8 * kEps * w[0]);
}

}  // namespace
