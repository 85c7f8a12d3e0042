// Runs a test matrix through each thing whose accuracy is measured: the
// core routine called directly, and the factorization and pseudo-inverse
// blocks driven by the checking engine.
#pragma once

#include <memory>
#include <string>

#include "ratios.hpp"
#include "test_matrices.hpp"

namespace accuracy {

struct FactorResult {
  FactorRatios ratios;
  std::string messages;  // what was printed (non-convergence)
};

struct PinvResult {
  PinvRatios ratios;
  std::string messages;
};

// svdcmp2 on the matrix (its transpose when m < n), as the blocks call it.
FactorResult runCore(const TestMatrix& t);

// The blocks through the engine, with guards and scattered input pointers.
// Modules are loaded once per runner.
class BlockRunner {
 public:
  explicit BlockRunner(const std::string& moduleDir);
  ~BlockRunner();
  FactorResult factor(const TestMatrix& t);
  PinvResult pseudo(const TestMatrix& t, double tolerance = 1.0);

 private:
  struct Modules;
  std::unique_ptr<Modules> modules_;
};

}  // namespace accuracy
