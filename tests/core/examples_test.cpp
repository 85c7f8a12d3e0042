// safe_hypot and each phase of svdcmp2 on small inputs whose results are
// known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "svd_workspace.hpp"

namespace {

using svdtest::bits;
using svdtest::kEps;
using svdtest::run_phases;
using svdtest::Workspace;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- safe_hypot

struct HypotCase {
  // Unless it is NaN, expected has to be the exact double: the test compares bit patterns, without
  // any tolerance.
  double a, b, expected;
};

class SafeHypot : public testing::TestWithParam<HypotCase> {};

// NaN cases take their own branch because the payload and sign of a NaN are not fixed, so a bit
// comparison could fail on a correct result. In the other cases bits() is stricter than ==: it
// tells -0.0 from 0.0, so the pair (-0.0, -0.0) must give +0.0.
TEST_P(SafeHypot, LengthWithoutOverOrUnderflow) {
  const HypotCase c = GetParam();
  const double r = safe_hypot(c.a, c.b);
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(r)) << r;
  } else {
    EXPECT_EQ(bits(r), bits(c.expected)) << "safe_hypot(" << c.a << ", " << c.b << ") = " << r;
  }
}

// The large and small pairs rule out a plain sqrt(a*a + b*b): 1e300 squared overflows to infinity
// and 1e-300 squared underflows to zero, although both lengths are ordinary doubles. Swapped and
// negated arguments cover either one being the larger in magnitude.
INSTANTIATE_TEST_SUITE_P(
    EdgeValues, SafeHypot,
    testing::Values(HypotCase{0.0, 0.0, 0.0}, HypotCase{-0.0, -0.0, 0.0},
                    HypotCase{3.0, 4.0, 5.0}, HypotCase{-3.0, 4.0, 5.0},
                    HypotCase{4.0, -3.0, 5.0}, HypotCase{2.0, -2.0, 2.0 * std::sqrt(2.0)},
                    HypotCase{1e300, 1e300, 1.4142135623730952e300},
                    HypotCase{1e-300, 1e-300, 1.4142135623730952e-300},
                    HypotCase{1e300, 1e-300, 1e300}, HypotCase{0.0, -7.0, 7.0},
                    HypotCase{kInf, 1.0, kInf},
                    // A NaN never takes the zero branch.
                    HypotCase{kNaN, 0.0, kNaN}, HypotCase{0.0, kNaN, kNaN},
                    HypotCase{kNaN, 5.0, kNaN}));

// ------------------------------------------------------------- 1x1 inputs

struct ScalarCase {
  double x;
  // The three multiply back to x: 5 = (-1) * 5 * (-1) and -3 = (-1) * 3 * 1. w is never negative,
  // so the sign of x ends up in u and v.
  double u, w, v;  // final U, w, V
};

class OneByOne : public testing::TestWithParam<ScalarCase> {};

