// Per-step cost of the blocks' output calls against the reference
// libraries, on the shapes of shapes.hpp. Names are GROUP/IMPL/SHAPE so
// that report.py can line up each implementation with its peers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linalg/variants.h"
#include "literal_product.hpp"
#include "lum_isa.h"
#include "peak.hpp"
#include "peers.hpp"
#include "shapes.hpp"
#include "svd/svdcmp2.h"
#include "svd/variants.h"
#include "svd/workspace.h"

#include "engine.hpp"
#include "simstruc.h"

namespace lumbench {
namespace {

// Base of the seeds here. The m x n input uses kSeed + m * 1000 + n, so 64x8 adds 64008 and 8x64
// adds 8064. registerPeers, registerChainFloor and registerBlocks repeat this formula and must
// stay in step, or the implementations would be timed on different matrices.
constexpr std::uint64_t kSeed = 20261222;

// GROUP/IMPL/SHAPE, built by appending (GCC 12 warns falsely on
// "literal" + temporary string).
std::string benchName(const std::string& group, const std::string& impl,
                      const Shape& s) {
  std::string name = group;
  name += '/';
  name += impl;
  name += '/';
  name += s.name();
  return name;
}

// fn only runs later, from RunSpecifiedBenchmarks, and may be called several times while the
// library settles the iteration count. Closures passed here must therefore own what they use, and
// their setup before the timing loop is repeated on each call.
void registerBench(const std::string& name,
                   std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [fn](benchmark::State& st) { fn(st); })
      ->Unit(benchmark::kMicrosecond);
}

// The product benchmarks multiply X (r x c) by Y (c x r), so that the
// square shapes give square products and 64x8 an outer-product-like one.
struct ProdDims {
  int m, p, n;
};
// A 64x8 shape gives m = 64, p = 8, n = 64, while 8x64 gives an 8x8 product that sums 64 terms per
// element.
ProdDims prodDims(const Shape& s) { return {s.rows, s.cols, s.rows}; }

void registerPeers(const Shape& s) {
  const int m = s.rows, n = s.cols;
  // Each closure below captures its own copy by value. The Eigen peers map that copy without
  // duplicating it, so it has to live as long as the peer does.
  const auto input =
      seededMatrix(static_cast<std::size_t>(m) * n, kSeed + static_cast<std::uint64_t>(m * 1000 + n));

  // Takes a factory instead of a finished peer, so that workspace is allocated when the benchmark
  // starts and stays outside the timed loop.
  auto svd = [=](std::string impl, std::function<std::unique_ptr<SvdPeer>()> make) {
    registerBench(benchName("svd", impl, s), [make](benchmark::State& st) {
      auto peer = make();
      for (auto _ : st) peer->run();
    });
  };
  svd("dgesvd", [=] { return makeLapackSvd(LapackSvd::Gesvd, m, n, input); });
  svd("dgesdd", [=] { return makeLapackSvd(LapackSvd::Gesdd, m, n, input); });
  svd("JacobiSVD", [=] { return makeEigenSvd(EigenSvd::Jacobi, m, n, input); });
  svd("BDCSVD", [=] { return makeEigenSvd(EigenSvd::Bdc, m, n, input); });

  registerBench(benchName("pinv", "lapack_pinv", s), [=](benchmark::State& st) {
    // The tolerance 1.0 matches the second parameter given to lumpseudo in registerBlocks, and the
    // check there uses it too.
    auto peer = makeLapackPinv(m, n, input, 1.0);
    for (auto _ : st) peer->run();
  });
  registerBench(benchName("pinv", "eigen_cod", s), [=](benchmark::State& st) {
    auto peer = makeEigenPinv(m, n, input);
    for (auto _ : st) peer->run();
  });

  const ProdDims d = prodDims(s);
  // registerBlocks draws its operands with the same two seeds, so dgemm, Eigen and lumprod
  // multiply the same matrices.
  const auto x = seededMatrix(static_cast<std::size_t>(d.m) * d.p, kSeed + 1);
  const auto y = seededMatrix(static_cast<std::size_t>(d.p) * d.n, kSeed + 2);
  registerBench(benchName("prod", "dgemm", s), [=](benchmark::State& st) {
    auto peer = makeDgemm(d.m, d.p, d.n, x, y);
    for (auto _ : st) peer->run();
  });
  registerBench(benchName("prod", "eigen", s), [=](benchmark::State& st) {
    auto peer = makeEigenProd(d.m, d.p, d.n, x, y);
    for (auto _ : st) peer->run();
  });
}

// The workspace of the matrix lumfactor factors for this shape (the
// transpose of a wide input), from the same seeded input.
std::vector<double> factoredWorkspace(const Shape& s) {
  const int m = s.rows, n = s.cols;
  const int M = std::max(m, n), N = std::min(m, n);
  const auto input =
      seededMatrix(static_cast<std::size_t>(m) * n, kSeed + static_cast<std::uint64_t>(m * 1000 + n));
  std::vector<double> ws(lum::workspace_length<std::size_t>(M, N));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      ws[static_cast<std::size_t>(m >= n ? i + j * m : j + i * n)] =
          input[static_cast<std::size_t>(i + j * m)];
  return ws;
}

// The floors under lumfactor, from the core's own code: phase 4's chain
// alone (lum::diagonalize_chain: the split searches, shifts and sweeps,
// no rotation of U or V) on the bidiagonal form of this shape's input,
// and for the small squares the whole call's chain (lum::factor_chain:
// phases 1 to 3 on the one column and row each next step reads, then
// phase 4's chain).
void registerChainFloors(const Shape& s) {
  const int M = std::max(s.rows, s.cols), N = std::min(s.rows, s.cols);
  const std::vector<double> input = factoredWorkspace(s);
  std::vector<double> bidiagonal = input;
  const double norm = lum::svd_bidiagonalize(bidiagonal.data(), M, N);
  const auto layout = lum::layout<std::size_t>(M, N);
  registerBench(benchName("svd", "chain_floor", s), [=](benchmark::State& st) {
    std::vector<double> ws = bidiagonal;
    int sweeps = 0;
    for (auto _ : st) {
      std::copy(bidiagonal.begin() + layout.w, bidiagonal.begin() + layout.w + N, ws.begin() + layout.w);
      std::copy(bidiagonal.begin() + layout.e, bidiagonal.begin() + layout.e + N, ws.begin() + layout.e);
      lum::diagonalize_chain(ws.data(), M, N, norm, &sweeps);
      benchmark::ClobberMemory();
    }
    st.counters["sweeps"] = sweeps;
  });
  if (s.rows != s.cols || s.rows > 16) return;
  registerBench(benchName("svd", "call_floor", s), [=](benchmark::State& st) {
    std::vector<double> ws = input;
    const double* w = bidiagonal.data() + layout.w;
    const double* e = bidiagonal.data() + layout.e;
    for (auto _ : st) {
      std::copy(input.begin(), input.begin() + M * N, ws.begin());
      lum::factor_chain(ws.data(), M, N, w, e, norm);
      benchmark::ClobberMemory();
    }
  });
}

// The core's own paths side by side, each called directly on the same
// input: the whole factorisation (refilled each call, as a block's gather
// does) and the contiguous product, on every instruction set this
// processor runs, so that each size's choice of width is measured in the
// same run (group "path", implementation "svd-SET" or "prod-SET").
void registerPaths(const Shape& s) {
  const int M = std::max(s.rows, s.cols), N = std::min(s.rows, s.cols);
  const std::vector<double> input = factoredWorkspace(s);
  const ProdDims d = prodDims(s);
  const auto x = seededMatrix(static_cast<std::size_t>(d.m) * d.p, kSeed + 1);
  const auto y = seededMatrix(static_cast<std::size_t>(d.p) * d.n, kSeed + 2);
  for (int i = 1; i < lum::isa_count; ++i) {
    const auto isa = static_cast<lum::Isa>(i);
    if (!lum::runs(isa)) continue;
    registerBench(benchName("path", std::string("svd-") + lum::name(isa), s),
                  [=](benchmark::State& st) {
                    std::vector<double> ws = input;
                    for (auto _ : st) {
                      std::copy(input.begin(), input.begin() + M * N, ws.begin());
                      lum::factor_on(isa, ws.data(), M, N, nullptr, 0);
                      benchmark::ClobberMemory();
                    }
                  });
    registerBench(benchName("path", std::string("prod-") + lum::name(isa), s),
                  [=](benchmark::State& st) {
                    std::vector<double> z(static_cast<std::size_t>(d.m) * d.n);
                    for (auto _ : st) {
                      lum::product_contiguous_on(isa, d.m, d.p, d.n, x.data(), y.data(), z.data());
                      benchmark::ClobberMemory();
                    }
                    st.counters["flops"] = benchmark::Counter(
                        2.0 * d.m * d.p * d.n * static_cast<double>(st.iterations()),
                        benchmark::Counter::kIsRate);
                  });
  }
}

// The four phases of one factorisation apart, on the widest path this
// processor runs, for the large shapes: each phase timed on the state the
// phases before it leave (refilled each call), phase 4 with the block's
// scratch (m*n doubles, the output it gathers into), so that its log runs
// where the block's does (group "phase", implementations "p1" to "p4";
// "refill" is the copy alone, which each of them includes).
void registerPhases(const Shape& s) {
  const int M = std::max(s.rows, s.cols), N = std::min(s.rows, s.cols);
  if (M < 64) return;
  const std::vector<double> input = factoredWorkspace(s);
  const auto layout = lum::layout<std::size_t>(M, N);
  // The states before each phase: after phase 1, after 2, after 3.
  std::vector<std::vector<double>> before(4, input);
  double norm = lum::bidiagonalize_on(lum::best(), before[1].data(), M, N);
  before[2] = before[1];
  lum::accumulate_right_on(lum::best(), before[2].data(), M, N);
  before[3] = before[2];
  lum::accumulate_left_on(lum::best(), before[3].data(), M, N);
  for (int phase = -1; phase < 4; ++phase) {
    registerBench(benchName("phase", phase < 0 ? std::string("refill") : "p" + std::to_string(phase + 1), s),
                  [=](benchmark::State& st) {
                    const std::vector<double>& from = before[static_cast<std::size_t>(phase < 0 ? 0 : phase)];
                    std::vector<double> ws = from;
                    std::vector<double> scratch(static_cast<std::size_t>(M) * N);
                    for (auto _ : st) {
                      std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(layout.length),
                                ws.begin());
                      switch (phase) {
                        case -1: break;
                        case 0: lum::bidiagonalize_on(lum::best(), ws.data(), M, N); break;
                        case 1: lum::accumulate_right_on(lum::best(), ws.data(), M, N); break;
                        case 2: lum::accumulate_left_on(lum::best(), ws.data(), M, N); break;
                        default:
                          lum::diagonalize_on(lum::best(), ws.data(), M, N, norm, nullptr,
                                              scratch.data(), M * N);
                      }
                      benchmark::ClobberMemory();
                    }
                  });
  }
}

