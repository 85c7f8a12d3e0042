/* The tiled loops of every sum of products in core/linalg: register tiles
 * of rows and columns, the tail row, the tiles of three, two and one
 * column, blocks of terms, strips of eight rows. The product (product.h)
 * and the pseudo-inverse's accumulation (pinv.h) differ only in their
 * term policy: how an element's running sum takes one more term, where
 * the operands lie, and which column tiles pay.
 *
 * Every output element is its own running sum, in a vector lane or a
 * scalar, taking its terms k in ascending order, each rounded as the
 * policy writes it: the loops choose only which elements are summed
 * together. A sum split at a block of terms is stored in the output and
 * taken up again from there, the same double: splitting changes no
 * rounding.
 *
 * The blocks of terms and of columns are the drivers' (product.h,
 * pinv.h), sized by the instruction set's traits (lum_isa.h). A term
 * policy T (the operands of one call) provides:
 *   T::kSixWide      strips of eight rows take tiles of six columns
 *   T::kUnrollTerms  the loop over the terms of a tile is unrolled twice
 *   T::Cols          the second operand from column j of the output:
 *                    at(k, c) its value for term k in column j + c, and
 *                    plus(c) the same from column j + c
 *   t.cols(j)        T::Cols from column j
 *   t.row(i, k)      the first operand of row i, term k, as a scalar
 *   t.step(k)        what term k shares across a tile: an object whose
 *                    sum(acc, x, b) is acc with the term of x and b
 *                    added, for vectors and for scalars
 * and a strip of rows R (in place or copied) provides load(v, r, k), the
 * first operand of rows 4r..4r+3 of the strip for term k. */
#ifndef LUM_LINALG_TILED_PRODUCT_H
#define LUM_LINALG_TILED_PRODUCT_H

#include "lum_isa.h"

namespace lum_tiled {

using lum_isa::v4d;

/* A tile of 4*RV rows from i and NC columns from j over the terms
 * [k0, k1): RV vectors per column, each lane one element's running sum,
 * from +0.0 when `fresh` and otherwise from the value stored in z
 * (leading dimension ldz). */
template <int RV, int NC, class T, class R>
LUM_INLINE static void tile(const T &t, int k0, int k1, int i, int j, R rows,
                            typename T::Cols cols, bool fresh, double *z, int ldz) {
  v4d acc[NC][RV];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) {
      if (fresh)
        acc[c][r] = LUM_SPLAT(0.0);
      else
        acc[c][r] = lum_isa::load4(z + i + 4 * r + (j + c) * ldz);
    }
  const auto term = [&](int k) LUM_INLINE_LAMBDA {
    v4d xv[RV];
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) rows.load(xv[r], r, k);
    const auto s = t.step(k);
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = cols.at(k, c);
      const v4d bv = LUM_SPLAT(b);
      LUM_UNROLL
      for (int r = 0; r < RV; ++r) acc[c][r] = s.sum(acc[c][r], xv[r], bv);
    }
  };
  if constexpr (T::kUnrollTerms) {
    LUM_UNROLL_2
    for (int k = k0; k < k1; ++k) term(k);
  } else {
    for (int k = k0; k < k1; ++k) term(k);
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) lum_isa::store4(z + i + 4 * r + (j + c) * ldz, acc[c][r]);
}

/* One row i below the strips, NC columns from those of `cols`: scalar
 * sums. */
template <int NC, class T>
LUM_INLINE static void tail_row(const T &t, int k0, int k1, int i, int j,
                                typename T::Cols cols, bool fresh, double *z, int ldz) {
  double acc[NC];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) acc[c] = fresh ? 0.0 : z[i + (j + c) * ldz];
  for (int k = k0; k < k1; ++k) {
    const double a = t.row(i, k);
    const auto s = t.step(k);
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) acc[c] = s.sum(acc[c], a, cols.at(k, c));
  }
  LUM_UNROLL
  for (int c = 0; c < NC; ++c) z[i + (j + c) * ldz] = acc[c];
}

/* Columns [jb, je) of a strip of 4*RV rows from i. */
template <int RV, class T, class R>
LUM_INLINE static void strip_columns(const T &t, int k0, int k1, int i, int jb, int je,
                                     R rows, bool fresh, double *z, int ldz) {
  int j = jb;
  /* Eight rows by six columns: twelve running sums, two vectors of X and a
   * broadcast fill the sixteen vector registers. One or two columns left
   * over make narrow tiles that do little per load: then the last six go
   * with them as tiles of four and three. */
  if constexpr (RV == 2 && T::kSixWide) {
    const int left = (je - jb) % 6;
    const int six_end = je - (left == 1 || left == 2 ? 6 + left : left);
    for (; j < six_end; j += 6) tile<RV, 6>(t, k0, k1, i, j, rows, t.cols(j), fresh, z, ldz);
  }
  for (; j + 4 <= je; j += 4) tile<RV, 4>(t, k0, k1, i, j, rows, t.cols(j), fresh, z, ldz);
  const typename T::Cols cols = t.cols(j);
  switch (je - j) {
    case 3: tile<RV, 3>(t, k0, k1, i, j, rows, cols, fresh, z, ldz); break;
    case 2: tile<RV, 2>(t, k0, k1, i, j, rows, cols, fresh, z, ldz); break;
    case 1: tile<RV, 1>(t, k0, k1, i, j, rows, cols, fresh, z, ldz); break;
    default: break;
  }
}

/* The terms [k0, k1) of the sums of rows [0, m) and columns [jb, je) of z:
 * strips of eight rows, each given by t.strip8(i, k0, k1, f), which calls
 * f with the strip's rows (in place or copied); then a strip of four rows
 * in place, t.strip4(i); then single rows. */
template <class T>
LUM_INLINE static void panel(const T &t, int m, int k0, int k1, int jb, int je,
                             bool fresh, double *z, int ldz) {
  int i = 0;
  for (; i + 8 <= m; i += 8)
    t.strip8(i, k0, k1, [&](auto rows) LUM_INLINE_LAMBDA {
      strip_columns<2>(t, k0, k1, i, jb, je, rows, fresh, z, ldz);
    });
  if (i + 4 <= m) {
    strip_columns<1>(t, k0, k1, i, jb, je, t.strip4(i), fresh, z, ldz);
    i += 4;
  }
  for (; i < m; ++i) {
    int j = jb;
    for (; j + 4 <= je; j += 4) tail_row<4>(t, k0, k1, i, j, t.cols(j), fresh, z, ldz);
    const typename T::Cols cols = t.cols(j);
    for (int c = 0; j + c < je; ++c)
      tail_row<1>(t, k0, k1, i, j + c, cols.plus(c), fresh, z, ldz);
  }
}

}  // namespace lum_tiled

#endif
