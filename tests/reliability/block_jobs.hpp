// Long runs of block instances on changing inputs, shared by the soak and
// concurrency tests: one job is one block instance driven through a given
// number of output steps, with inputs that a seeded generator changes at
// every step (now and then a NaN, an infinity or a zero among them).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "mx_ptr.hpp"
#include "splitmix64.hpp"

namespace reliability {

struct JobPlan {
  std::string module;                         // lumprod, lumfactor, lumpseudo
  std::vector<std::vector<double>> params;    // each dialog parameter, a row
  std::uint64_t seed = 1;
  bool scatterInputs = false;
};

// For test output: "lumpseudo [4 3] [1]".
inline void PrintTo(const JobPlan& plan, std::ostream* os) {
  *os << plan.module;
  for (const auto& p : plan.params) {
    *os << " [";
    for (std::size_t i = 0; i < p.size(); ++i) *os << (i ? " " : "") << p[i];
    *os << "]";
  }
}

inline sfengine::SearchPath modulePath() {
  return sfengine::SearchPath::fromEnvironment({LUM_MODULE_DIR});
}

inline mx::ArrayList paramsFor(const JobPlan& plan) {
  mx::ArrayList params;
  for (const auto& p : plan.params) {
    mx::ArrayPtr row(mxCreateDoubleMatrix(1, p.size(), mxREAL));
    std::memcpy(mxGetPr(row.get()), p.data(), p.size() * sizeof(double));
    params.push_back(std::move(row));
  }
  return params;
}

// One running block instance with its input generator.
class Job {
 public:
  Job(std::shared_ptr<const sfengine::Module> module, const JobPlan& plan)
      : rng_(plan.seed * 0x9e3779b97f4a7c15ULL + 1) {
    sfengine::BlockOptions o;
    o.checking = true;
    o.scatterInputs = plan.scatterInputs;
    o.scatterSeed = plan.seed;
    o.messages = &printed_;
    block_ = std::make_unique<sfengine::Block>(std::move(module), paramsFor(plan), o);
    block_->initialize();
    for (const auto& in : block_->sizes().inputs)
      inputs_.emplace_back(static_cast<std::size_t>(in.width));
  }

  // One output step on fresh inputs; folds every output bit into the
  // digest.
  void step() {
    for (std::size_t p = 0; p < inputs_.size(); ++p) {
      for (auto& x : inputs_[p]) x = nextValue();
      block_->setInput(static_cast<int>(p), inputs_[p]);
    }
    block_->outputs();
    for (std::size_t p = 0; p < block_->sizes().outputs.size(); ++p)
      for (double y : block_->output(static_cast<int>(p))) {
        std::uint64_t bits;
        std::memcpy(&bits, &y, sizeof bits);
        digest_ = (digest_ ^ bits) * 0x100000001b3ULL;
      }
    ++steps_;
  }

  std::uint64_t digest() const { return digest_; }
  std::uint64_t steps() const { return steps_; }
  std::string printed() const { return printed_.str(); }
  void clearPrinted() { printed_.str(""); }
  sfengine::Block& block() { return *block_; }

 private:
  double nextValue() {
    const std::uint64_t r = rng_.next();
    switch (r & 1023) {
      case 0: return __builtin_nan("");
      case 1: return __builtin_inf();
      case 2: return -__builtin_inf();
      case 3: case 4: case 5: return 0.0;
      default: return (static_cast<double>(r >> 11) * 0x1p-53 - 0.5) * 8.0;
    }
  }

  std::ostringstream printed_;
  std::unique_ptr<sfengine::Block> block_;
  std::vector<std::vector<double>> inputs_;
  testsupport::SplitMix64 rng_;
  std::uint64_t digest_ = 0xcbf29ce484222325ULL;
  std::uint64_t steps_ = 0;
};

}  // namespace reliability