// The peak of separate multiplies and adds at 256 and 512 bits, and the
// clock straight after scalar, 256-bit and 512-bit work (peak.hpp).
void registerMachine() {
  for (int bits : {256, 512}) {
    if (bits == 512 && !hasAvx512()) continue;
    registerBench("machine/peak/" + std::to_string(bits), [bits](benchmark::State& st) {
      double flops = 0.0;
      for (auto _ : st) flops += mulAddPeak(bits, 20000);
      st.counters["flops"] = benchmark::Counter(flops, benchmark::Counter::kIsRate);
    });
  }
  for (int bits : {0, 256, 512}) {
    if (bits == 512 && !hasAvx512()) continue;
    registerBench("machine/clock/" + std::to_string(bits), [bits](benchmark::State& st) {
      double ghz = 0.0;
      long runs = 0;
      for (auto _ : st) {
        ghz += clockAfter(bits);
        ++runs;
      }
      st.counters["GHz"] = ghz / static_cast<double>(runs);
    });
  }
}

mx::ArrayPtr rowVector(std::vector<double> values) {
  mx::ArrayPtr a(mxCreateDoubleMatrix(1, values.size(), mxREAL));
  std::copy(values.begin(), values.end(), mxGetPr(a.get()));
  return a;
}

const sfengine::SearchPath& modulePath() {
  static const sfengine::SearchPath path{{LUM_BENCH_MODULE_DIR}};
  return path;
}

