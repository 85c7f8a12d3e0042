// lumprod through the engine: the product and its order of summation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "block_harness.hpp"

namespace {

using namespace blocktest;

constexpr double kInf = INFINITY;

std::vector<double> runProduct(int m, int p, int n, const std::vector<double>& x,
                               const std::vector<double>& y, bool scatter = false) {
  BlockRun run("lumprod", params(row({double(m), double(p), double(n)})), scatter);
  run->initialize();
  run->setInput(0, x);
  run->setInput(1, y);
  run->outputs();
  return run.out(0);
}

struct ProductCase {
  const char* name;
  int m, p, n;
  std::vector<double> x, y, z;
};

void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.name; }

const ProductCase kCases[] = {
    {"scalar", 1, 1, 1, {3}, {-2.5}, {-7.5}},
    {"outer_product", 2, 1, 3, {1, 2}, {3, 4, 5}, {3, 6, 4, 8, 5, 10}},
    {"inner_product", 1, 3, 1, {1, 2, 3}, {4, 5, 6}, {32}},
    // Summed in index order: (1e16 - 1e16) + 1 keeps the 1, while
    // (1 + 1e16) - 1e16 loses it; any other order tells them apart.
    {"inner_product_order", 1, 3, 1, {1e16, -1e16, 1}, {1, 1, 1}, {1}},
    {"inner_product_order_lossy", 1, 3, 1, {1, 1e16, -1e16}, {1, 1, 1}, {0}},
    {"two_by_two", 2, 2, 2, {1, 3, 2, 4}, {5, 7, 6, 8}, {19, 43, 22, 50}},
    // Every term a zero of either sign: the sum starts from +0.0.
    {"negative_zero_products", 1, 2, 1, {-0.0, 1}, {1, -0.0}, {0.0}},
    {"negative_zero_single", 1, 1, 1, {-1}, {0.0}, {0.0}},
    {"inf_times_zero", 1, 2, 1, {kInf, 1}, {0, 2}, {NAN}},
    {"inf_passes", 2, 1, 1, {kInf, -kInf}, {2}, {kInf, -kInf}},
};

class Product : public ::testing::TestWithParam<ProductCase> {};

TEST_P(Product, Values) {
  const ProductCase& c = GetParam();
  const std::vector<double> z = runProduct(c.m, c.p, c.n, c.x, c.y);
  ASSERT_EQ(z.size(), c.z.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    if (std::isnan(c.z[i])) {
      EXPECT_TRUE(std::isnan(z[i])) << i;
    } else {
      EXPECT_EQ(bits(z[i]), bits(c.z[i])) << i << ": " << z[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lumprod, Product, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Random shapes: bit for bit the documented summation order, with the input
// pointers handed in order and scattered.
TEST(Lumprod, RandomShapesInSummationOrder) {
  const int shapes[][3] = {{1, 1, 1}, {1, 7, 1}, {7, 1, 7}, {3, 4, 5},
                           {5, 4, 3}, {8, 8, 8}, {2, 17, 3}, {16, 3, 10}};
  std::uint64_t seed = 11;
  for (const auto& s : shapes) {
    const int m = s[0], p = s[1], n = s[2];
    const auto x = randomMatrix(m, p, ++seed);
    const auto y = randomMatrix(p, n, ++seed);
    const auto expected = multiply(x, y, m, p, n);
    for (bool scatter : {false, true}) {
      const auto z = runProduct(m, p, n, x, y, scatter);
      ASSERT_EQ(z.size(), expected.size());
      for (std::size_t i = 0; i < z.size(); ++i)
        ASSERT_EQ(bits(z[i]), bits(expected[i]))
            << m << "x" << p << "x" << n << " scatter " << scatter << " at " << i;
    }
  }
}

// [2.5 2 2]: widths 5, 4, 5; a 2x2 by 2x2 product from the first four
// elements of each input; output element 4 is never written.
TEST(Lumprod, NonIntegralDimensionsLeaveSurplusUntouched) {
  BlockRun run("lumprod", params(row({2.5, 2, 2})));
  run->initialize();
  run->setInput(0, std::vector<double>{1, 3, 2, 4, NAN});
  run->setInput(1, std::vector<double>{5, 7, 6, 8});
  run->mutableOutput(0)[4] = kSentinel;
  run->outputs();
  const auto z = run.out(0);
  EXPECT_EQ(z, (std::vector<double>{19, 43, 22, 50, kSentinel}));
}

// Each call works from the current inputs alone.
TEST(Lumprod, EveryCallFromCurrentInputs) {
  BlockRun run("lumprod", params(row({1, 2, 1})));
  run->initialize();
  run->setInput(0, std::vector<double>{1, 2});
  run->setInput(1, std::vector<double>{3, 4});
  run->outputs();
  EXPECT_EQ(run.out(0)[0], 11.0);
  run->setInput(1, std::vector<double>{NAN, 0});
  run->outputs();
  EXPECT_TRUE(std::isnan(run.out(0)[0]));
  run->setInput(1, std::vector<double>{-1, 1});
  run->outputs();
  EXPECT_EQ(run.out(0)[0], 1.0);
}

// A dimension vector accepted by a check during the run does not reach the
// running block.
TEST(Lumprod, RecheckDuringRunKeepsDimensions) {
  BlockRun run("lumprod", params(row({1, 2, 1})));
  run->initialize();
  run->checkParameters(params(row({3, 3, 3})));
  run->setInput(0, std::vector<double>{1, 2});
  run->setInput(1, std::vector<double>{3, 4});
  run->outputs();
  EXPECT_EQ(run.out(0), std::vector<double>{11.0});
  EXPECT_EQ(run->iwork()[0], 1);
  EXPECT_EQ(run->iwork()[1], 2);
  EXPECT_EQ(run->iwork()[2], 1);
}

}  // namespace
