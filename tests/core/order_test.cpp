// The order/sign routine (svd/order.h): a table of factorisations with the
// order and signs each option gives, bit for bit (ties, zeros of both
// signs, NaN values with payloads, columns without a deciding entry), and
// on seeded random factors: every column is a column of the input moved
// and perhaps negated, whole, the values descend, and a second pass or
// negated input pairs change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bits.hpp"
#include "splitmix64.hpp"
#include "svd/order.h"

namespace {

using testsupport::bits;
using testsupport::hex;

double fromBits(std::uint64_t b) { return std::bit_cast<double>(b); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A signalling NaN with a payload, and the quiet one of the other sign:
// patterns that only a bit copy keeps.
const double kSignalling = fromBits(0x7FF0000000000ABCull);
const double kNegativeNaN = fromBits(0xFFF8000000000123ull);

// The factors as the routine takes them: U (m x k), S's diagonal (k), V
// (n x k), column-major.
struct Factors {
  int m, n, k;
  std::vector<double> u, w, v;
};

struct OrderCase {
  const char* name;
  bool descending, signs;
  Factors in, out;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// What differs, bit for bit, or "".
std::string difference(const std::vector<double>& want, const std::vector<double>& got,
                       const char* what) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (bits(want[i]) != bits(got[i]))
      return std::string(what) + "[" + std::to_string(i) + "]: expected " + hex(want[i]) +
             ", got " + hex(got[i]);
  return "";
}

// The routine on the diagonal of a k x k S, as lumfactor's outputs hold it.
Factors applied(const Factors& in, bool descending, bool signs) {
  Factors f = in;
  const auto k = static_cast<std::size_t>(in.k);
  std::vector<double> s(k * k, 0.0);
  for (std::size_t j = 0; j < k; ++j) s[j * (k + 1)] = in.w[j];
  std::vector<int> order(2 * k);
  std::vector<double> column(std::max({in.m, in.n, in.k, 1}));
  if (descending)
    lum::svd_sort_descending(f.u.data(), f.m, f.v.data(), f.n, s.data(), in.k + 1, in.k,
                             order.data(), column.data());
  if (signs) lum::svd_canonical_signs(f.u.data(), f.m, f.v.data(), f.n, in.k);
  for (std::size_t j = 0; j < k; ++j) f.w[j] = s[j * (k + 1)];
  return f;
}

const OrderCase kCases[] = {
    {"AlreadyDescending", true, false,
     {2, 2, 2, {1, 0, 0, 1}, {3, 1}, {0, 1, 1, 0}},
     {2, 2, 2, {1, 0, 0, 1}, {3, 1}, {0, 1, 1, 0}}},
    {"Swapped", true, false,
     {2, 3, 2, {1, 2, 3, 4}, {1, 3}, {5, 6, 7, 8, 9, 10}},
     {2, 3, 2, {3, 4, 1, 2}, {3, 1}, {8, 9, 10, 5, 6, 7}}},
    // Equal values keep the order they came in: 5 (1), 5 (3), 2 (0), 2 (2).
    {"TiesKeepOrder", true, false,
     {1, 1, 4, {10, 11, 12, 13}, {2, 5, 2, 5}, {20, 21, 22, 23}},
     {1, 1, 4, {11, 13, 10, 12}, {5, 5, 2, 2}, {21, 23, 20, 22}}},
    // -0.0 and +0.0 are equal values; each keeps its sign bit.
    {"SignedZerosTie", true, false,
     {1, 1, 3, {1, 2, 3}, {+0.0, 1, -0.0}, {4, 5, 6}},
     {1, 1, 3, {2, 1, 3}, {1, +0.0, -0.0}, {5, 4, 6}}},
    // NaN after every number, the NaNs in their order, payloads kept.
    {"NaNLast", true, false,
     {1, 1, 4, {1, 2, 3, 4}, {kSignalling, 2, kNegativeNaN, 1}, {5, 6, 7, 8}},
     {1, 1, 4, {2, 4, 1, 3}, {2, 1, kSignalling, kNegativeNaN}, {6, 8, 5, 7}}},
    // A value a factorisation that did not converge left negative.
    {"NegativeBelowZero", true, false,
     {1, 1, 3, {1, 2, 3}, {-1, 0, 2}, {4, 5, 6}},
     {1, 1, 3, {3, 2, 1}, {2, 0, -1}, {6, 5, 4}}},
    {"AllNaNUntouched", true, true,
     {2, 1, 1, {kNaN, kSignalling}, {kNegativeNaN}, {kNaN}},
     {2, 1, 1, {kNaN, kSignalling}, {kNegativeNaN}, {kNaN}}},
    // The largest magnitude decides (-3 here), the pair is negated whole,
    // zeros too; the values are not touched.
    {"SignsLargestDecides", false, true,
     {3, 2, 1, {1, -3, -0.0}, {2}, {0.5, -0.0}},
     {3, 2, 1, {-1, 3, +0.0}, {2}, {-0.5, +0.0}}},
    // Equal magnitudes: the first from the top decides.
    {"SignsFirstOfEqual", false, true,
     {2, 1, 2, {-0.5, 0.5, 0.5, -0.5}, {1, 1}, {-1, 1}},
     {2, 1, 2, {0.5, -0.5, 0.5, -0.5}, {1, 1}, {1, 1}}},
    // NaN entries are passed over; negating flips a NaN's sign bit only.
    {"SignsPassOverNaN", false, true,
     {2, 1, 1, {kSignalling, -2}, {1}, {-1}},
     {2, 1, 1, {fromBits(bits(kSignalling) ^ (1ull << 63)), 2}, {1}, {1}}},
    // U's column of zeros (a zero singular value): V's column decides;
    // with neither, the pair stays as it is.
    {"SignsZeroColumnAskV", false, true,
     {2, 2, 2, {0.0, -0.0, -0.0, 0.0}, {0, 0}, {-1, 0, -0.0, 0.0}},
     {2, 2, 2, {-0.0, 0.0, -0.0, 0.0}, {0, 0}, {1, -0.0, -0.0, 0.0}}},
    {"BothOptions", true, true,
     {2, 2, 2, {1, 0, 0, -1}, {1, 3}, {-1, 0, 0, 1}},
     {2, 2, 2, {-0.0, 1, 1, 0}, {3, 1}, {-0.0, -1, -1, 0}}},
};

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, Table) {
  const OrderCase& c = GetParam();
  const Factors got = applied(c.in, c.descending, c.signs);
  EXPECT_EQ(difference(c.out.u, got.u, "U"), "");
  EXPECT_EQ(difference(c.out.w, got.w, "S"), "");
  EXPECT_EQ(difference(c.out.v, got.v, "V"), "");
}

INSTANTIATE_TEST_SUITE_P(Core, Order, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The values as a vector (stride 1) sort as on S's diagonal, and only the
// diagonal of S is read or written.
TEST(OrderRoutine, VectorAndDiagonalAlike) {
  double u[2] = {1, 2}, v[2] = {3, 4}, s[4] = {1, 7, 8, 2}, w[2] = {1, 2};
  double u2[2] = {1, 2}, v2[2] = {3, 4};
  int order[4];
  double column[2];
  lum::svd_sort_descending(u, 1, v, 1, s, 3, 2, order, column);
  lum::svd_sort_descending(u2, 1, v2, 1, w, 1, 2, order, column);
  EXPECT_EQ(std::vector<double>(s, s + 4), (std::vector<double>{2, 7, 8, 1}));
  EXPECT_EQ(std::vector<double>(w, w + 2), (std::vector<double>{2, 1}));
  EXPECT_EQ(std::vector<double>(u, u + 2), std::vector<double>(u2, u2 + 2));
  EXPECT_EQ(std::vector<double>(v, v + 2), (std::vector<double>{4, 3}));
}

// Seeded factors of every shape up to 7x7, with repeated values, zeros and
// NaNs among them: every output column is an input column, moved with its
// value and perhaps negated with its partner, and nothing else changes.
TEST(OrderRoutine, RandomFactorsKeepTheirBits) {
  testsupport::SplitMix64 rng(31);
  const double pool[] = {0.0, -0.0, 1.0, 2.5, kNaN, 1e-300, 7.0, -1.0};
  for (int trial = 0; trial < 3000; ++trial) {
    Factors f;
    f.m = 1 + rng.below(7);
    f.n = 1 + rng.below(7);
    f.k = std::min(f.m, f.n);
    auto value = [&] {
      return rng.below(4) == 0 ? pool[rng.below(static_cast<int>(std::size(pool)))] : rng.symmetric();
    };
    for (int i = 0; i < f.m * f.k; ++i) f.u.push_back(value());
    for (int i = 0; i < f.k; ++i) f.w.push_back(value());
    for (int i = 0; i < f.n * f.k; ++i) f.v.push_back(value());
    SCOPED_TRACE("trial " + std::to_string(trial));

    const Factors out = applied(f, true, true);
    for (int j = 0; j + 1 < f.k; ++j)
      ASSERT_FALSE(lum::detail::order_before(&out.w[j + 1], &out.w[j])) << "not descending at " << j;
    // Each output column j is input column p, whole, the pair negated
    // together or not at all.
    std::vector<bool> used(f.k, false);
    for (int j = 0; j < f.k; ++j) {
      bool found = false;
      for (int p = 0; p < f.k && !found; ++p) {
        if (used[p] || bits(f.w[p]) != bits(out.w[j])) continue;
        for (const std::uint64_t flip : {0ull, 1ull << 63}) {
          bool same = true;
          for (int i = 0; i < f.m && same; ++i)
            same = (bits(f.u[p * f.m + i]) ^ flip) == bits(out.u[j * f.m + i]);
          for (int i = 0; i < f.n && same; ++i)
            same = (bits(f.v[p * f.n + i]) ^ flip) == bits(out.v[j * f.n + i]);
          if (same) {
            found = used[p] = true;
            break;
          }
        }
      }
      ASSERT_TRUE(found) << "output column " << j << " is no input column";
    }
    // Once is enough, and the signs the input came with do not matter.
    const Factors again = applied(out, true, true);
    ASSERT_EQ(difference(out.u, again.u, "U"), "");
    ASSERT_EQ(difference(out.v, again.v, "V"), "");
    Factors negated = f;
    for (int j = 0; j < f.k; ++j)
      if (rng.below(2) != 0) {
        lum::detail::order_negate(negated.u.data() + j * f.m, f.m);
        lum::detail::order_negate(negated.v.data() + j * f.n, f.n);
      }
    const Factors canonical = applied(negated, true, true);
    // Where U and V hold NaNs only the position of the NaN decides, not
    // its sign: a pair without a deciding entry keeps the signs given.
    bool decided = true;
    for (int j = 0; j < f.k; ++j)
      decided = decided && (lum::detail::order_deciding_entry(&out.u[j * f.m], f.m) >= 0 ||
                            lum::detail::order_deciding_entry(&out.v[j * f.n], f.n) >= 0);
    if (decided) {
      ASSERT_EQ(difference(out.u, canonical.u, "U"), "");
      ASSERT_EQ(difference(out.v, canonical.v, "V"), "");
    }
  }
}

}  // namespace
