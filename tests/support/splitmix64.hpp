// splitmix64: the seeded generator of every test that needs reproducible
// inputs. Each double is built from integer bits with exact operations
// only, so the same seed gives the same values on every compiler and
// standard library (unlike the <random> distributions, whose output is
// implementation-defined).
#pragma once

#include <cstdint>

namespace testsupport {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), a multiple of 2^-53.
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // Uniform in [-1, 1), a multiple of 2^-52.
  double symmetric() { return unit() * 2.0 - 1.0; }
  // Uniform integer in [0, bound), bound > 0.
  int below(int bound) {
    return static_cast<int>(next() % static_cast<std::uint64_t>(bound));
  }

 private:
  std::uint64_t state_;
};

}  // namespace testsupport
