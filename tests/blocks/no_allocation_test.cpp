// No output call allocates: the heap functions of this executable count
// every call while a step loop runs, and a thousand steps of each block
// through the engine (checking off) must count none. The counters replace
// the C library's allocator entry points for the whole process, the
// loaded modules included, so this test cannot run under AddressSanitizer,
// which replaces them itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "block_harness.hpp"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
// Plain globals: the replaced functions may run before any constructor.
bool counting = false;
long allocations = 0;
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  if (counting) ++allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (counting) ++allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  if (counting) ++allocations;
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  if (counting) ++allocations;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (counting) ++allocations;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (counting) ++allocations;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace {

using namespace blocktest;

struct Case {
  const char* name;
  const char* module;
  std::vector<double> dims;
  bool withTolerance;
  bool scatter;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The counters see what the test body allocates, or they would prove
// nothing.
TEST(AllocationCounter, SeesAnAllocation) {
  allocations = 0;
  counting = true;
  auto* v = new std::vector<double>(100);
  counting = false;
  delete v;
  EXPECT_GE(allocations, 1);
}

class NoAllocation : public ::testing::TestWithParam<Case> {};

TEST_P(NoAllocation, InARun) {
  const Case& c = GetParam();
  mx::ArrayList p;
  mx::ArrayPtr dims(mxCreateDoubleMatrix(1, c.dims.size(), mxREAL));
  for (std::size_t i = 0; i < c.dims.size(); ++i) mxGetPr(dims.get())[i] = c.dims[i];
  p.push_back(std::move(dims));
  if (c.withTolerance) p.push_back(scalar(1.0));
  sfengine::BlockOptions options;
  options.checking = false;
  options.scatterInputs = c.scatter;
  sfengine::Block block(module(c.module), std::move(p), options);
  block.initialize();
  for (std::size_t port = 0; port < block.sizes().inputs.size(); ++port) {
    const int width = block.sizes().inputs[port].width;
    block.setInput(static_cast<int>(port), randomMatrix(width, 1, 7 + port));
  }
  block.outputs();  // anything the engine sets up lazily happens here

  allocations = 0;
  counting = true;
  for (int step = 0; step < 1000; ++step) block.outputs();
  counting = false;
  EXPECT_EQ(allocations, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(, NoAllocation,
    ::testing::Values(Case{"lumprod_3x4x5", "lumprod", {3, 4, 5}, false, false},
                      Case{"lumprod_40x300x20_scattered", "lumprod", {40, 300, 20}, false, true},
                      Case{"lumfactor_6x4", "lumfactor", {6, 4}, false, false},
                      Case{"lumfactor_4x6_scattered", "lumfactor", {4, 6}, false, true},
                      Case{"lumfactor_70x70", "lumfactor", {70, 70}, false, false},
                      Case{"lumpseudo_5x3", "lumpseudo", {5, 3}, true, false},
                      Case{"lumpseudo_3x5_scattered", "lumpseudo", {3, 5}, true, true},
                      Case{"lumpseudo_33x20", "lumpseudo", {33, 20}, true, false}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
