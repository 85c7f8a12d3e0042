// Many block instances on all cores at once, one instance per thread and
// every block of the build among them, each with the parameter sets its
// description gives the tests: each instance's outputs, step by step, must
// be bit-identical to the same job run alone on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "block_jobs.hpp"
#include "lum_block_descriptions.hpp"

namespace reliability {
namespace {

constexpr std::uint64_t kSteps = 20'000;

// Every block of the build, in the order of its block list.
const std::vector<std::string> kBlocks = {LUM_BLOCKS};

// The parameter sets each block runs with, from its description.
const std::vector<lumdesc::Case>& casesOf(const std::string& block) {
  const lumdesc::Block* d = lumdesc::find(block);
  if (d == nullptr) throw std::runtime_error("no description of block " + block);
  return d->cases;
}

JobPlan planFor(unsigned t) {
  const std::size_t kind = t % kBlocks.size();
  const auto& all = casesOf(kBlocks[kind]);
  const auto& c = all[(t / kBlocks.size()) % all.size()];
  return JobPlan{kBlocks[kind], c.values, 1000 + t, t % 2 == 0};
}

struct Outcome {
  std::uint64_t digest = 0;
  std::string printed;
};

Outcome runJob(const std::shared_ptr<sfengine::Module>& module, const JobPlan& plan) {
  Job job(module, plan);
  for (std::uint64_t i = 0; i < kSteps; ++i) job.step();
  // Comes before the results are read, so text printed on termination counts too.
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