// Runs the first three phases in order on one workspace, since each reads what the one before left
// there, then the whole routine on a fresh one.
TEST_P(OneByOne, EachPhaseAndTheResult) {
  const ScalarCase c = GetParam();
  Workspace ws(1, 1, {c.x});
  const double norm = lum::svd_bidiagonalize(ws.data(), 1, 1);
  // For x = 5 phase 1 leaves w = -5 and, in place of x, the reflection vector x - w = 10. A zero
  // column has nothing to reflect, so only its w is checked.
  if (c.x != 0.0) {
    EXPECT_EQ(ws.w(0), -c.x);
    EXPECT_EQ(ws.A(0, 0), 2.0 * c.x);
  } else {
    EXPECT_EQ(ws.w(0), 0.0);
  }
  EXPECT_EQ(norm, std::fabs(c.x));
  lum::svd_accumulate_right(ws.data(), 1, 1);
  EXPECT_EQ(ws.V(0, 0), 1.0);
  lum::svd_accumulate_left(ws.data(), 1, 1);
  // With w still -x at this point, U = -1 gives back x. A zero column gets the unit vector
  // instead, so U stays orthogonal.
  EXPECT_EQ(ws.A(0, 0), c.x != 0.0 ? -1.0 : 1.0);

  Workspace full(1, 1, {c.x});
  svdcmp2(full.data(), 1, 1);
  // The last phase makes w non-negative by flipping V: x = 5 goes from w = -5, V = 1 to w = 5, V =
  // -1, while x = -3 already has w = 3 and keeps V = 1.
  EXPECT_EQ(full.A(0, 0), c.u);
  EXPECT_EQ(full.w(0), c.w);
  EXPECT_EQ(full.V(0, 0), c.v);
  EXPECT_EQ(full.e(0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Values, OneByOne,
                         testing::Values(ScalarCase{-3.0, -1.0, 3.0, 1.0},
                                         ScalarCase{5.0, -1.0, 5.0, -1.0},
                                         ScalarCase{0.0, 1.0, 0.0, 1.0}));

// ---------------------------------------------------------- single column

struct ColumnCase {
  // Needs at least one nonzero entry, because the test divides by the norm, and entries whose
  // squares neither overflow nor underflow, because the reference norm is a plain sum of squares.
  std::vector<double> x;
};

class SingleColumn : public testing::TestWithParam<ColumnCase> {};

TEST_P(SingleColumn, IsItsNormTimesItsDirection) {
  const std::vector<double>& x = GetParam().x;
  const int m = static_cast<int>(x.size());
  double norm2 = 0.0;
  for (double v : x) norm2 += v * v;
  const double norm = std::sqrt(norm2);
  Workspace ws(m, 1, x);
  svdcmp2(ws.data(), m, 1);
  // -0.0 < 0.0 is false, so a column headed by -0.0 is expected to behave like one headed by +0.0:
  // (-0.0, 3, 4) gives V = -1, w = 5 and U = (0, -0.6, -0.8).
  const double sign = x[0] < 0.0 ? 1.0 : -1.0;
  // The bound on w scales with the norm. The entries of U are at most 1 in size, so theirs is
  // absolute, and V is exact because it is only a sign.
  EXPECT_NEAR(ws.w(0), norm, 2 * kEps * norm);
  EXPECT_EQ(ws.V(0, 0), sign);
  for (int i = 0; i < m; ++i) EXPECT_NEAR(ws.A(i, 0), sign * x[i] / norm, 4 * kEps) << i;
  EXPECT_EQ(ws.e(0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Columns, SingleColumn,
                         testing::Values(ColumnCase{{1.0, -2.0, 2.0}},   // U = (-1, 2, -2)/3
                                         ColumnCase{{-1.0, 2.0, -2.0}},  // x[0] < 0: V = (1)
                                         ColumnCase{{0.0, 3.0, 4.0}},
                                         ColumnCase{{-0.0, 3.0, 4.0}},
                                         ColumnCase{{1e-3, 1.0, -1e3, 7.0, 0.5}}));

TEST(SingleColumn, GivesTheExampleVectorsToRounding) {
  Workspace ws(3, 1, {1.0, -2.0, 2.0});
  svdcmp2(ws.data(), 3, 1);
  EXPECT_NEAR(ws.A(0, 0), -1.0 / 3.0, 2 * kEps);
  EXPECT_NEAR(ws.A(1, 0), 2.0 / 3.0, 2 * kEps);
  EXPECT_NEAR(ws.A(2, 0), -2.0 / 3.0, 2 * kEps);
  EXPECT_NEAR(ws.w(0), 3.0, 4 * kEps);
  EXPECT_EQ(ws.V(0, 0), -1.0);
}

// ---------------------------------------------- the 3x2 zero-column input

// Rows (0, 2), (0, 1), (0, 2): the first column is all zero.
TEST(ZeroFirstColumn, AfterEachPhase) {
  Workspace ws(3, 2, {0.0, 0.0, 0.0, 2.0, 1.0, 2.0});
  // Kept because the phases overwrite A in place; the reconstruction check and the second run
  // below both need the original matrix.
  const std::vector<double> input = ws.input();
  const double root5 = std::sqrt(5.0);

  // The first column is skipped, so w(0) = 0. Reflecting the rest of row 0, the single entry 2,
  // gives e(1) = -2 and turns the second column into (-2, -1, -2). Its part below row 0 has length
  // sqrt(5) and a negative head, hence w(1) = +sqrt(5). The norm is the largest |w| + |e| of a
  // column, here 2 + sqrt(5).
  const double norm = lum::svd_bidiagonalize(ws.data(), 3, 2);
  EXPECT_EQ(ws.w(0), 0.0);
  EXPECT_NEAR(ws.w(1), root5, 2 * kEps * root5);
  EXPECT_EQ(ws.e(0), 0.0);
  EXPECT_NEAR(ws.e(1), -2.0, 2 * kEps);
  EXPECT_NEAR(norm, 2.0 + root5, 4 * kEps * (2.0 + root5));

  lum::svd_accumulate_right(ws.data(), 3, 2);
  EXPECT_EQ(ws.V(0, 0), 1.0);
  EXPECT_EQ(ws.V(1, 0), 0.0);
  EXPECT_EQ(ws.V(0, 1), 0.0);
  EXPECT_EQ(ws.V(1, 1), -1.0);

  lum::svd_accumulate_left(ws.data(), 3, 2);
  EXPECT_LE(svdtest::orthogonality_error(ws, false), 4 * kEps);
  // w alone does not reproduce the input yet: e(1) is still about -2 until phase 4 cancels it.
  EXPECT_LE(svdtest::reconstruction_error(ws, input, true), 8 * kEps);

  // Starts at -1 so that the 0 expected below can only have been written by the call.
  int sweeps = -1;
  ASSERT_TRUE(lum::svd_diagonalize(ws.data(), 3, 2, norm, &sweeps));
  EXPECT_EQ(sweeps, 0);  // one cancellation, no sweep
  EXPECT_NEAR(ws.w(0), 0.0, 4 * kEps);
  // Cancelling e(1) = -2 against w(1) = sqrt(5) leaves sqrt(4 + 5) = 3, the length of the input's
  // only nonzero column.
  EXPECT_NEAR(ws.w(1), 3.0, 8 * kEps);
  EXPECT_EQ(ws.V(0, 0), 1.0);
  EXPECT_EQ(ws.V(1, 0), 0.0);
  EXPECT_EQ(ws.V(0, 1), 0.0);
  EXPECT_EQ(ws.V(1, 1), -1.0);
  // u1 is that column, (2, 1, 2), divided by 3 and negated to match V(1, 1) = -1. u0 belongs to
  // the zero singular value, so the input only requires a unit vector orthogonal to u1; these
  // values are the ones the rotation in the cancellation produces.
  const double u0[] = {root5 / 3.0, -2.0 / (3.0 * root5), -4.0 / (3.0 * root5)};
  const double u1[] = {-2.0 / 3.0, -1.0 / 3.0, -2.0 / 3.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(ws.A(i, 0), u0[i], 4 * kEps) << i;
    EXPECT_NEAR(ws.A(i, 1), u1[i], 4 * kEps) << i;
  }
  EXPECT_EQ(ws.e(0), 0.0);

  Workspace whole(3, 2, input);
  svdcmp2(whole.data(), 3, 2);
  EXPECT_TRUE(whole.sameBits(ws));
}

// ------------------------------------------------------- diagonal inputs

struct DiagonalCase {
  // Entries must be positive. A negative one could not come back unchanged as a singular value,
  // and a zero one gives +1 instead of -1 in U and V.
  std::vector<double> diagonal;
};

class Diagonal : public testing::TestWithParam<DiagonalCase> {};

// A positive diagonal comes out in its own order, with U = V = -I, and
// needs no sweep.
TEST_P(Diagonal, KeepsItsOrder) {
  const std::vector<double>& d = GetParam().diagonal;
  const int n = static_cast<int>(d.size());
  Workspace ws(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) ws.A(i, j) = i == j ? d[i] : 0.0;
  // Copied before svdcmp2 overwrites ws, so both runs start from the same matrix.
  Workspace phases = ws;
  svdcmp2(ws.data(), n, n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(ws.w(i), d[i]) << i;
    for (int j = 0; j < n; ++j) {
      // EXPECT_EQ accepts -0.0 for 0.0 here; the signs of the zeros are compared only by sameBits
      // at the end, between the two runs.
      EXPECT_EQ(ws.A(i, j), i == j ? -1.0 : 0.0) << i << "," << j;
      EXPECT_EQ(ws.V(i, j), i == j ? -1.0 : 0.0) << i << "," << j;
    }
    EXPECT_EQ(ws.e(i), 0.0);
  }
  const svdtest::PhaseRun run = run_phases(phases);
  EXPECT_TRUE(run.converged);
  EXPECT_EQ(run.sweeps, 0);
  EXPECT_TRUE(phases.sameBits(ws));
}

// (2, 3) and (3, 2) together show that the values are not sorted in either direction.
INSTANTIATE_TEST_SUITE_P(Diagonals, Diagonal,
                         testing::Values(DiagonalCase{{2.0, 3.0}}, DiagonalCase{{3.0, 2.0}},
                                         DiagonalCase{{1.0}}, DiagonalCase{{1.0, 1.0, 1.0}},
                                         DiagonalCase{{1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
                                         DiagonalCase{{0.5, 8.0, 0.25, 3.0}}));

// A signed zero is reflected exactly as +0.0 is. Where the zero heads a
// column that gets reflected, the workspaces agree after every phase. Where
// it sits in a column that is all zero (a diagonal entry), phase 1 skips
// that column and leaves the -0.0 in A, so only w, e and V agree until
// phase 3 overwrites A; from then on everything agrees.
TEST(SignedZero, SignsOfZeroGiveIdenticalWorkspaces) {
  struct Case {
    int m, n;
    std::vector<double> plus;  // column-major, with +0.0
    // Counts down the columns: in a 3x3 matrix index 4 is row 1 of column 1.
    int zero_at;               // index of the zero that turns into -0.0
    bool reflected;            // the zero heads a column that is reflected
  };
  const Case cases[] = {
      {2, 1, {0.0, 3.0}, 0, true},
      {3, 2, {0.0, 1.0, 2.0, 3.0, 0.0, 4.0}, 0, true},
      {3, 3, {1.0, 1.0, 0.0, 2.0, 0.0, 1.0, 0.0, 0.0, 3.0}, 4, true},
      {2, 2, {0.0, 0.0, 0.0, 2.0}, 0, false},
      {3, 3, {2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0}, 4, false},
      {3, 3, {0.0, 0.0, 0.0, 0.0, 5.0, 0.0, 0.0, 0.0, 0.0}, 8, false},
  };
  // Compares everything behind the m * n entries of A, by bits, because == would treat -0.0 and
  // 0.0 as equal.
  auto outputs_agree = [](Workspace& p, Workspace& q) {
    const std::size_t from = static_cast<std::size_t>(p.m) * p.n;
    for (std::size_t t = from; t < p.size(); ++t)
      if (bits(p.data()[t]) != bits(q.data()[t])) return false;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " -0.0 at " << c.zero_at);
    std::vector<double> minus = c.plus;
    minus[c.zero_at] = -0.0;
    Workspace p(c.m, c.n, c.plus), q(c.m, c.n, minus);
    const double np = lum::svd_bidiagonalize(p.data(), c.m, c.n);
    const double nq = lum::svd_bidiagonalize(q.data(), c.m, c.n);
    // The norms must agree to the bit as well, since each is passed to phase 4 of its own
    // workspace.
    EXPECT_EQ(bits(np), bits(nq));
    EXPECT_TRUE(c.reflected ? p.sameBits(q) : outputs_agree(p, q)) << "after phase 1";
    lum::svd_accumulate_right(p.data(), c.m, c.n);
    lum::svd_accumulate_right(q.data(), c.m, c.n);
    EXPECT_TRUE(c.reflected ? p.sameBits(q) : outputs_agree(p, q)) << "after phase 2";
    lum::svd_accumulate_left(p.data(), c.m, c.n);
    lum::svd_accumulate_left(q.data(), c.m, c.n);
    EXPECT_TRUE(p.sameBits(q)) << "after phase 3";
    lum::svd_diagonalize(p.data(), c.m, c.n, np, nullptr);
    lum::svd_diagonalize(q.data(), c.m, c.n, nq, nullptr);
    EXPECT_TRUE(p.sameBits(q)) << "after phase 4";

    Workspace r(c.m, c.n, c.plus), t(c.m, c.n, minus);
    svdcmp2(r.data(), c.m, c.n);
    svdcmp2(t.data(), c.m, c.n);
    EXPECT_TRUE(r.sameBits(t)) << "svdcmp2";
  }
  // Pins the sign itself, not just agreement: with -0.0 taken as non-negative, w is -3; taken as
  // negative it would be +3.
  Workspace column(2, 1, {-0.0, 3.0});
  lum::svd_bidiagonalize(column.data(), 2, 1);
  EXPECT_EQ(column.w(0), -3.0);
}

// ------------------------------------------------------------ zero inputs

TEST(AllZero, GivesIdentityColumnsZeroValuesAndNoSweep) {
  const int shapes[][2] = {{1, 1}, {3, 1}, {2, 2}, {5, 2}, {4, 4}, {40, 17}};
  for (const auto& shape : shapes) {
    const int m = shape[0], n = shape[1];
    SCOPED_TRACE(testing::Message() << m << "x" << n);
    Workspace ws(m, n, std::vector<double>(static_cast<std::size_t>(m) * n, 0.0));
    Workspace phases = ws;
    svdcmp2(ws.data(), m, n);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(ws.w(j), 0.0);
      EXPECT_EQ(ws.e(j), 0.0);
      for (int i = 0; i < m; ++i) EXPECT_EQ(ws.A(i, j), i == j ? 1.0 : 0.0);
      for (int i = 0; i < n; ++i) EXPECT_EQ(ws.V(i, j), i == j ? 1.0 : 0.0);
    }
    // The norm is 0 here, and a strict less-than against a fraction of it could never hold, so
    // this also checks that exact zeros are accepted as converged without a sweep.
    const svdtest::PhaseRun run = run_phases(phases);
    EXPECT_TRUE(run.converged);
    EXPECT_EQ(run.sweeps, 0);
    EXPECT_EQ(run.bidiag_norm, 0.0);
    EXPECT_TRUE(phases.sameBits(ws));
  }
}

// ------------------------------------------------------------ 2x2 inputs

TEST(TwoByTwo, OneTwoThreeFourToSevenDigitsInTwoSweeps) {
  Workspace ws(2, 2, {1.0, 3.0, 2.0, 4.0});  // rows (1, 2), (3, 4)
  const svdtest::PhaseRun run = run_phases(ws);
  EXPECT_TRUE(run.converged);
  EXPECT_EQ(run.sweeps, 2);  // both for k = 1; k = 0 needs none
  // Half a unit in the seventh decimal, the precision of the values below. As a cross-check, the
  // two singular values multiply to 2, the size of the determinant 1 * 4 - 2 * 3.
  const double tol = 5e-8;
  EXPECT_NEAR(ws.w(0), 0.3659662, tol);
  EXPECT_NEAR(ws.w(1), 5.4649857, tol);
  EXPECT_NEAR(ws.A(0, 0), 0.9145143, tol);
  EXPECT_NEAR(ws.A(0, 1), 0.4045536, tol);
  EXPECT_NEAR(ws.A(1, 0), -0.4045536, tol);
  EXPECT_NEAR(ws.A(1, 1), 0.9145143, tol);
  EXPECT_NEAR(ws.V(0, 0), -0.8174156, tol);
  EXPECT_NEAR(ws.V(0, 1), 0.5760484, tol);
  EXPECT_NEAR(ws.V(1, 0), 0.5760484, tol);
  EXPECT_NEAR(ws.V(1, 1), 0.8174156, tol);
  EXPECT_EQ(ws.e(0), 0.0);

  Workspace whole(2, 2, {1.0, 3.0, 2.0, 4.0});
  svdcmp2(whole.data(), 2, 2);
  EXPECT_TRUE(whole.sameBits(ws));
}

// The matrix has rank one, with singular values 2 and 0. The vectors of the zero value are fixed
// only up to sign, so the test checks the product of the factors instead of their entries.
TEST(TwoByTwo, AllOnesInTwoSweeps) {
  Workspace ws(2, 2, {1.0, 1.0, 1.0, 1.0});
  const svdtest::PhaseRun run = run_phases(ws);
  EXPECT_TRUE(run.converged);
  EXPECT_EQ(run.sweeps, 2);
  EXPECT_NEAR(ws.w(0), 2.0, 4 * kEps);
  EXPECT_NEAR(ws.w(1), 0.0, 4 * kEps);
  EXPECT_LE(svdtest::reconstruction_error(ws, {1.0, 1.0, 1.0, 1.0}), 8 * kEps);
}

// ------------------------------------------------- outside the contract

TEST(Contract, CallsOutsideItTouchNothing) {
  // Each shape has n <= 0 or m < n.
  const int shapes[][2] = {{3, 0}, {0, 0}, {3, -1}, {-2, -2}, {1, 2}, {2, 5}};
  for (const auto& shape : shapes) {
    const int m = shape[0], n = shape[1];
    SCOPED_TRACE(testing::Message() << m << "x" << n);
    // Large enough for the biggest workspace these shapes could ask for, 5 * (2 + 5 + 2) = 45
    // doubles for 2x5, so a stray write would show up as a changed entry.
    std::vector<double> buffer(64);
    // Distinct nonzero values, so that clearing, copying or swapping entries is noticed.
    for (std::size_t t = 0; t < buffer.size(); ++t) buffer[t] = static_cast<double>(t) + 0.5;
    const std::vector<double> before = buffer;
    svdcmp2(buffer.data(), m, n);
    EXPECT_EQ(lum::svd_bidiagonalize(buffer.data(), m, n), 0.0);
    lum::svd_accumulate_right(buffer.data(), m, n);
    lum::svd_accumulate_left(buffer.data(), m, n);
    // With nothing to diagonalize the call reports convergence, so a caller does not mistake an
    // empty problem for the iteration limit.
    EXPECT_TRUE(lum::svd_diagonalize(buffer.data(), m, n, 1.0, nullptr));
    EXPECT_EQ(buffer, before);
  }
  svdcmp2(nullptr, 3, 0);  // not even the pointer is looked at
}

}  // namespace
