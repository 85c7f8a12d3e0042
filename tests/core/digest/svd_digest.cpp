// Prints one 64-bit digest of the workspaces that svdcmp2 leaves on a
// fixed, seeded set of matrices, so that builds with different compilers
// and optimisation levels can be compared bit for bit.
//
// Usage: svd_digest            prints "svd digest <16 hex digits> ..."
// NaNs are folded into one value before hashing: which NaN an operation
// returns is not fixed by IEEE arithmetic, only that it is a NaN.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "digest.hpp"
#include "seeded_matrices.hpp"
#include "svd/svdcmp2.h"

namespace {

using testsupport::Digest;

void add_workspace(Digest& digest, int m, int n, const std::vector<double>& ws) {
  digest.add(static_cast<std::uint64_t>(m) << 32 | static_cast<std::uint64_t>(n));
  for (double x : ws) digest.add(x);
}

std::size_t workspace_size(int m, int n) {
  return static_cast<std::size_t>(n) * (static_cast<std::size_t>(m) + n + 2);
}

// The four phases without the rescaling of out-of-range inputs, so that
// underflow, overflow and the iteration limit are compared too.
void unscaled_phases(double* a, int m, int n) {
  const double norm = lum::svd_bidiagonalize(a, m, n);
  lum::svd_accumulate_right(a, m, n);
  lum::svd_accumulate_left(a, m, n);
  lum::svd_diagonalize(a, m, n, norm, nullptr);
}

}  // namespace

int main() {
  constexpr int kMatrices = 1200;
  seeded::SplitMix64 rng(0x5bd1e995u);
  Digest digest;
  int unscaled = 0;
  for (int t = 0; t < kMatrices; ++t) {
    int m = 1 + rng.below(40);
    int n = 1 + rng.below(m);
    if (t < 4) {  // the extreme shapes for certain
      const int fixed[4][2] = {{1, 1}, {40, 40}, {40, 1}, {2, 2}};
      m = fixed[t][0];
      n = fixed[t][1];
    }
    const auto kind = static_cast<seeded::Kind>(t % seeded::kKindCount);
    std::vector<double> ws(workspace_size(m, n), 0.0);
    seeded::fill_matrix(rng, kind, m, n, ws.data());
    std::vector<double> raw(ws);
    svdcmp2(ws.data(), m, n);
    add_workspace(digest, m, n, ws);
    if (t % 4 == 0) {
      unscaled_phases(raw.data(), m, n);
      add_workspace(digest, m, n, raw);
      ++unscaled;
    }
  }
  // A 2x2 input on which the unscaled phases stall until the last iteration.
  std::vector<double> stall(workspace_size(2, 2), 0.0);
  const double entries[] = {-0x1.62bf01780d834p-539, 0x1.42cc51d66370dp-537,
                            0x1.cfac9f999f393p-539, 0x1.62f5248f1263ap-539};
  for (int i = 0; i < 4; ++i) stall[i] = entries[i];
  unscaled_phases(stall.data(), 2, 2);
  add_workspace(digest, 2, 2, stall);

  std::printf("svd digest %016llx over %d matrices (%d also unscaled)\n",
              static_cast<unsigned long long>(digest.value()), kMatrices, unscaled + 1);
  return 0;
}