// Turns each inner vector into one 1 x n parameter, in order: {{dm, dn}, {1.0}} becomes a 1x2 and
// a 1x1 array. The block comes back initialized but without inputs, which the caller sets before
// the first output call.
std::unique_ptr<sfengine::Block> makeBlock(const std::string& name,
                                           std::vector<std::vector<double>> params,
                                           bool checking, bool scatter) {
  mx::ArrayList list;
  for (auto& p : params) list.push_back(rowVector(std::move(p)));
  sfengine::BlockOptions options;
  options.checking = checking;
  options.scatterInputs = scatter;
  auto block = std::make_unique<sfengine::Block>(
      sfengine::loadModule(name, modulePath()), std::move(list), options);
  block->initialize();
  return block;
}

// Sorted copy, largest first, for comparing with a peer's values.
std::vector<double> sortedDescending(std::vector<double> v) {
  std::sort(v.begin(), v.end(), std::greater<>());
  return v;
}

// Expects a sorted largest first, because a[0] sets the scale: with a[0] = 50 the allowed
// difference is 5e-8, and below 1 it stays at 1e-9. The negated comparison also rejects NaN.
bool closeTo(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  const double scale = a.empty() ? 1.0 : std::max(1.0, std::fabs(a[0]));
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) <= 1e-9 * scale)) return false;
  return true;
}

