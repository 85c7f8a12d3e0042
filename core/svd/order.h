/* The order and the signs of a thin SVD as lumfactor leaves them: U (m x k),
 * the k singular values and V (n x k), column-major, column j of U and of V
 * belonging to value j. Two steps a caller may take after the
 * factorisation, each its own choice:
 *
 *   svd_sort_descending  the values in descending order, the columns of U
 *                        and V moved with them; equal values keep the
 *                        order they came in (the sort is stable).
 *   svd_canonical_signs  each pair U(:,j), V(:,j) negated together where
 *                        needed, so that the sign of every pair follows
 *                        one rule (below) whatever the factorisation chose.
 *
 * Both only move and negate values: every value keeps its bits, but for the
 * sign bit that a negation flips (a NaN keeps its payload, a zero becomes
 * the zero of the other sign). Values are moved as 64-bit patterns, never
 * through a floating-point register, so that no signalling NaN is quieted
 * on the way. U*diag(w)*V' is the same matrix before and after, and so are
 * the values as a set.
 *
 * The order. A value comes before another when it is greater; NaN, which
 * is no value, comes after every number (so an all-NaN output, as lumfactor
 * gives for a NaN or infinite input, keeps its order); -0.0 and +0.0 are
 * equal, and keep their order as any tie does. A negative value (left by a
 * factorisation that did not converge) sorts below zero.
 *
 * The signs. For each pair, the entry of largest magnitude in U(:,j) (the
 * first, from the top, of equal ones; NaN entries are passed over) decides:
 * when it is negative, U(:,j) and V(:,j) are negated. A column of U that
 * holds nothing but zeros (of either sign) and NaNs has no such entry (the
 * factorisation leaves such columns of U for zero singular values); V(:,j)
 * then decides by the same rule, and a pair in which neither column holds a
 * nonzero number is left as it is. The rule looks at magnitudes and
 * positions only, which a negation keeps, so applying it twice changes
 * nothing more, and any two factorisations that differ only in the signs of
 * their pairs come out the same.
 *
 * Plain functions over flat arrays; no allocation: the caller gives the
 * scratch. */
#ifndef LUM_SVD_ORDER_H
#define LUM_SVD_ORDER_H

#include <cstdint>
#include <cstring>

namespace lum {

namespace detail {

inline std::uint64_t order_bits(const double *x) {
  std::uint64_t b;
  std::memcpy(&b, x, sizeof b);
  return b;
}

constexpr std::uint64_t order_sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t order_exponent = std::uint64_t{0x7FF} << 52;
constexpr std::uint64_t order_fraction = (std::uint64_t{1} << 52) - 1;

/* NaN, read from the bits alone. */
inline bool order_is_nan(std::uint64_t b) {
  return (b & order_exponent) == order_exponent && (b & order_fraction) != 0;
}

/* a before b in descending order: a greater, or b NaN and a not. */
inline bool order_before(const double *a, const double *b) {
  const bool a_nan = order_is_nan(order_bits(a)), b_nan = order_is_nan(order_bits(b));
  if (a_nan || b_nan) return b_nan && !a_nan;
  return *a > *b;
}

/* Flips the sign bit of the n doubles at x. */
inline void order_negate(double *x, int n) {
  for (int i = 0; i < n; ++i) {
    const std::uint64_t b = order_bits(x + i) ^ order_sign_bit;
    std::memcpy(x + i, &b, sizeof b);
  }
}

/* The row of the entry of largest magnitude in the n doubles at x, the
 * first of equal ones, NaN entries and zeros passed over; -1 when there is
 * none. */
inline int order_deciding_entry(const double *x, int n) {
  int at = -1;
  std::uint64_t largest = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t magnitude = order_bits(x + i) & ~order_sign_bit;
    /* For numbers that are not NaN, the order of the magnitudes is that of
     * their bit patterns, infinity above every finite one. */
    if (order_is_nan(magnitude)) continue;
    if (magnitude > largest) {
      largest = magnitude;
      at = i;
    }
  }
  return at;
}

/* Moves the columns of the rows x k matrix x so that column j becomes the
 * column that was order[j]; order is used up. column: rows doubles. */
inline void order_permute(double *x, int rows, int k, int *order, double *column) {
  const std::size_t bytes = static_cast<std::size_t>(rows) * sizeof(double);
  for (int start = 0; start < k; ++start) {
    if (order[start] == start) continue;
    /* One cycle: start <- order[start] <- order[order[start]] ... */
    std::memcpy(column, x + static_cast<std::size_t>(start) * rows, bytes);
    int j = start;
    while (order[j] != start) {
      const int from = order[j];
      std::memcpy(x + static_cast<std::size_t>(j) * rows, x + static_cast<std::size_t>(from) * rows,
                  bytes);
      order[j] = j;
      j = from;
    }
    std::memcpy(x + static_cast<std::size_t>(j) * rows, column, bytes);
    order[j] = j;
  }
}

}  // namespace detail

