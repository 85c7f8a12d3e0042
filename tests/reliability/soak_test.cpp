// Each block for a million output steps on changing inputs: the resident
// memory that is not backed by a file (heap and stack) must not grow
// between the end of a warm-up and the end of the run. Under
// the sanitizers the run is ten times shorter (the per-step cost is
// higher, and a leak per step shows just as well).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "block_jobs.hpp"

namespace reliability {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSteps = 100'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint64_t kSteps = 100'000;
#else
constexpr std::uint64_t kSteps = 1'000'000;
#endif
#else
constexpr std::uint64_t kSteps = 1'000'000;
#endif
constexpr std::uint64_t kWarmUp = 200'000;
// The smallest heap block a leak can lose is 32 bytes with its header, so
// one leak per step would add at least 3 MiB over the shorter run.
constexpr long kSlackBytes = 128 * 1024;

// From /proc/self/statm: all resident pages, and those not backed by a
// file (resident minus shared), which is where a leak shows. Code pages
// faulted in the first time a rare path runs count as resident too, in
// blocks of up to 64 KiB, but are file-backed.
struct Resident {
  long all = 0;
  long anonymous = 0;
};

Resident resident() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, res = 0, shared = 0;
  statm >> size >> res >> shared;
  const long page = sysconf(_SC_PAGESIZE);
  return {res * page, (res - shared) * page};
}

class Soak : public ::testing::TestWithParam<JobPlan> {};

TEST_P(Soak, MillionStepsFlatMemory) {
  const JobPlan& plan = GetParam();
  Job job(sfengine::loadModule(plan.module, modulePath()), plan);
  for (std::uint64_t i = 0; i < kWarmUp; ++i) job.step();
  job.clearPrinted();
  const Resident before = resident();
  for (std::uint64_t i = 0; i < kSteps; ++i) job.step();
  const Resident after = resident();
  job.block().terminate();

  std::printf("%s: %llu steps, resident %ld KiB before, %ld KiB after (not file-backed: %ld, %ld)\n",
              plan.module.c_str(), static_cast<unsigned long long>(kSteps), before.all / 1024,
              after.all / 1024, before.anonymous / 1024, after.anonymous / 1024);
  RecordProperty("resident_kib_before", static_cast<int>(before.all / 1024));
  RecordProperty("resident_kib_after", static_cast<int>(after.all / 1024));
  EXPECT_LE(after.anonymous - before.anonymous, kSlackBytes)
      << "memory not backed by a file grew by " << (after.anonymous - before.anonymous) << " bytes";
  // NaN and Inf inputs never reach the iteration limit, and nothing else
  // is printed.
  EXPECT_EQ(job.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Soak,
    ::testing::Values(JobPlan{"lumprod", {{3, 2, 4}}, 11, true},
                      JobPlan{"lumfactor", {{4, 3}}, 12, true},
                      JobPlan{"lumfactor", {{2, 5}}, 13, false},
                      JobPlan{"lumpseudo", {{3, 4}, {1.0}}, 14, true},
                      JobPlan{"lumpseudo", {{4, 2}, {1.0}}, 15, false}),
    [](const ::testing::TestParamInfo<JobPlan>& p) {
      std::string name = p.param.module;
      for (double d : p.param.params[0]) name += "_" + std::to_string(static_cast<int>(d));
      return name;
    });

}  // namespace
}  // namespace reliability