void registerBlocks(const Shape& s) {
  const int m = s.rows, n = s.cols;
  const auto input =
      seededMatrix(static_cast<std::size_t>(m) * n, kSeed + static_cast<std::uint64_t>(m * 1000 + n));
  // The block parameters are doubles, and an int variable inside the brace lists below would be a
  // narrowing error.
  const double dm = m, dn = n;

  registerBench(benchName("svd", "lumfactor", s), [=](benchmark::State& st) {
    auto block = makeBlock("lumfactor", {{dm, dn}}, false, false);
    block->setInput(0, input);
    block->outputs();
    // The block is wired right when it finds the peers' singular values.
    const int k = std::min(m, n);
    std::vector<double> w;
    // Output 1 is read as a k x k column-major matrix with the singular values on its diagonal.
    // For k = 3 the indices are 0, 4 and 8.
    for (int i = 0; i < k; ++i) w.push_back(block->output(1)[static_cast<std::size_t>(i * (k + 1))]);
    auto peer = makeLapackSvd(LapackSvd::Gesdd, m, n, input);
    peer->run();
    // The block's values are sorted first because the peer returns its own largest first, and
    // closeTo compares position by position.
    if (!closeTo(sortedDescending(w), peer->singularValues())) {
      st.SkipWithError("singular values differ from dgesdd");
      return;
    }
    for (auto _ : st) block->outputs();
  });

  registerBench(benchName("pinv", "lumpseudo", s), [=](benchmark::State& st) {
    auto block = makeBlock("lumpseudo", {{dm, dn}, {1.0}}, false, false);
    block->setInput(0, input);
    block->outputs();
    auto peer = makeLapackPinv(m, n, input, 1.0);
    peer->run();
    const auto out = block->output(0);
    std::vector<double> ours(out.begin(), out.end());
    // result() is a bare pointer, so the length comes from the block's output, which has the same
    // n x m elements.
    std::vector<double> theirs(peer->result(), peer->result() + ours.size());
    // The largest difference is judged against the largest entry of the reference, not entry by
    // entry. If big is 20, a difference of up to 2e-5 passes.
    double worst = 0.0, big = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
      big = std::max(big, std::fabs(theirs[i]));
    }
    // Random inputs are well conditioned enough for 1e-6 relative.
    if (!(worst <= 1e-6 * std::max(1.0, big))) {
      st.SkipWithError("pseudo-inverse differs from the LAPACK one");
      return;
    }
    for (auto _ : st) block->outputs();
  });

  const ProdDims d = prodDims(s);
  const auto x = seededMatrix(static_cast<std::size_t>(d.m) * d.p, kSeed + 1);
  const auto y = seededMatrix(static_cast<std::size_t>(d.p) * d.n, kSeed + 2);
  const std::vector<double> dims{double(d.m), double(d.p), double(d.n)};
  // Contiguous through the engine; scattered with the callback called
  // directly, like the literal loop it is compared with.
  for (bool scatter : {false, true}) {
    const std::string variant = scatter ? "-scattered" : "";
    registerBench(benchName("prod", "lumprod" + variant, s), [=](benchmark::State& st) {
      auto block = makeBlock("lumprod", {dims}, false, scatter);
      block->setInput(0, x);
      block->setInput(1, y);
      block->outputs();
      auto peer = makeDgemm(d.m, d.p, d.n, x, y);
      peer->run();
      const auto z = block->output(0);
      // Operand entries are at most 1 in magnitude, so an element is a sum of p terms no larger
      // than 1 and the allowance grows with p: 2.56e-10 for p = 256.
      for (std::size_t i = 0; i < z.size(); ++i)
        if (!(std::fabs(z[i] - peer->result()[i]) <= 1e-12 * d.p)) {
          st.SkipWithError("product differs from dgemm");
          return;
        }
      if (!scatter) {
        for (auto _ : st) block->outputs();
      } else {
        SimStruct* S = block->simstruct();
        // The callback is fetched once, so the loop times only the indirect call and the block's
        // work, without Block::outputs().
        auto outputs = S->methods.outputs;
        for (auto _ : st) {
          outputs(S, 0);
          benchmark::ClobberMemory();
        }
      }
    });
  }
  // The written loop on the same scattered pointers, called directly.
  registerBench(benchName("prod", "literal-scattered", s), [=](benchmark::State& st) {
    // This block is never asked for outputs. It only supplies the scattered input pointers and the
    // output buffer, so it must stay alive until the loop ends.
    auto block = makeBlock("lumprod", {dims}, false, true);
    block->setInput(0, x);
    block->setInput(1, y);
    SimStruct* S = block->simstruct();
    const double* const* xp = S->inputPorts[0].signalPtrs;
    const double* const* yp = S->inputPorts[1].signalPtrs;
    double* z = S->outputPorts[0].signal;
    for (auto _ : st) {
      literalProduct(d.m, d.p, d.n, xp, yp, z);
      benchmark::ClobberMemory();
    }
  });
}

