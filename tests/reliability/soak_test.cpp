// Each block for a million output steps on changing inputs: the resident
// memory after the run must not exceed what it was after a warm-up. Under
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
// One leaked byte per step would add kSteps bytes; the allocator's own
// bookkeeping after the warm-up stays far below this.
constexpr long kSlackBytes = 256 * 1024;

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

class Soak : public ::testing::TestWithParam<JobSpec> {};

TEST_P(Soak, MillionStepsWithoutMemoryGrowth) {
  const JobSpec& spec = GetParam();
  Job job(sfengine::loadModule(spec.module, modulePath()), spec);
  for (std::uint64_t i = 0; i < kWarmUp; ++i) job.step();
  job.clearPrinted();
  const long before = residentBytes();
  for (std::uint64_t i = 0; i < kSteps; ++i) job.step();
  const long after = residentBytes();
  job.block().terminate();

  std::printf("%s: %llu steps, resident %ld KiB before, %ld KiB after\n", spec.module.c_str(),
              static_cast<unsigned long long>(kSteps), before / 1024, after / 1024);
  RecordProperty("resident_kib_before", static_cast<int>(before / 1024));
  RecordProperty("resident_kib_after", static_cast<int>(after / 1024));
  EXPECT_LE(after - before, kSlackBytes) << "resident memory grew by " << (after - before) << " bytes";
  // NaN and Inf inputs never reach the iteration limit, and nothing else
  // is printed.
  EXPECT_EQ(job.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Soak,
    ::testing::Values(JobSpec{"lumprod", {3, 2, 4}, 1.0, 11, true},
                      JobSpec{"lumfactor", {4, 3}, 1.0, 12, true},
                      JobSpec{"lumfactor", {2, 5}, 1.0, 13, false},
                      JobSpec{"lumpseudo", {3, 4}, 1.0, 14, true},
                      JobSpec{"lumpseudo", {4, 2}, 1.0, 15, false}),
    [](const ::testing::TestParamInfo<JobSpec>& p) {
      std::string name = p.param.module;
      for (double d : p.param.dims) name += "_" + std::to_string(static_cast<int>(d));
      return name;
    });

}  // namespace
}  // namespace reliability
