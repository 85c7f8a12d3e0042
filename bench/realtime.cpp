// The worst step for real-time use: for each square size from 2 to 16,
// svdcmp2 on every accuracy matrix type (several seeds each) and on the
// square, finite inputs of the svdcmp2 fuzz corpus, each input timed alone, and
// the slowest of them as a ratio to the median of that size, with the QR
// sweeps behind it. A step of `lumfactor` or `lumpseudo` is this call
// plus costs that do not depend on the values (gather, copy out,
// accumulation); an input with a NaN or an infinity never reaches the
// core in the blocks, which then only fill their outputs.
//
// usage: lum_realtime FUZZ_DIR [SEEDS [DETAIL_N]]   (run it pinned: taskset -c N)
// Prints a Markdown table; with DETAIL_N, every input of that size too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "svd/svdcmp2.h"
#include "svd/workspace.h"
#include "svdcmp2_input.hpp"
#include "test_matrices.hpp"

namespace {

struct Case {
  std::string name;
  int n;
  std::vector<double> a;  // n x n
};

std::vector<Case> corpusCases(const std::filesystem::path &dir) {
  std::vector<Case> out;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    fuzz::Svdcmp2Input d = fuzz::readSvdcmp2File(entry.path());
    const bool finite =
        std::all_of(d.a.begin(), d.a.end(), [](double x) { return std::isfinite(x); });
    if (d.m == d.n && d.n >= 2 && d.n <= 16 && finite)
      out.push_back({"fuzz:" + entry.path().filename().string(), d.n, std::move(d.a)});
  }
  return out;
}

// The QR sweeps of the call: the phases one by one on the input as the
// call factors it (brought into [1, 2) when its largest magnitude lies
// outside [2^-300, 2^300), a scaling that changes no sweep's decisions).
int sweepsOf(const Case &c) {
  const int n = c.n;
  std::vector<double> ws(lum::workspace_length<std::size_t>(n, n), 0.0);
  std::copy(c.a.begin(), c.a.end(), ws.begin());
  double largest = 0.0;
  bool finite = true;
  for (double x : c.a) {
    finite = finite && std::isfinite(x);
    largest = std::max(largest, std::fabs(x));
  }
  if (finite && largest != 0.0 && !(largest >= 0x1p-300 && largest < 0x1p300)) {
    int e = 0;
    std::frexp(largest, &e);
    for (std::size_t t = 0; t < c.a.size(); ++t) ws[t] = std::ldexp(ws[t], 1 - e);
  }
  const double norm = lum::svd_bidiagonalize(ws.data(), n, n);
  lum::svd_accumulate_right(ws.data(), n, n);
  lum::svd_accumulate_left(ws.data(), n, n);
  int sweeps = 0;
  lum::svd_diagonalize(ws.data(), n, n, norm, &sweeps);
  return sweeps;
}

// Nanoseconds per call, the median of `reps` batches: each call refills
// segment A, as a block's gather does, and factors it.
double timeOf(const Case &c, int reps) {
  const int n = c.n;
  std::vector<double> ws(lum::workspace_length<std::size_t>(n, n), 0.0);
  const int batch = std::max(4, 4000 / (n * n * n));
  std::vector<double> per(static_cast<std::size_t>(reps));
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < batch; ++b) {
      std::copy(c.a.begin(), c.a.end(), ws.begin());
      svdcmp2(ws.data(), n, n);
      asm volatile("" : : "r"(ws.data()) : "memory");
    }
    const auto t1 = std::chrono::steady_clock::now();
    per[static_cast<std::size_t>(r)] =
        std::chrono::duration<double, std::nano>(t1 - t0).count() / batch;
  }
  std::nth_element(per.begin(), per.begin() + reps / 2, per.end());
  return per[static_cast<std::size_t>(reps / 2)];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lum_realtime FUZZ_DIR [SEEDS]\n");
    return 2;
  }
  const std::filesystem::path corpusDir = std::filesystem::path(argv[1]) / "corpus/svdcmp2";
  if (!std::filesystem::is_directory(corpusDir)) {
    std::fprintf(stderr, "lum_realtime: '%s' is not a directory; FUZZ_DIR is the fuzz/ folder\n",
                 corpusDir.string().c_str());
    return 2;
  }
  const std::vector<Case> corpus = corpusCases(corpusDir);
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int detail = argc > 3 ? std::atoi(argv[3]) : 0;
  const int reps = 21;
  std::printf("| n | inputs | median | slowest | slowest / median | its input | its sweeps | "
              "sweeps, median (most) | random, median | slowest / random |\n"
              "|---|---|---|---|---|---|---|---|---|---|\n");
  for (int n = 2; n <= 16; ++n) {
    std::vector<Case> cases;
    for (accuracy::MatrixType type : accuracy::kAllTypes)
      for (int s = 0; s < seeds; ++s) {
        accuracy::TestMatrix t = accuracy::makeMatrix(type, n, n, 1000 + 17 * s);
        cases.push_back({std::string(accuracy::typeName(type)) + "#" + std::to_string(s), n,
                         std::move(t.a)});
      }
    for (const Case &c : corpus)
      if (c.n == n) cases.push_back(c);
    std::vector<double> times;
    std::vector<int> sweeps;
    for (const Case &c : cases) {
      times.push_back(timeOf(c, reps));
      sweeps.push_back(sweepsOf(c));
    }
    const std::size_t worst =
        static_cast<std::size_t>(std::max_element(times.begin(), times.end()) - times.begin());
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (n == detail)
      for (std::size_t t = 0; t < cases.size(); ++t)
        std::fprintf(stderr, "%s: %.0f ns, %d sweeps\n", cases[t].name.c_str(), times[t], sweeps[t]);
    std::vector<double> dense;  // the entries uniform, no structure
    for (std::size_t t = 0; t < cases.size(); ++t)
      if (cases[t].name.rfind("random#", 0) == 0) dense.push_back(times[t]);
    std::sort(dense.begin(), dense.end());
    const double dense_median = dense[dense.size() / 2];
    std::vector<int> ss = sweeps;
    std::sort(ss.begin(), ss.end());
    std::printf("| %d | %zu | %.0f ns | %.0f ns | %.2f× | %s | %d | %d (%d) | %.0f ns | %.2f× |\n", n,
                cases.size(), median, times[worst], times[worst] / median,
                cases[worst].name.c_str(), sweeps[worst], ss[ss.size() / 2], ss.back(),
                dense_median, times[worst] / dense_median);
  }
  return 0;
}