/* Puts the k values w[0], w[stride], ..., w[(k-1)*stride] in descending
 * order (the diagonal of a k x k S: stride k + 1; a vector: stride 1) and
 * moves the columns of u (m x k) and v (n x k) with them; either may be
 * null, and is then left out. Stable; see the head of this file for NaN
 * and zeros. Scratch: order, 2*k ints; column, max(m, n, k) doubles. */
inline void svd_sort_descending(double *u, int m, double *v, int n, double *w, int stride, int k,
                                int *order, double *column) {
  if (k < 2) return;
  /* Binary insertion of positions, stable: each goes after every value
   * that it does not come before. */
  for (int j = 0; j < k; ++j) {
    const double *x = w + static_cast<std::size_t>(j) * stride;
    int lo = 0, hi = j;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (detail::order_before(x, w + static_cast<std::size_t>(order[mid]) * stride))
        hi = mid;
      else
        lo = mid + 1;
    }
    std::memmove(order + lo + 1, order + lo, static_cast<std::size_t>(j - lo) * sizeof(int));
    order[lo] = j;
  }
  bool moved = false;
  for (int j = 0; j < k; ++j) moved = moved || order[j] != j;
  if (!moved) return;
  /* The values, then each factor, by one copy of the order each. */
  int *again = order + k;
  std::memcpy(again, order, static_cast<std::size_t>(k) * sizeof(int));
  for (int j = 0; j < k; ++j) std::memcpy(column + j, w + static_cast<std::size_t>(j) * stride, 8);
  for (int j = 0; j < k; ++j)
    std::memcpy(w + static_cast<std::size_t>(j) * stride, column + order[j], 8);
  if (u != nullptr) {
    detail::order_permute(u, m, k, again, column);
    std::memcpy(again, order, static_cast<std::size_t>(k) * sizeof(int));
  }
  if (v != nullptr) detail::order_permute(v, n, k, again, column);
}

/* Negates the pairs of columns u(:,j) (m rows) and v(:,j) (n rows), j < k,
 * whose deciding entry is negative; see the head of this file. */
inline void svd_canonical_signs(double *u, int m, double *v, int n, int k) {
  for (int j = 0; j < k; ++j) {
    double *uj = u + static_cast<std::size_t>(j) * m;
    double *vj = v + static_cast<std::size_t>(j) * n;
    const double *decides = nullptr;
    if (const int i = detail::order_deciding_entry(uj, m); i >= 0)
      decides = uj + i;
    else if (const int r = detail::order_deciding_entry(vj, n); r >= 0)
      decides = vj + r;
    if (decides == nullptr || (detail::order_bits(decides) & detail::order_sign_bit) == 0) continue;
    detail::order_negate(uj, m);
    detail::order_negate(vj, n);
  }
}

}  // namespace lum

#endif
