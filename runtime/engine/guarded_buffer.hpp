// Buffers with guard elements on both sides, for the checking engine.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace sfengine::detail {

// Guard contents: bit patterns no block writes by accident. The double is
// a signalling NaN with a payload, so a block that reads a guard also gets
// a value that poisons its arithmetic.
inline constexpr std::uint64_t kGuardDoubleBits = 0x7FF4'0067'7561'7264ull;
inline constexpr std::int32_t kGuardInt = 0x47554152;  // "GUAR"
// Pointers share the double's bits: a non-canonical address, so that a
// block that follows a guard pointer faults at once.
inline constexpr std::uintptr_t kGuardPointer =
    static_cast<std::uintptr_t>(kGuardDoubleBits);

template <class T>
inline T guardValue();

// A read-only run of guard bits for each element size: doubles and
// pointers (8 bytes), ints (4 bytes).
template <class Word>
inline const std::array<Word, 64>& patternRun();
template <>
inline const std::array<std::uint64_t, 64>& patternRun<std::uint64_t>() {
  static constexpr std::array<std::uint64_t, 64> run = [] {
    std::array<std::uint64_t, 64> r{};
    r.fill(kGuardDoubleBits);
    return r;
  }();
  return run;
}
template <>
inline const std::array<std::uint32_t, 64>& patternRun<std::uint32_t>() {
  static constexpr std::array<std::uint32_t, 64> run = [] {
    std::array<std::uint32_t, 64> r{};
    r.fill(static_cast<std::uint32_t>(kGuardInt));
    return r;
  }();
  return run;
}
template <>
inline double guardValue<double>() {
  double d;
  std::memcpy(&d, &kGuardDoubleBits, sizeof d);
  return d;
}
template <>
inline std::int32_t guardValue<std::int32_t>() {
  return kGuardInt;
}
template <>
inline void* guardValue<void*>() {
  return reinterpret_cast<void*>(kGuardPointer);
}

// Bitwise equality: +0.0 and -0.0 differ, and NaNs compare by payload.
template <class T>
inline bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// guard | body | guard, in one allocation. body() is never null, even for
// an empty body, so that a block gets a valid pointer for a zero width.
template <class T>
class GuardedBuffer {
 public:
  GuardedBuffer() = default;
  // The caller has checked that guard + n + guard fits; std::bad_alloc
  // passes through.
  GuardedBuffer(std::size_t n, std::size_t guard, T fill)
      : store_(guard + (n > 0 ? n : 1) + guard, guardValue<T>()),
        n_(n),
        guard_(guard) {
    for (std::size_t i = 0; i < n; ++i) store_[guard + i] = fill;
  }

  T* body() noexcept { return store_.data() + guard_; }
  const T* body() const noexcept { return store_.data() + guard_; }
  std::size_t size() const noexcept { return n_; }
  bool allocated() const noexcept { return !store_.empty(); }

  // The offset from body() of the first guard element whose bits changed,
  // nearest the body first: -1, -2, ... before it, n, n+1, ... after it.
  std::optional<std::ptrdiff_t> damagedGuard() const noexcept {
    const T g = guardValue<T>();
    const T* b = body();
    const std::size_t tailLength = guard_ + (n_ > 0 ? 0 : 1);
    // The common case first, branch-free: are both guards intact?
    if (intact(store_.data(), guard_) && intact(b + n_, tailLength))
      return std::nullopt;
    for (std::size_t k = 1; k <= guard_; ++k)
      if (!sameBits(*(b - k), g)) return -static_cast<std::ptrdiff_t>(k);
    // An empty body still holds one padding element, treated as guard.
    const std::size_t tail = guard_ + (n_ > 0 ? 0 : 1);
    for (std::size_t k = 0; k < tail; ++k)
      if (!sameBits(b[n_ + k], g)) return static_cast<std::ptrdiff_t>(n_ + k);
    return std::nullopt;
  }

  // Whether n elements from p all hold the guard pattern, compared in
  // blocks against a constant run of the pattern.
  static bool intact(const T* p, std::size_t n) noexcept {
    using Word =
        std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    static_assert(sizeof(T) == sizeof(Word));
    const auto& run = patternRun<Word>();
    while (n > 0) {
      const std::size_t k = n < run.size() ? n : run.size();
      if (std::memcmp(p, run.data(), k * sizeof(T)) != 0) return false;
      p += k;
      n -= k;
    }
    return true;
  }

  void restoreGuards() noexcept {
    const T g = guardValue<T>();
    T* b = body();
    for (std::size_t k = 1; k <= guard_; ++k) *(b - k) = g;
    const std::size_t tail = guard_ + (n_ > 0 ? 0 : 1);
    for (std::size_t k = 0; k < tail; ++k) b[n_ + k] = g;
  }

  // Elements of the whole allocation for n body elements, or nullopt when
  // that count does not fit a size_t.
  static std::optional<std::size_t> storeElements(std::size_t n,
                                                  std::size_t guard) {
    std::size_t twoGuards, total;
    if (__builtin_mul_overflow(guard, std::size_t{2}, &twoGuards) ||
        __builtin_add_overflow(twoGuards, n > 0 ? n : 1, &total))
      return std::nullopt;
    return total;
  }

 private:
  std::vector<T> store_;
  std::size_t n_ = 0;
  std::size_t guard_ = 0;
};

}  // namespace sfengine::detail
