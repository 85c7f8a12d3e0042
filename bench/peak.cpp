// The machine's own limits, measured in the same run as the blocks: the
// peak rate of separate vector multiplies and adds at 256 and 512 bits
// (what the product's tiles can at best reach, multiply and add kept
// apart), and the clock while scalar, 256-bit and 512-bit work runs (a
// chain of dependent integer adds, one a cycle, timed right after each
// kind of load).
#include "peak.hpp"

#include <chrono>
#include <cstdint>

namespace lumbench {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define LUM_BENCH_X86 1
#define LUM_BENCH_AVX2 __attribute__((target("avx2")))
#define LUM_BENCH_AVX512 __attribute__((target("avx512f")))
#else
#define LUM_BENCH_X86 0
#define LUM_BENCH_AVX2
#define LUM_BENCH_AVX512
#endif

// The product's own pattern, acc = acc + x * b, on C running sums at once:
// C independent chains of adds, each fed by a multiply of its own x by a
// b that the compiler must take as new every turn, so that it may neither
// hoist, fold nor fuse them; every value in a register of its own (C = 12
// of the thirty-two 512-bit registers, 7 of the sixteen 256-bit ones).
// Returns a value that depends on every chain.
template <class V, int C>
inline __attribute__((always_inline)) double mul_add_chains(long turns) {
  V b = V{} + 1.0;
  V x[C], acc[C];
#pragma GCC unroll 16
  for (int q = 0; q < C; ++q) {
    x[q] = b * static_cast<double>(q + 1) * 0x1p-40;
    acc[q] = V{} + static_cast<double>(q);
  }
  for (long t = 0; t < turns; ++t) {
#if LUM_BENCH_X86
    __asm__ volatile("" : "+v"(b));
#else
    __asm__ volatile("" : "+w"(b));
#endif
#pragma GCC unroll 16
    for (int q = 0; q < C; ++q) acc[q] = acc[q] + x[q] * b;
  }
  V r = acc[0];
#pragma GCC unroll 16
  for (int q = 1; q < C; ++q) r = r + acc[q];
  return r[0];
}

typedef double v4 __attribute__((vector_size(32)));
typedef double v8 __attribute__((vector_size(64)));

LUM_BENCH_AVX2 __attribute__((noinline)) double chains256(long turns) {
  return mul_add_chains<v4, 7>(turns);
}
LUM_BENCH_AVX512 __attribute__((noinline)) double chains512(long turns) {
  return mul_add_chains<v8, 12>(turns);
}

// n dependent integer adds, one cycle each on every x86 core in use.
__attribute__((noinline)) std::uint64_t add_chain(long n) {
  std::uint64_t x = 0;
  for (long t = 0; t < n; t += 8) {
#if LUM_BENCH_X86
    __asm__ volatile(
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
        : "+r"(x));
#else
    x += 8;
    __asm__ volatile("" : "+r"(x));
#endif
  }
  return x;
}

}  // namespace

bool hasAvx512() {
#if LUM_BENCH_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

double mulAddPeak(int bits, long turns) {
  const int lanes = bits / 64;
  const int chains = bits == 512 ? 12 : 7;
  double sink = 0.0;
  if (bits == 512)
    sink = chains512(turns);
  else
    sink = chains256(turns);
  __asm__ volatile("" : : "g"(sink));
  // Every turn does `chains` multiplies and `chains` adds of `lanes` each.
  return 2.0 * chains * lanes * static_cast<double>(turns);
}

double clockAfter(int bits) {
  // About 200 us of the load, then 200,000 adds straight after it.
  if (bits == 512)
    chains512(100000);
  else if (bits == 256)
    chains256(100000);
  else
    add_chain(800000);
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t x = add_chain(200000);
  const auto t1 = std::chrono::steady_clock::now();
  __asm__ volatile("" : : "r"(x));
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
  return 200000.0 / ns;  // adds per ns: GHz
}

}  // namespace lumbench
