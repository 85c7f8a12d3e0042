// Test-side view of an SVD workspace (svd/workspace.h): owns its doubles plus one
// guard element on each side, names the segments, and measures how well a
// result factors its input.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bits.hpp"
#include "svd/svdcmp2.h"
#include "svd/workspace.h"

namespace svdtest {

inline constexpr double kEps = std::numeric_limits<double>::epsilon();

// A NaN with a payload no arithmetic produces, so a guard that keeps these
// bits was not written.
inline double guard_value() { return std::bit_cast<double>(std::uint64_t{0x7ff4dead0000beefULL}); }

using testsupport::bits;

struct Workspace {
  int m, n;
  std::vector<double> storage;  // guard, workspace, guard

  Workspace(int rows, int cols)
      : m(rows), n(cols), storage(size(rows, cols) + 2, guard_value()) {}
  Workspace(int rows, int cols, const std::vector<double>& input) : Workspace(rows, cols) {
    std::copy(input.begin(), input.end(), data());
  }

  static std::size_t size(int rows, int cols) {
    return rows >= 1 && cols >= 1 ? lum::workspace_length<std::size_t>(rows, cols) : 0;
  }
  lum::Layout<std::size_t> layout() const { return lum::layout<std::size_t>(m, n); }
  std::size_t size() const { return size(m, n); }

  double* data() { return storage.data() + 1; }
  const double* data() const { return storage.data() + 1; }
  double& A(int i, int j) { return data()[i + static_cast<std::size_t>(j) * m]; }
  double& w(int i) { return data()[layout().w + i]; }
  double& V(int i, int j) { return data()[layout().V + i + static_cast<std::size_t>(j) * n]; }
  double& e(int i) { return data()[layout().e + i]; }
  double A(int i, int j) const { return const_cast<Workspace*>(this)->A(i, j); }
  double w(int i) const { return const_cast<Workspace*>(this)->w(i); }
  double V(int i, int j) const { return const_cast<Workspace*>(this)->V(i, j); }
  double e(int i) const { return const_cast<Workspace*>(this)->e(i); }

  std::vector<double> input() const {
    return std::vector<double>(data(), data() + static_cast<std::size_t>(m) * n);
  }
  // Fills w, V and e.
  void fill_outputs(double value) {
    std::fill(data() + static_cast<std::size_t>(m) * n, data() + size(), value);
  }
  bool guards_intact() const {
    return bits(storage.front()) == bits(guard_value()) &&
           bits(storage.back()) == bits(guard_value());
  }
  bool sameBits(const Workspace& other) const {
    return storage.size() == other.storage.size() &&
           std::memcmp(storage.data(), other.storage.data(), storage.size() * sizeof(double)) == 0;
  }
};

// Runs the four phases one by one, without the rescaling of svdcmp2.
struct PhaseRun {
  double bidiag_norm;
  bool converged;
  int sweeps;
};
inline PhaseRun run_phases(Workspace& ws) {
  PhaseRun run{};
  run.bidiag_norm = lum::svd_bidiagonalize(ws.data(), ws.m, ws.n);
  lum::svd_accumulate_right(ws.data(), ws.m, ws.n);
  lum::svd_accumulate_left(ws.data(), ws.m, ws.n);
  run.converged = lum::svd_diagonalize(ws.data(), ws.m, ws.n, run.bidiag_norm, &run.sweeps) != 0;
  return run;
}

// max |input - U * B * V^T| over the entries, where B is diag(w) plus, when
// `with_superdiagonal`, e[1..n-1] on the superdiagonal.
inline double reconstruction_error(const Workspace& ws, const std::vector<double>& input,
                                   bool with_superdiagonal = false) {
  const int m = ws.m, n = ws.n;
  double worst = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int q = 0; q < n; ++q) {
        double ub = ws.A(i, q) * ws.w(q);  // (U B)(i, q)
        if (with_superdiagonal && q >= 1) ub += ws.A(i, q - 1) * ws.e(q);
        s += ub * ws.V(j, q);
      }
      worst = std::max(worst, std::fabs(input[i + static_cast<std::size_t>(j) * m] - s));
    }
  return worst;
}

// max |M^T M - I| over the entries, for the U (m x n) or V (n x n) segment.
inline double orthogonality_error(const Workspace& ws, bool of_v) {
  const int rows = of_v ? ws.n : ws.m;
  const int n = ws.n;
  auto at = [&](int i, int j) { return of_v ? ws.V(i, j) : ws.A(i, j); };
  double worst = 0.0;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      double s = 0.0;
      for (int t = 0; t < rows; ++t) s += at(t, a) * at(t, b);
      worst = std::max(worst, std::fabs(s - (a == b ? 1.0 : 0.0)));
    }
  return worst;
}

inline std::vector<double> sorted_descending(const Workspace& ws) {
  std::vector<double> w(static_cast<std::size_t>(ws.n));
  for (int i = 0; i < ws.n; ++i) w[i] = ws.w(i);
  std::sort(w.begin(), w.end(), [](double x, double y) { return x > y; });
  return w;
}

}  // namespace svdtest
