/* The tiled loops of every sum of products in core/linalg: register tiles
 * of rows and columns, the tail rows, the tiles of three, two and one
 * column, blocks of terms, strips of two vectors of rows. The product
 * (product.cpp) and the pseudo-inverse's accumulation (pinv.cpp) differ
 * only in their term policy: how an element's running sum takes one more
 * term, where the operands lie, and which column tiles pay.
 *
 * Every output element is its own running sum, in a vector lane or a
 * scalar, taking its terms k in ascending order, each rounded as the
 * policy writes it: the loops choose only which elements are summed
 * together. A sum split at a block of terms is stored in the output and
 * taken up again from there, the same double: splitting changes no
 * rounding.
 *
 * The blocks of terms and of columns are the drivers', sized by the
 * instruction set's tuning row (lum_tuning.h). A term policy T (the
 * operands of one call) provides:
 *   T::V             the vector of the widest strips (L lanes)
 *   T::kWide         strips of two vectors take tiles of this many
 *                    columns (0: none)
 *   T::kUnrollTerms  the loop over the terms of a tile is unrolled twice
 *   T::Cols          the second operand from column j of the output:
 *                    at(k, c) its value for term k in column j + c, and
 *                    plus(c) the same from column j + c
 *   t.cols(j)        T::Cols from column j
 *   t.row(i, k)      the first operand of row i, term k, as a scalar
 *   t.step(k)        what term k shares across a tile: an object whose
 *                    sum(acc, x, b) is acc with the term of x and b
 *                    added, for vectors of any width and for scalars
 *   t.wide(i, k0, k1, f)  calls f with the strip of 2L rows from i (in
 *                    place or copied)
 *   t.strip<W>(i)    the strip of one vector W of rows from i, in place
 * and a strip of rows R provides load(v, r, k), the first operand of the
 * rows of its vector r for term k, v's width deciding the rows. */
#ifndef LUM_LINALG_DETAIL_TILED_PRODUCT_H
#define LUM_LINALG_DETAIL_TILED_PRODUCT_H

#include "lum_isa.h"
#include "lum_vectors.h"

namespace lum::detail {

/* A tile of RV vectors W of rows from i and NC columns from j over the
 * terms [k0, k1): each lane one element's running sum, from +0.0 when
 * `fresh` and otherwise from the value stored in z (leading dimension
 * ldz). */
template <class W, int RV, int NC, class T, class R>
LUM_INLINE void tile(const T &t, int k0, int k1, int i, int j, R rows, typename T::Cols cols,
                     bool fresh, double *z, int ldz) {
  constexpr int L = lanes_of<W>;
  W acc[NC][RV];
  LUM_UNROLL
  for (int c = 0; c < NC; ++c)
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) {
      if (fresh)
        acc[c][r] = LUM_SPLAT(W, 0.0);
      else
        acc[c][r] = load<W>(z + i + L * r + (j + c) * ldz);
    }
  const auto term = [&](int k) LUM_INLINE_LAMBDA {
    W xv[RV];
    LUM_UNROLL
    for (int r = 0; r < RV; ++r) rows.load(xv[r], r, k);
    const auto s = t.step(k);
    LUM_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double b = cols.at(k, c);
      const W bv = LUM_SPLAT(W, b);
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
    for (int r = 0; r < RV; ++r) store(z + i + L * r + (j + c) * ldz, acc[c][r]);
}

/* One row i below the strips, NC columns from those of `cols`: scalar
 * sums. */
template <int NC, class T>
LUM_INLINE void tail_row(const T &t, int k0, int k1, int i, int j, typename T::Cols cols,
                         bool fresh, double *z, int ldz) {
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

/* Columns [jb, je) of a strip of RV vectors W of rows from i. */
template <class W, int RV, class T, class R>
LUM_INLINE void strip_columns(const T &t, int k0, int k1, int i, int jb, int je, R rows,
                              bool fresh, double *z, int ldz) {
  int j = jb;
  /* Strips of two vectors take the set's wide tiles, whose running sums,
   * two vectors of X and a broadcast fill the vector registers. One or
   * two columns left over make narrow tiles that do little per load:
   * then the last wide tile goes with them as tiles of four and three. */
  if constexpr (RV == 2 && T::kWide > 0) {
    constexpr int NW = T::kWide;
    const int left = (je - jb) % NW;
    const int wide_end = je - (left == 1 || left == 2 ? NW + left : left);
    for (; j < wide_end; j += NW)
      tile<W, RV, NW>(t, k0, k1, i, j, rows, t.cols(j), fresh, z, ldz);
  }
  for (; j + 4 <= je; j += 4) tile<W, RV, 4>(t, k0, k1, i, j, rows, t.cols(j), fresh, z, ldz);
  const typename T::Cols cols = t.cols(j);
  switch (je - j) {
    case 3: tile<W, RV, 3>(t, k0, k1, i, j, rows, cols, fresh, z, ldz); break;
    case 2: tile<W, RV, 2>(t, k0, k1, i, j, rows, cols, fresh, z, ldz); break;
    case 1: tile<W, RV, 1>(t, k0, k1, i, j, rows, cols, fresh, z, ldz); break;
    default: break;
  }
}

/* The terms [k0, k1) of the sums of rows [0, m) and columns [jb, je) of z:
 * strips of two vectors of rows, each given by t.wide(i, k0, k1, f), which
 * calls f with the strip's rows (in place or copied); then a strip of one
 * vector in place, and one of half a vector while the vectors are wider
 * than four lanes; then single rows. */
template <class T>
LUM_INLINE void panel(const T &t, int m, int k0, int k1, int jb, int je, bool fresh, double *z,
                      int ldz) {
  using V = typename T::V;
  constexpr int L = lanes_of<V>;
  int i = 0;
  for (; i + 2 * L <= m; i += 2 * L)
    t.wide(i, k0, k1, [&](auto rows) LUM_INLINE_LAMBDA {
      strip_columns<V, 2>(t, k0, k1, i, jb, je, rows, fresh, z, ldz);
    });
  if (i + L <= m) {
    strip_columns<V, 1>(t, k0, k1, i, jb, je, t.template strip<V>(i), fresh, z, ldz);
    i += L;
  }
  if constexpr (L > 4) {
    using H = vec<L / 2>;
    if (i + L / 2 <= m) {
      strip_columns<H, 1>(t, k0, k1, i, jb, je, t.template strip<H>(i), fresh, z, ldz);
      i += L / 2;
    }
  }
  for (; i < m; ++i) {
    int j = jb;
    for (; j + 4 <= je; j += 4) tail_row<4>(t, k0, k1, i, j, t.cols(j), fresh, z, ldz);
    const typename T::Cols cols = t.cols(j);
    for (int c = 0; j + c < je; ++c) tail_row<1>(t, k0, k1, i, j + c, cols.plus(c), fresh, z, ldz);
  }
}

}  // namespace lum::detail

#endif
