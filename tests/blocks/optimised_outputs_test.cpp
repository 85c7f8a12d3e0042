// The optimised output calls against the plain loops of reference/, bit
// for bit: first the product and accumulation kernels on every code path
// this processor runs, called directly; then the three blocks through the
// engine with contiguous and with scattered input pointers. NaNs compare
// equal to NaNs (which NaN an operation gives is not fixed, only that it
// is one); every other value, signed zeros included, must match exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "linalg/gather.h"
#include "linalg/product.h"
#include "linalg/variants.h"
#include "lum_tuning.h"
#include "block_harness.hpp"
#include "reference/block_outputs_reference.hpp"

namespace {

using namespace blocktest;

using testsupport::firstDifference;

// Values that exercise the arithmetic: mostly uniform, with zeros of both
// signs, and, when `special`, the odd infinity, NaN, huge and tiny value.
std::vector<double> seededValues(SplitMix64& rng, std::size_t count, bool special) {
  std::vector<double> v(count);
  for (double& x : v) {
    const std::uint64_t pick = rng.next() % 64;
    x = rng.symmetric();
    if (pick == 0) x = 0.0;
    if (pick == 1) x = -0.0;
    if (special && pick == 2) x = std::numeric_limits<double>::infinity();
    if (special && pick == 3) x = std::numeric_limits<double>::quiet_NaN();
    if (special && pick == 4) x *= 0x1p600;
    if (special && pick == 5) x *= 0x1p-600;
  }
  return v;
}

// Element pointers over `values`: consecutive, or into a shuffled copy.
struct Pointers {
  std::vector<double> storage;
  std::vector<const double*> ptr;
  Pointers(const std::vector<double>& values, bool scatter, SplitMix64& rng)
      : storage(values.size()), ptr(values.size()) {
    std::vector<std::size_t> slot(values.size());
    std::iota(slot.begin(), slot.end(), std::size_t{0});
    if (scatter)
      for (std::size_t i = slot.size(); i > 1; --i)
        std::swap(slot[i - 1], slot[rng.next() % i]);
    for (std::size_t i = 0; i < values.size(); ++i) {
      storage[slot[i]] = values[i];
      ptr[i] = &storage[slot[i]];
    }
  }
};

// The largest square size with a fixed path on any instruction set.
int largestFixedSquare() {
  int most = 0;
  const auto take = [&](const auto& sizes) {
    for (int s : sizes) most = s > most ? s : most;
  };
#define LUM_TEST_FIXED_(name, attribute, test) take(lum::tuning<lum::name>::fixed_squares);
  LUM_ISA_LIST(LUM_TEST_FIXED_)
#undef LUM_TEST_FIXED_
  return most;
}
const int kLargestFixedSquare = largestFixedSquare();

// ---- the test for consecutive pointers ------------------------------------

// The fast paths are taken only when the pointers are consecutive; a test
// that says no too often costs speed, one that says yes wrongly costs
// correctness. Every count around the vector widths and the eight-pointer
// turn, with one pointer moved at the start, in the middle and at the end,
// on the dispatcher's choice and on each instruction set's variant.
TEST(ConsecutivePointers, AreRecognisedExactly) {
  std::vector<lum::Isa> isas;
  for (int i = 0; i < lum::isa_count; ++i)
    if (lum::runs(static_cast<lum::Isa>(i))) isas.push_back(static_cast<lum::Isa>(i));
  const auto consecutiveEverywhere = [&](const std::vector<const double*>& ptr, int count) {
    const bool dispatched = lum::consecutive(ptr.data(), count);
    for (const lum::Isa isa : isas)
      EXPECT_EQ(lum::consecutive_on(isa, ptr.data(), count), dispatched)
          << lum::name(isa) << " count " << count;
    return dispatched;
  };
  // Every count to 35, around 128 pointers (eight turns of sixteen in
  // eight lanes), and around each set's count from which it takes its own
  // lanes.
  std::vector<int> counts;
  for (int count = 1; count <= 35; ++count) counts.push_back(count);
  for (int count : {127, 128, 129, 143, 144, 145, 159, 160, 161}) counts.push_back(count);
#define LUM_TEST_WIDE_FROM_(name, attribute, test)                                   \
  for (int count = lum::tuning<lum::name>::wide_addresses_from - 1;                 \
       count <= lum::tuning<lum::name>::wide_addresses_from + 1; ++count)           \
    if (count > 35) counts.push_back(count);
  LUM_ISA_LIST(LUM_TEST_WIDE_FROM_)
#undef LUM_TEST_WIDE_FROM_
  for (int count : counts) {
    std::vector<double> values(static_cast<std::size_t>(count) + 1);
    std::vector<const double*> ptr(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ptr[static_cast<std::size_t>(i)] = &values[static_cast<std::size_t>(i)];
    EXPECT_TRUE(consecutiveEverywhere(ptr, count)) << count;
    if (count == 1) continue;
    for (int moved : {0, 1, count / 2, count - 2, count - 1}) {
      auto bent = ptr;
      // One past its place: still inside the buffer, but not consecutive.
      bent[static_cast<std::size_t>(moved)] = &values[static_cast<std::size_t>(moved) + 1];
      if (moved == 0) bent[0] = &values[static_cast<std::size_t>(count)];
      EXPECT_FALSE(consecutiveEverywhere(bent, count)) << count << " moved " << moved;
    }
  }
}

// ---- kernels, each code path called directly -------------------------------

// A kernel's path: the dispatcher's choice, or one instruction set's
// variant called directly.
struct KernelPath {
  bool dispatched;
  lum::Isa isa;
  std::string name;
};
void PrintTo(const KernelPath& p, std::ostream* os) { *os << p.name; }

// "dispatched", then every instruction set of lum_isa.h, each name with
// the given prefix.
std::vector<KernelPath> kernelPaths(const std::string& prefix) {
  std::vector<KernelPath> paths;
  for (int i = 0; i < lum::isa_count; ++i) {
    const auto isa = static_cast<lum::Isa>(i);
    paths.push_back({false, isa, prefix + lum::name(isa)});
  }
  return paths;
}

void skipUnlessRunnable(const KernelPath& p) {
  if (!p.dispatched && !lum::runs(p.isa))
    GTEST_SKIP() << p.name << " is not available on this processor";
}

struct ProductPath : KernelPath {
  bool contiguous;
};
void PrintTo(const ProductPath& p, std::ostream* os) { *os << p.name; }
std::vector<ProductPath> productPaths() {
  std::vector<ProductPath> paths{{{true, lum::base, "dispatched"}, false}};
  for (const auto& p : kernelPaths("contiguous_")) paths.push_back({p, true});
  for (const auto& p : kernelPaths("indirect_")) paths.push_back({p, false});
  return paths;
}

class ProductKernel : public ::testing::TestWithParam<ProductPath> {
 protected:
  void SetUp() override { skipUnlessRunnable(GetParam()); }

  // Runs the path under test; contiguous paths get the values' own
  // buffers and are run only for consecutive pointers.
  void run(int m, int p, int n, const Pointers& x, const Pointers& y,
           bool scattered, double* z) {
    const ProductPath& path = GetParam();
    if (path.dispatched)
      lum::multiply(m, p, n, x.ptr.data(), y.ptr.data(), z);
    else if (!path.contiguous)
      lum::product_indirect_on(path.isa, m, p, n, x.ptr.data(), y.ptr.data(), z);
    else if (!scattered)
      lum::product_contiguous_on(path.isa, m, p, n, x.ptr[0], y.ptr[0], z);
  }

  void expectMatches(int m, int p, int n, bool scatter, bool special, SplitMix64& rng) {
    const Pointers x(seededValues(rng, static_cast<std::size_t>(m) * p, special), scatter, rng);
    const Pointers y(seededValues(rng, static_cast<std::size_t>(p) * n, special), scatter, rng);
    const std::size_t count = static_cast<std::size_t>(m) * n;
    std::vector<double> expected(count + 1, 42.0), z(count + 1, 42.0);
    reference::lumprod_outputs(m, p, n, x.ptr.data(), y.ptr.data(), expected.data());
    if (GetParam().contiguous && scatter) return;
    run(m, p, n, x, y, scatter, z.data());
    EXPECT_EQ(firstDifference(expected.data(), z.data(), count + 1), "")
        << m << "x" << p << " * " << p << "x" << n << (scatter ? " scattered" : "");
  }
};

// Thousands of small shapes: every tile size, every remainder of rows and
// columns, with signed zeros and non-finite values.
TEST_P(ProductKernel, SmallShapes) {
  SplitMix64 rng(0x7072'6f64);
  for (int t = 0; t < 3000 && !HasFailure(); ++t) {
    const int m = 1 + static_cast<int>(rng.next() % 20);
    const int p = 1 + static_cast<int>(rng.next() % 20);
    const int n = 1 + static_cast<int>(rng.next() % 20);
    expectMatches(m, p, n, t % 2 == 1, t % 3 == 0, rng);
  }
}

// The square sizes with a path of their own, and those beside them, each
// many times: contiguous and scattered, with signed zeros and non-finite
// values.
TEST_P(ProductKernel, FixedSquares) {
  SplitMix64 rng(0x5a0a2e);
  for (int s = 1; s <= kLargestFixedSquare + 1; ++s)
    for (int t = 0; t < 40 && !HasFailure(); ++t) expectMatches(s, s, s, t % 2 == 1, t % 4 != 0, rng);
}

// Shapes that cross the blocks of k (256) and of columns (132 on 256-bit
// vectors, 128 on 512-bit ones), the wide tiles (six and eight columns)
// and those of four (one or two columns left over in a block turn its
// last wide tile into fours and a three), the strips of two vectors, one
// vector and half a vector of rows, and the copied strips of X (more than
// 8 columns).
TEST_P(ProductKernel, AcrossBlocks) {
  const struct {
    int m, p, n;
  } kShapes[] = {{70, 300, 9}, {9, 260, 70}, {33, 5, 65}, {64, 64, 64}, {1, 513, 1},
                 {130, 7, 3},  {8, 257, 8},  {17, 256, 66}, {256, 32, 256}, {16, 9, 61},
                 {24, 3, 121}, {20, 257, 127}, {12, 300, 128}, {16, 9, 134}, {16, 9, 133},
                 {12, 5, 132}, {20, 4, 265}, {13, 3, 266}, {24, 260, 135}, {31, 260, 130},
                 {29, 9, 129}, {23, 5, 18}, {47, 3, 17}, {15, 7, 258}};
  SplitMix64 rng(0xb10c);
  for (const auto& s : kShapes)
    for (bool scatter : {false, true}) expectMatches(s.m, s.p, s.n, scatter, true, rng);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProductKernel, ::testing::ValuesIn(productPaths()),
                         [](const ::testing::TestParamInfo<ProductPath>& p) { return p.param.name; });

std::vector<KernelPath> accumulatePaths() {
  std::vector<KernelPath> paths{{true, lum::base, "dispatched"}};
  for (const auto& p : kernelPaths("")) paths.push_back(p);
  return paths;
}

class AccumulateKernel : public ::testing::TestWithParam<KernelPath> {
 protected:
  void SetUp() override { skipUnlessRunnable(GetParam()); }
  // The kernel rearranges C where it lies: it gets a copy.
  void run(bool rowFirst, int n, int m, int N, const double* R,
           std::vector<double> C, const double* r, double* y) {
    if (GetParam().dispatched)
      lum::accumulate(rowFirst, n, m, N, R, C.data(), r, y);
    else
      lum::accumulate_on(GetParam().isa, rowFirst, n, m, N, R, C.data(), r, y);
  }
};

// Both forms of the block's accumulation, on factors with zeros, cut-off
// (zero) reciprocals and non-finite values: many small shapes, then
// larger ones: sums that cross a block of terms (more than 256), every
// width of the last group of four columns and of the rows below the
// strips of eight, and factors read in place, copied, or both, as their
// leading dimensions (multiples of 64, 128, 256 and 512 doubles, or not)
// decide.
TEST_P(AccumulateKernel, MatchesPlainLoops) {
  SplitMix64 rng(0xacc0);
  const auto check = [&](int m, int n, bool special) {
    const bool tall = m >= n;
    const int M = tall ? m : n, N = tall ? n : m;
    const auto fa = seededValues(rng, static_cast<std::size_t>(M) * N, special);
    const auto fv = seededValues(rng, static_cast<std::size_t>(N) * N, special);
    auto r = seededValues(rng, static_cast<std::size_t>(N), special);
    for (double& x : r)
      if (rng.next() % 4 == 0) x = 0.0;
    const std::size_t count = static_cast<std::size_t>(m) * n;
    std::vector<double> expected(count + 1, 42.0), y(count + 1, 42.0);
    if (tall) {
      reference::lumpseudo_accumulate_tall(m, n, fa.data(), fv.data(), r.data(), expected.data());
      run(true, n, m, n, fv.data(), fa, r.data(), y.data());
    } else {
      reference::lumpseudo_accumulate_wide(m, n, fa.data(), fv.data(), r.data(), expected.data());
      run(false, n, m, m, fa.data(), fv, r.data(), y.data());
    }
    EXPECT_EQ(firstDifference(expected.data(), y.data(), count + 1), "") << m << "x" << n;
  };
  for (int t = 0; t < 3000 && !HasFailure(); ++t) {
    const int m = 1 + static_cast<int>(rng.next() % 24);
    const int n = 1 + static_cast<int>(rng.next() % 24);
    check(m, n, t % 3 == 0);
  }
  // The square sizes with a path of their own, and those beside them.
  for (int s = 1; s <= kLargestFixedSquare + 1; ++s)
    for (int t = 0; t < 40; ++t) check(s, s, t % 2 == 0);
  for (Shape s : {Shape{300, 257}, Shape{258, 290}, Shape{263, 259}, Shape{261, 270},
                  Shape{512, 258}, Shape{130, 384}, Shape{256, 192}, Shape{64, 64},
                  Shape{131, 45}, Shape{45, 130}})
    check(s.m, s.n, false);
  for (Shape s : {Shape{128, 128}, Shape{136, 264}}) check(s.m, s.n, true);
}

INSTANTIATE_TEST_SUITE_P(Paths, AccumulateKernel, ::testing::ValuesIn(accumulatePaths()),
                         [](const ::testing::TestParamInfo<KernelPath>& p) { return p.param.name; });

// ---- the blocks through the engine ------------------------------------------

// Small shapes of every kind, tall, square and wide, and a few larger.
std::vector<Shape> blockShapes() {
  std::vector<Shape> shapes;
  for (int m = 1; m <= 9; ++m)
    for (int n = 1; n <= 9; ++n) shapes.push_back({m, n});
  for (Shape s : {Shape{17, 16}, Shape{16, 17}, Shape{10, 16}, Shape{16, 10}, Shape{20, 20},
                  Shape{40, 9}, Shape{9, 40}, Shape{33, 33}})
    shapes.push_back(s);
  return shapes;
}

class BlockOutputs : public ::testing::TestWithParam<bool> {};  // scattered?

TEST_P(BlockOutputs, LumprodMatchesPlain) {
  SplitMix64 rng(GetParam() ? 11 : 12);
  for (const Shape& s : blockShapes()) {
    // p = m also makes every square product, which the small sizes have
    // paths of their own for.
    for (int p : {1, 3, 10, s.m}) {
      const auto x = seededValues(rng, static_cast<std::size_t>(s.m) * p, true);
      const auto y = seededValues(rng, static_cast<std::size_t>(p) * s.n, true);
      BlockRun run("lumprod", params(row({double(s.m), double(p), double(s.n)})), GetParam());
      run->initialize();
      run->setInput(0, x);
      run->setInput(1, y);
      run->outputs();
      const Pointers xp(x, false, rng), yp(y, false, rng);
      std::vector<double> expected(static_cast<std::size_t>(s.m) * s.n);
      reference::lumprod_outputs(s.m, p, s.n, xp.ptr.data(), yp.ptr.data(), expected.data());
      const auto z = run.out(0);
      ASSERT_EQ(firstDifference(expected.data(), z.data(), expected.size()), "")
          << s.m << "x" << p << " * " << p << "x" << s.n;
    }
  }
}

TEST_P(BlockOutputs, LumfactorMatchesPlain) {
  SplitMix64 rng(GetParam() ? 21 : 22);
  for (const Shape& s : blockShapes()) {
    const int k = std::min(s.m, s.n);
    const auto in = seededValues(rng, static_cast<std::size_t>(s.m) * s.n, false);
    BlockRun run("lumfactor", params(row({double(s.m), double(s.n)})), GetParam());
    run->initialize();
    run->setInput(0, in);
    run->outputs();
    const Pointers up(in, false, rng);
    std::vector<double> w(static_cast<std::size_t>(k) * (s.m + s.n + 2));
    // The engine prefills outputs with +0.0; S's off-diagonal stays so.
    std::vector<double> U(static_cast<std::size_t>(s.m) * k), S(static_cast<std::size_t>(k) * k, 0.0),
        V(static_cast<std::size_t>(s.n) * k);
    reference::lumfactor_outputs(s.m, s.n, up.ptr.data(), w.data(), U.data(), S.data(), V.data());
    const std::string where = std::to_string(s.m) + "x" + std::to_string(s.n);
    ASSERT_EQ(firstDifference(U.data(), run.out(0).data(), U.size()), "") << where << " U";
    ASSERT_EQ(firstDifference(S.data(), run.out(1).data(), S.size()), "") << where << " S";
    ASSERT_EQ(firstDifference(V.data(), run.out(2).data(), V.size()), "") << where << " V";
  }
}

TEST_P(BlockOutputs, LumpseudoMatchesPlain) {
  SplitMix64 rng(GetParam() ? 31 : 32);
  for (const Shape& s : blockShapes()) {
    for (double tol : {1.0, 1e12}) {
      const int k = std::min(s.m, s.n);
      // Rank-deficient now and then, so that the cut-off drops values.
      auto in = seededValues(rng, static_cast<std::size_t>(s.m) * s.n, false);
      if (rng.next() % 3 == 0)
        for (int i = 0; i < s.m; ++i) in[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(i + (s.n - 1) * s.m)];
      BlockRun run("lumpseudo", params(row({double(s.m), double(s.n)}), scalar(tol)), GetParam());
      run->initialize();
      run->setInput(0, in);
      run->outputs();
      const Pointers up(in, false, rng);
      std::vector<double> w(static_cast<std::size_t>(k) * (s.m + s.n + 2) + 1);
      w.back() = tol;
      std::vector<double> expected(static_cast<std::size_t>(s.m) * s.n);
      reference::lumpseudo_outputs(s.m, s.n, up.ptr.data(), w.data(), expected.data());
      ASSERT_EQ(firstDifference(expected.data(), run.out(0).data(), expected.size()), "")
          << s.m << "x" << s.n << " tolerance " << tol;
    }
  }
}

// Shapes whose U and V together outgrow the second-level cache, where the
// core logs phase 4's rotations in the output buffer of the block before
// the factors are written there: tall and wide, for both blocks.
TEST_P(BlockOutputs, SvdBlocksLogRotations) {
  SplitMix64 rng(GetParam() ? 41 : 42);
  for (const Shape& s : {Shape{1100, 45}, Shape{45, 1100}}) {
    const int k = std::min(s.m, s.n);
    const std::string where = std::to_string(s.m) + "x" + std::to_string(s.n);
    const auto in = seededValues(rng, static_cast<std::size_t>(s.m) * s.n, false);
    const Pointers up(in, false, rng);

    BlockRun factor("lumfactor", params(row({double(s.m), double(s.n)})), GetParam());
    factor->initialize();
    factor->setInput(0, in);
    factor->outputs();
    std::vector<double> w(static_cast<std::size_t>(k) * (s.m + s.n + 2) + 1);
    std::vector<double> U(static_cast<std::size_t>(s.m) * k), S(static_cast<std::size_t>(k) * k, 0.0),
        V(static_cast<std::size_t>(s.n) * k);
    reference::lumfactor_outputs(s.m, s.n, up.ptr.data(), w.data(), U.data(), S.data(), V.data());
    EXPECT_EQ(firstDifference(U.data(), factor.out(0).data(), U.size()), "") << where << " U";
    EXPECT_EQ(firstDifference(S.data(), factor.out(1).data(), S.size()), "") << where << " S";
    EXPECT_EQ(firstDifference(V.data(), factor.out(2).data(), V.size()), "") << where << " V";

    BlockRun pseudo("lumpseudo", params(row({double(s.m), double(s.n)}), scalar(1.0)), GetParam());
    pseudo->initialize();
    pseudo->setInput(0, in);
    pseudo->outputs();
    w.back() = 1.0;
    std::vector<double> expected(static_cast<std::size_t>(s.m) * s.n);
    reference::lumpseudo_outputs(s.m, s.n, up.ptr.data(), w.data(), expected.data());
    EXPECT_EQ(firstDifference(expected.data(), pseudo.out(0).data(), expected.size()), "")
        << where << " pseudo-inverse";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BlockOutputs, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "scattered" : "contiguous");
                         });

}  // namespace
