// A 64-bit digest of a stream of doubles, for comparing whole runs bit for
// bit between builds. NaNs are folded into one value before hashing: which
// NaN an operation returns is not fixed by IEEE arithmetic, only that it is
// a NaN.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace testsupport {

class Digest {
 public:
  void add(std::uint64_t word) {
    state_ ^= word;
    state_ *= 0x100000001b3ULL;
    state_ ^= state_ >> 29;
  }
  void add(double x) {
    add(std::isnan(x) ? std::uint64_t{0x7ff8000000000000ULL} : std::bit_cast<std::uint64_t>(x));
  }
  std::uint64_t value() const { return state_; }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace testsupport
