/* The SVD workspace: the one flat array that svdcmp2 factors in place.
 * Every user of its layout (the core, the blocks, the tests, the plain
 * reference and the fuzz target) takes the length and the segments from
 * here, so that a change of layout is a change in this file.
 *
 * For an m x n problem (m >= n >= 1) the workspace holds n*(m+n+2)
 * doubles in column-major segments, with no padding between them:
 *   A  [0, m*n)                  input matrix; on return U (m x n)
 *   w  [m*n, m*n+n)              singular values, unsorted; >= 0 once
 *                                converged (see svdcmp2)
 *   V  [n*(m+1), n*(m+1)+n*n)    right singular vectors (n x n)
 *   e  [n*(m+n+1), n*(m+n+2))    superdiagonal left-overs / scratch
 * A wide matrix (rows < cols) is factored as its transpose: the problem is
 * max x min, and its workspace has min*(rows+cols+2) doubles. */
#ifndef LUM_SVD_WORKSPACE_H
#define LUM_SVD_WORKSPACE_H

#include <cstddef>

#include "lum_exact.h"

namespace lum {

/* Where each segment starts, in doubles from the workspace's start, and
 * the whole length, for the m x n problem; I is any integer type wide
 * enough for the length. */
template <class I>
struct Layout {
  I w, V, e, length;
};
template <class I>
constexpr Layout<I> layout(I m, I n) {
  return Layout<I>{m * n, n * (m + 1), n * (m + n + 1), n * (m + n + 2)};
}

/* Doubles of the workspace of the m x n problem. */
template <class I>
constexpr I workspace_length(I m, I n) {
  return layout(m, n).length;
}

/* The same length for a rows x cols matrix of either shape, formed in
 * double from dimension values that may not be integers yet: what a block
 * compares with its limits before it converts anything to an integer, so
 * that no integer product can overflow. */
inline double workspace_length_checked(double rows, double cols) {
  const double k = cols < rows ? cols : rows;
  return k * ((rows + cols) + 2.0);
}

/* The four segments of the workspace at `a`. */
template <class T>
struct Segments {
  T *A;
  T *w;
  T *V;
  T *e;
};
template <class T, class I>
Segments<T> segments(T *a, I m, I n) {
  return Segments<T>{a, a + m * n, a + n * (m + 1), a + n * (m + n + 1)};
}

}  // namespace lum

#endif
