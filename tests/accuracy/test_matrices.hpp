// Seeded test matrices for the accuracy measurements: the usual SVD test
// types, each an m x n column-major double matrix. Where a type is defined
// by its singular values, the matrix is U * diag(sigma) * V^T with random
// orthogonal U and V (products of Householder reflections), formed in long
// double and rounded once, and the exact sigma is kept alongside.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "splitmix64.hpp"

namespace accuracy {

enum class MatrixType {
  Zero,
  Identity,
  EvenlySpaced,   // sigma evenly spaced from 1 down to ulp
  Geometric,      // sigma spread geometrically from 1 down to ulp
  NearUnderflow,  // EvenlySpaced scaled by 2^-960
  NearOverflow,   // EvenlySpaced scaled by 2^1000
  Random,         // entries uniform in (-1, 1)
  RankDeficient,  // rank min(m,n)/2, the kept sigma in [0.5, 1]
  Repeated,       // sigma alternating 1 and 0.5, each repeated
};

inline constexpr MatrixType kAllTypes[] = {
    MatrixType::Zero,          MatrixType::Identity,     MatrixType::EvenlySpaced,
    MatrixType::Geometric,     MatrixType::NearUnderflow, MatrixType::NearOverflow,
    MatrixType::Random,        MatrixType::RankDeficient, MatrixType::Repeated};

std::string_view typeName(MatrixType type);
// For test output.
inline void PrintTo(MatrixType type, std::ostream* os) { *os << typeName(type); }
// A one-line description for table legends.
std::string_view typeDescription(MatrixType type);

// The seeded generator of tests/support, with the open interval these
// matrices are built from.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : bits_(seed) {}
  std::uint64_t next() { return bits_.next(); }
  // Uniform in (-1, 1), built from 53 random bits.
  double uniform();

 private:
  testsupport::SplitMix64 bits_;
};

struct TestMatrix {
  MatrixType type{};
  int m = 0;
  int n = 0;
  std::vector<double> a;  // m x n, column-major
  // The exact singular values the matrix was built from (min(m,n) of
  // them, unsorted), or empty when the type has none (Random).
  std::vector<long double> sigma;
  // Whether every singular value is either exactly 0 or far above the
  // pseudo-inverse cut-off, so that the exact pseudo-inverse is known.
  bool pinvKnown = false;
  // For types built from factors: the exact pseudo-inverse (n x m), in
  // long double, from the same factors. Empty otherwise.
  std::vector<long double> pinv;
};

TestMatrix makeMatrix(MatrixType type, int m, int n, std::uint64_t seed);

// Random orthogonal r x r matrix in long double, column-major: the product
// of r Householder reflections with random vectors.
std::vector<long double> randomOrthogonal(int r, Rng& rng);

// The shapes the accuracy tests cover: square and rectangular from 1x1 to
// 40x40, including 10x16, 16x10, 30x40 and 40x30.
std::vector<std::pair<int, int>> standardShapes();

}  // namespace accuracy
