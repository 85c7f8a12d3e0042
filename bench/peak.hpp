// The machine's limits the benchmark reports beside the blocks (peak.cpp).
#pragma once

namespace lumbench {

// True when the processor runs 512-bit vectors (AVX-512F).
bool hasAvx512();

// Runs `turns` turns of independent vector multiplies and adds of `bits`
// (256 or 512) and returns the floating-point operations done.
double mulAddPeak(int bits, long turns);

// The clock in GHz (dependent integer adds per ns) measured straight
// after about 200 us of work of `bits`: 0 scalar, 256 or 512-bit
// multiplies and adds.
double clockAfter(int bits);

}  // namespace lumbench
