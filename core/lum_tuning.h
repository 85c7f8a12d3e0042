/* The tuning table: every measured choice of the kernels, one row per
 * instruction set of lum_isa.h (lum::tuning<set>). A kernel takes its
 * lane widths, block sizes, thresholds and fixed shapes from the row of
 * the set it is compiled for and states none of its own; no choice here
 * changes a bit of any result, only which elements are computed together
 * and in which pass. The figures were measured on the machines of
 * bench/RESULTS.md.
 *
 * A new tuning value is a field here; a new fixed shape is an entry of a
 * list here; a new instruction set is its row here and its line in
 * LUM_ISA_LIST. */
#ifndef LUM_TUNING_H
#define LUM_TUNING_H

#include <cstddef>

#include "lum_isa.h"

namespace lum {

/* A shape with its sizes fixed when compiling: m rows, n columns. */
struct Shape {
  int m, n;
};

/* The rows of the sets with 256-bit vectors (the baseline's vectors are
 * the same types, two registers each). */
struct tuning_256 {
  /* ---- The SVD (core/svd) ---------------------------------------------
   * Lanes of the vector updates and rotations of U and V. */
  static constexpr int lanes = 4;
  /* Independent dot products in vector lanes: eight columns fed by a
   * transposition of their pairs, dot_lanes to a vector (on the baseline
   * the transposition costs more than it gains: 1.3 to 3 times slower
   * phases; eight lanes on the 256-bit set were 2 to 3 times slower, and
   * groups of 32 columns on the 512-bit one 1.2 times). */
  static constexpr bool lane_dots = true;
  static constexpr int dot_lanes = 4;
  /* Phase 3 applies two reflections per pass over large blocks while the
   * block they update has at least paired_from elements: from there it
   * outgrows the first-level cache, and one pass instead of two halves
   * its traffic from the second level. */
  static constexpr bool paired_left = true;
  static constexpr std::ptrdiff_t paired_from = 8192;
  /* Steps per pass of those blocks, when that many consecutive steps take
   * the plain branch (two otherwise). Four were measured no faster on the
   * Zen 5 machine (the blocks stay within its second-level cache there). */
  static constexpr int left_steps = 2;
  /* Phase 1's row part goes in chunks of row_chunk rows when the matrix
   * has at least chunked_from rows and the row part at least
   * chunked_columns columns (below that, registers win). It fuses the
   * row part of a step with the column part of the next while the block
   * they update has at least fused_from elements (beyond the first-level
   * cache) and its rows' sums fit a local array of fused_rows. The row
   * part keeps row_vectors vectors of rows in registers. */
  static constexpr std::ptrdiff_t chunked_from = 256;
  static constexpr std::ptrdiff_t chunked_columns = 64;
  static constexpr std::ptrdiff_t row_chunk = 256;
  static constexpr std::ptrdiff_t fused_from = 4096;
  static constexpr std::ptrdiff_t fused_rows = 1024;
  static constexpr int row_vectors = 4;
  /* The fused steps' row sums keep row_sum_vectors vectors of rows in
   * registers across the columns. */
  static constexpr int row_sum_vectors = 4;
  /* Phase 2 copies row i of A side by side while the row part has from 8
   * to row_copy columns (its elements lie m apart; below 8 the copy costs
   * more). */
  static constexpr std::ptrdiff_t row_copy = 512;
  /* Phase 2's large blocks (n*n from paired_from) take this many steps a
   * pass through the column sweeps of svd/detail/sweep.h (1: none). */
  static constexpr int right_steps = 1;
  /* Phase 4 rotates long columns in vectors from their first row on an
   * align_bytes boundary, the rows above it one at a time: a vector store
   * that straddles two cache lines costs two, and the rotations of long
   * columns are bound by their stores. Measured: the scalar rows cost
   * more than they save for columns of fewer than aligned_rows rows, and
   * while U and V together have fewer than aligned_total rows the sweeps'
   * chain rather than the stores bounds phase 4. */
  static constexpr std::size_t align_bytes = 32;
  static constexpr std::ptrdiff_t aligned_rows = 128;
  static constexpr std::ptrdiff_t aligned_total = 256;
  /* Phase 4's rotation log (svd/detail/rotation_log.h): rows replayed
   * together, the least log worth keeping beyond the group buffer, and
   * the size of U and V together ((m + n) * n doubles) from which
   * svdcmp2_scratch keeps one. Below 3 * 2^14 doubles (384 KiB) U and V
   * stay in the second-level cache, and the rotations applied at once,
   * overlapped with the sweep's chain, are faster. */
  static constexpr std::ptrdiff_t group_rows = 16;
  static constexpr std::ptrdiff_t log_least = 64;
  /* Rotations of the pending half of the log replayed beside the sweep's
   * chain, at each of replay_points places of a sweep step (1: after the
   * step; 2: also between its two rotations; up to 4: also after each
   * hypotenuse). */
  static constexpr std::ptrdiff_t replay_step = 8;
  static constexpr int replay_points = 1;
  static constexpr long long log_from = 3 * (1 << 14);
  /* The shapes whose whole call runs with m and n fixed when compiling
   * (core/svd/small.h): up to four rows, and square up to 8x8; the fixed
   * 12x12 and 16x16 were measured 3.5-4 % faster for 230 KiB more code. */
#if defined(LUM_FEW_FIXED_SHAPES)
  /* The optimised sanitizer builds (the fuzz targets, cmake/Flags.cmake):
   * under the sanitizers at -O2 the fixed shapes' unrolled calls took
   * clang over 15 minutes and 3 GB for svdcmp2.cpp; there those shapes
   * take the general path, the same bits. The Debug sanitizer build keeps
   * them all. */
  static constexpr Shape svd_fixed[] = {{1, 1}};
#else
  static constexpr Shape svd_fixed[] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}, {4, 1},
                                        {4, 2}, {4, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
#endif
  /* Phases 1 to 3 update every column and row a step reaches (false), or
   * only the one column and row the next step reads first: the chain of
   * the call alone, which the benchmarks time as its floor (true only in
   * svdcmp2.cpp's instance for them). */
  static constexpr bool chain_only = false;

  /* ---- The products (core/linalg) -------------------------------------
   * Lanes of the products' running sums. */
  static constexpr int product_lanes = 4;
  /* Terms per block: a strip of rows of a block stays within the
   * first-level cache. */
  static constexpr int terms_block = 256;
  /* Columns per block of the product, a multiple of wide_columns: the
   * panel of Y in use stays within the second-level cache, and every
   * block copies the strips of X again (132 columns take up to 264 in two
   * blocks; 256 in 120 would take three, the last of 16). */
  static constexpr int columns_block = 132;
  /* The product's strips of two vectors of rows take tiles of this many
   * columns: twelve running sums, two vectors of X and a broadcast fill
   * the sixteen vector registers (0: tiles of four). */
  static constexpr int wide_columns = 6;
  /* The product copies its strips of rows from this many columns on, once
   * several column tiles reuse them. */
  static constexpr int pack_from = 9;
  /* Square products and accumulations of these sizes run with their size
   * fixed when compiling (at 2 to 8 the loops' set-up and bounds took
   * most of an output call). */
#if defined(LUM_FEW_FIXED_SHAPES)
  static constexpr int fixed_squares[] = {2};  // as svd_fixed
#else
  static constexpr int fixed_squares[] = {2, 3, 4, 5, 6, 7, 8};
#endif
  /* The test of consecutive pointers runs in the set's lanes from this
   * many pointers on, in four below; and through the pointers the product
   * of indirect_four_from_rows rows up to indirect_wide_from_rows takes
   * four lanes, the rest the set's. */
  static constexpr int wide_addresses_from = 0;
  static constexpr int indirect_four_from_rows = 0;
  static constexpr int indirect_wide_from_rows = 0;
  /* The first-level data cache the pseudo-inverse's accumulation keeps
   * its factors apart in: sets of 64-byte lines and ways. */
  static constexpr int cache_sets = 64;
  static constexpr int cache_ways = 8;
};

template <>
struct tuning<base> : tuning_256 {
  static constexpr Isa isa = base;
  static constexpr bool lane_dots = false;
  static constexpr bool paired_left = false;
};

#if LUM_GNU_EXTENSIONS && (defined(__x86_64__) || defined(__i386__))
template <>
struct tuning<avx2> : tuning_256 {
  static constexpr Isa isa = avx2;
};

/* 512-bit vectors: eight lanes, thirty-two registers. The path runs at
 * every size: on the Zen 5 machine the clock right after 512-bit work is
 * that after scalar work (4.49 to 4.52 GHz), and no size ran slower than
 * on the 256-bit path beyond the timer's noise (bench/RESULTS.md, the
 * paths side by side), so no size defers to the narrower set. */
template <>
struct tuning<avx512> : tuning_256 {
  static constexpr Isa isa = avx512;
  static constexpr int lanes = 8;
  static constexpr int dot_lanes = 8;
  static constexpr std::size_t align_bytes = 64;
  static constexpr int row_vectors = 2;
  /* Eight vectors of rows: 1.64 ms for phase 1 at 256x256 against 1.66
   * with four, 1.69 with six (the same at 128x128 and 256x32). */
  static constexpr int row_sum_vectors = 8;
  /* Groups of 32 rows: four vectors, so that the replay's chains of
   * rotations overlap as the 256-bit sets' four do with 16 rows. With
   * them the log pays from 128x128 (measured on the Zen 5 machine: 0.89x
   * the rotations at once at 128, 0.89x at 256; 1.07x at 64). */
  static constexpr std::ptrdiff_t group_rows = 32;
  static constexpr long long log_from = 1 << 15;
  /* Four rotations at two places of a sweep step: phase 4 at 128x128
   * took 586 us against 651 with eight after each step, at 256x256 3.16
   * against 3.36 ms (more places, or more rotations, were slower). */
  static constexpr std::ptrdiff_t replay_step = 4;
  static constexpr int replay_points = 2;
  /* Phase 3's large blocks take three steps a pass (the column sweeps of
   * svd/detail/sweep.h): 939 us at 256x256 against 993 with two, 960 with
   * four; the same at 128x128. */
  static constexpr int left_steps = 3;
  /* Phase 2's two steps a pass: 145 us at 128x128 and 1.13 ms at 256x256
   * against 151 us and 1.15 ms with four, 165 us and 1.20 ms with three,
   * 157 us and 1.30 ms with one (on the 256-bit path two gave nothing). */
  static constexpr int right_steps = 2;
  static constexpr int product_lanes = 8;
  /* Strips of sixteen rows by eight columns: sixteen running sums, two
   * vectors of X and a broadcast of the thirty-two registers (twelve
   * columns, or blocks of 128 terms, were measured slower: 120 GFLOP/s at
   * 128x128 against 128). */
  static constexpr int wide_columns = 8;
  static constexpr int columns_block = 128;
  /* Measured: eight lanes compare 16, 36, 64 and 100 pointers in 2.2,
   * 3.8, 3.1 and 5.1 ns where four take 2.3, 4.0, 4.4 and 6.4 (below 16
   * eight lanes run only the scalar tail); through the pointers, 12x12
   * took 147 ns in eight lanes, 126 in four, 8x64 times 64x8 255-268 ns
   * in four, 300-305 in eight (8x8 36 ns in either), and 16x16 167 ns in
   * eight, 213 in four. */
  static constexpr int wide_addresses_from = 16;
  static constexpr int indirect_four_from_rows = 8;
  static constexpr int indirect_wide_from_rows = 16;
};
#endif

}  // namespace lum

#endif
