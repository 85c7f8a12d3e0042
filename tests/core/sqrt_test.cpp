// The core's square root against correctly rounded values, bit for bit.
// 1 - 2^-53 is a case that rounds twice in extended precision: its root
// lies just below the midpoint 1 - 2^-54, which an x87 result rounds to
// first and then, as a tie, up to 1.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

#include "lum_isa.h"

namespace {

struct SqrtCase {
  double x, root;
};
void PrintTo(const SqrtCase& c, std::ostream* os) { *os << std::hexfloat << c.x; }

class CoreSqrt : public testing::TestWithParam<SqrtCase> {};

TEST_P(CoreSqrt, IsCorrectlyRounded) {
  const SqrtCase c = GetParam();
  const double r = lum::sqrt(c.x);
  if (std::isnan(c.root)) {
    EXPECT_TRUE(std::isnan(r)) << std::hexfloat << c.x << " -> " << r;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(c.root))
        << std::hexfloat << c.x << " -> " << r << ", expected " << c.root;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    EdgeValues, CoreSqrt,
    testing::Values(SqrtCase{4.0, 2.0}, SqrtCase{2.0, 0x1.6a09e667f3bcdp+0},
                    SqrtCase{3.0, 0x1.bb67ae8584caap+0},
                    SqrtCase{0x1.fffffffffffffp-1, 0x1.fffffffffffffp-1},
                    SqrtCase{0x1p-1074, 0x1p-537},
                    SqrtCase{0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+511},
                    SqrtCase{0.0, 0.0}, SqrtCase{-0.0, -0.0}, SqrtCase{kInf, kInf},
                    SqrtCase{-1.0, kNaN}, SqrtCase{-kInf, kNaN}, SqrtCase{kNaN, kNaN}));

}  // namespace