// What the engine adds to one output call: the same block through
// Block::outputs() with and without checking, and its callback called
// straight through the SimStruct.
void registerEngineOverhead() {
  struct Case {
    std::string name;
    std::string module;
    std::vector<std::vector<double>> params;
  };
  std::vector<Case> cases;
  // At 2x2 the numerical work is tiny, so a fixed cost per call shows up clearly between the three
  // modes.
  cases.push_back({"lumprod_2x2x2", "lumprod", {{2, 2, 2}}});
  cases.push_back({"lumfactor_2x2", "lumfactor", {{2, 2}}});
  for (const auto& c : cases) {
    // Modes 0, 1 and 2 index kModes. Checking is on in mode 0 alone, so the direct mode differs
    // from the unchecked one only in how the callback is reached.
    for (int mode = 0; mode < 3; ++mode) {
      static const char* const kModes[] = {"checked", "unchecked", "direct"};
      registerBench(std::string("engine/") + kModes[mode] + "/" + c.name,
                    [c, mode](benchmark::State& st) {
                      auto block = makeBlock(c.module, c.params, mode == 0, false);
                      // Port count and widths come from the block itself, so one loop serves both
                      // modules. The port number is added to the seed to give lumprod two
                      // different operands.
                      for (int p = 0; p < static_cast<int>(block->sizes().inputs.size()); ++p) {
                        const auto width = static_cast<std::size_t>(block->sizes().inputs[static_cast<std::size_t>(p)].width);
                        block->setInput(p, seededMatrix(width, kSeed + static_cast<std::uint64_t>(p)));
                      }
                      if (mode < 2) {
                        for (auto _ : st) block->outputs();
                      } else {
                        SimStruct* S = block->simstruct();
                        auto outputs = S->methods.outputs;
                        for (auto _ : st) {
                          outputs(S, 0);
                          benchmark::ClobberMemory();
                        }
                      }
                    });
    }
  }
}

}  // namespace
}  // namespace lumbench

int main(int argc, char** argv) {
  const char* core = lumbench::configurePeersSingleThreaded();
  benchmark::AddCustomContext("openblas_core", core ? core : "unknown");
  benchmark::AddCustomContext("openblas_threads", "1");
  benchmark::AddCustomContext("core_isa", lum::name(lum::best()));
  for (const auto& s : lumbench::benchShapes()) {
    lumbench::registerPeers(s);
    lumbench::registerChainFloors(s);
    lumbench::registerBlocks(s);
    lumbench::registerPaths(s);
    lumbench::registerPhases(s);
  }
  lumbench::registerEngineOverhead();
  lumbench::registerMachine();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
