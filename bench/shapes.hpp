// The matrix shapes every benchmark group runs over, and seeded inputs.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lumbench {

struct Shape {
  int rows;
  int cols;
  std::string name() const {
    return std::to_string(rows) + "x" + std::to_string(cols);
  }
};

inline std::vector<Shape> benchShapes() {
  std::vector<Shape> shapes;
  for (int n : {2, 3, 4, 6, 8, 12, 16, 24, 32, 64, 128, 256})
    shapes.push_back({n, n});
  shapes.push_back({64, 8});
  shapes.push_back({8, 64});
  shapes.push_back({256, 32});
  return shapes;
}

// Uniform values in [-1, 1), the same for the same seed and count.
inline std::vector<double> seededMatrix(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> values(count);
  for (double& v : values) v = dist(gen);
  return values;
}

}  // namespace lumbench
