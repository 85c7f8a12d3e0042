// Many block instances on all cores at once, one instance per thread and
// all three modules among them: each instance's outputs, step by step,
// must be bit-identical to the same job run alone on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "block_jobs.hpp"

namespace reliability {
namespace {

constexpr std::uint64_t kSteps = 20'000;

// Every block of the build, in the order of its block list.
const std::vector<std::string> kBlocks = {LUM_BLOCKS};

// The dimension vectors each block runs with.
const std::vector<std::vector<double>>& dimsOf(const std::string& block) {
  static const std::map<std::string, std::vector<std::vector<double>>> kDims = {
      {"lumprod", {{3, 2, 4}, {1, 5, 1}, {6, 6, 6}, {2.5, 3, 2}}},
      {"lumfactor", {{4, 3}, {3, 4}, {7, 7}, {1, 6}, {8, 2}}},
      {"lumpseudo", {{3, 4}, {5, 5}, {6, 2}, {1, 1}, {2, 7}}}};
  const auto it = kDims.find(block);
  if (it == kDims.end()) throw std::runtime_error("no dimensions for block " + block);
  return it->second;
}

JobPlan planFor(unsigned t) {
  const std::size_t kind = t % kBlocks.size();
  const auto& all = dimsOf(kBlocks[kind]);
  const auto& dims = all[(t / kBlocks.size()) % all.size()];
  return JobPlan{kBlocks[kind], dims, 1.0 + t % 4, 1000 + t, t % 2 == 0};
}

struct Outcome {
  std::uint64_t digest = 0;
  std::string printed;
};

Outcome runJob(const std::shared_ptr<sfengine::Module>& module, const JobPlan& plan) {
  Job job(module, plan);
  for (std::uint64_t i = 0; i < kSteps; ++i) job.step();
  job.block().terminate();
  return {job.digest(), job.printed()};
}

TEST(Concurrency, InstancesOnAllCoresMatchSequentialRuns) {
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  const sfengine::SearchPath path = modulePath();
  std::vector<std::shared_ptr<sfengine::Module>> modules;
  for (const std::string& name : kBlocks) modules.push_back(sfengine::loadModule(name, path));

  std::vector<Outcome> alone(threads), together(threads);
  for (unsigned t = 0; t < threads; ++t) alone[t] = runJob(modules[t % modules.size()], planFor(t));

  std::vector<std::string> errors(threads);
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      try {
        together[t] = runJob(modules[t % modules.size()], planFor(t));
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  for (auto& th : pool) th.join();

  for (unsigned t = 0; t < threads; ++t) {
    const JobPlan plan = planFor(t);
    SCOPED_TRACE("thread " + std::to_string(t) + ": " + plan.module);
    EXPECT_EQ(errors[t], "");
    EXPECT_EQ(together[t].digest, alone[t].digest) << "outputs differ from the sequential run";
    EXPECT_EQ(together[t].printed, alone[t].printed);
  }
}

}  // namespace
}  // namespace reliability
