// What the Xcos bridge adds to one output call. For each block and size,
// in one run:
//   bridge/BLOCK/SIZE  the bridge library's computational function with
//                      flag 1, as the simulator calls it: the block's
//                      inputs copied into the engine's ports, the module's
//                      outputs callback through the engine (checking off),
//                      the outputs copied back into the block's buffers;
//   engine/BLOCK/SIZE  the same module's outputs through the engine alone
//                      (checking off), inputs set once;
//   direct/BLOCK/SIZE  the module's mdlOutputs called directly on the
//                      engine's SimStruct.
// The bridge is the built toolbox's library, opened as the simulator opens
// it; it opens the embedding layer and the modules itself. The few interpreter and
// simulator functions they import are defined here (only the error paths
// and the size gateway call them), so the simulator itself does not run:
// bridge minus direct is the bridge's own cost.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"
#include "simstruc.h"

extern "C" {
#include "scicos_block4.h"
}

namespace {

std::string lastError;

void record(const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  lastError = text;
}

}  // namespace

// The imports of the bridge and the embedding layer.
extern "C" {
__attribute__((visibility("default"))) void Coserror(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  record(fmt, ap);
  va_end(ap);
}
__attribute__((visibility("default"))) int Scierror(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  record(fmt, ap);
  va_end(ap);
  return 0;
}
__attribute__((visibility("default"))) void sciprint(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}
// The size gateway's registration and interpreter calls: never reached
// here.
#define LUM_UNUSED_IMPORT(name) \
  __attribute__((visibility("default"))) void name() { std::abort(); }
LUM_UNUSED_IMPORT(addCFunction)
LUM_UNUSED_IMPORT(scilab_internal_createDoubleMatrix2d_safe)
LUM_UNUSED_IMPORT(scilab_internal_createString_safe)
LUM_UNUSED_IMPORT(scilab_internal_getDim2d_safe)
LUM_UNUSED_IMPORT(scilab_internal_getDoubleArray_safe)
LUM_UNUSED_IMPORT(scilab_internal_getSize_safe)
LUM_UNUSED_IMPORT(scilab_internal_getString_safe)
LUM_UNUSED_IMPORT(scilab_internal_isComplex_safe)
LUM_UNUSED_IMPORT(scilab_internal_isDouble_safe)
LUM_UNUSED_IMPORT(scilab_internal_isScalar_safe)
LUM_UNUSED_IMPORT(scilab_internal_isString_safe)
LUM_UNUSED_IMPORT(to_wide_string)
LUM_UNUSED_IMPORT(wide_string_to_UTF8)
}

namespace {

using BlockFunction = void (*)(scicos_block*, int);

BlockFunction bridge() {
  static BlockFunction fn = [] {
    const std::string file =
        std::string(LUM_BENCH_XCOS_TOOLBOX) + "/lib/liblumblocks_xcos.so";
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), dlerror());
      std::exit(1);
    }
    return reinterpret_cast<BlockFunction>(dlsym(handle, "lumblocks_bridge"));
  }();
  return fn;
}

// Deterministic inputs in [-1, 1).
std::vector<double> seeded(std::size_t count, unsigned seed) {
  std::vector<double> v(count);
  unsigned long long state = seed * 2654435761ULL + 1;
  for (double& x : v) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    x = static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
  }
  return v;
}

struct Port {
  int rows, cols;
};

struct Case {
  std::string module;
  std::vector<std::vector<double>> params;  // the dialog parameters, as rows
  std::vector<Port> inputs, outputs;
};

// A block as the simulator hands it to a computational function: sizes,
// buffers, object parameters (module name, dialog parameter) and the work
// pointer.
class XcosBlock {
 public:
  explicit XcosBlock(const Case& c) : name_(c.module.begin(), c.module.end()) {
    for (std::size_t p = 0; p < c.inputs.size(); ++p)
      in_.push_back(seeded(static_cast<std::size_t>(c.inputs[p].rows * c.inputs[p].cols),
                           static_cast<unsigned>(p + 1)));
    for (const Port& p : c.outputs)
      out_.emplace_back(static_cast<std::size_t>(p.rows * p.cols));
    sizes(c.inputs, insz_);
    sizes(c.outputs, outsz_);
    for (auto& v : in_) inptr_.push_back(v.data());
    for (auto& v : out_) outptr_.push_back(v.data());
    params_ = c.params;
    const int nopar = 1 + static_cast<int>(params_.size());
    opartyp_.assign(static_cast<std::size_t>(nopar), SCSREAL_N);
    opartyp_[0] = SCSINT8_N;
    oparsz_.assign(2 * static_cast<std::size_t>(nopar), 1);
    oparsz_[0] = static_cast<int>(name_.size());
    oparptr_.push_back(name_.data());
    for (std::size_t i = 0; i < params_.size(); ++i) {
      oparsz_[static_cast<std::size_t>(nopar) + 1 + i] = static_cast<int>(params_[i].size());
      oparptr_.push_back(params_[i].data());
    }
    std::memset(&blk_, 0, sizeof blk_);
    blk_.nin = static_cast<int>(in_.size());
    blk_.insz = insz_.data();
    blk_.inptr = inptr_.data();
    blk_.nout = static_cast<int>(out_.size());
    blk_.outsz = outsz_.data();
    blk_.outptr = outptr_.data();
    blk_.nopar = nopar;
    blk_.opartyp = opartyp_.data();
    blk_.oparsz = oparsz_.data();
    blk_.oparptr = oparptr_.data();
    blk_.work = &work_;
    blk_.label = label_;
  }
  scicos_block* get() { return &blk_; }
  const std::vector<std::vector<double>>& inputs() const { return in_; }
  const std::vector<double>& output(int p) const { return out_[static_cast<std::size_t>(p)]; }

 private:
  static void sizes(const std::vector<Port>& ports, std::vector<int>& sz) {
    for (const Port& p : ports) sz.push_back(p.rows);
    for (const Port& p : ports) sz.push_back(p.cols);
    for (std::size_t i = 0; i < ports.size(); ++i) sz.push_back(SCSREAL_N);
  }
  std::vector<char> name_;
  std::vector<std::vector<double>> params_;
  std::vector<std::vector<double>> in_, out_;
  std::vector<int> insz_, outsz_, opartyp_, oparsz_;
  std::vector<void*> inptr_, outptr_, oparptr_;
  void* work_ = nullptr;
  char label_[1] = "";
  scicos_block blk_;
};

std::unique_ptr<sfengine::Block> engineBlock(const Case& c,
                                             const std::vector<std::vector<double>>& inputs) {
  mx::ArrayList params;
  for (const auto& p : c.params) {
    mx::ArrayPtr row(mxCreateDoubleMatrix(1, p.size(), mxREAL));
    std::memcpy(mxGetPr(row.get()), p.data(), p.size() * sizeof(double));
    params.push_back(std::move(row));
  }
  sfengine::BlockOptions options;
  options.checking = false;
  static const sfengine::SearchPath path{{std::string(LUM_BENCH_XCOS_TOOLBOX) + "/modules"}};
  auto block = std::make_unique<sfengine::Block>(sfengine::loadModule(c.module, path),
                                                 std::move(params), options);
  block->initialize();
  for (std::size_t p = 0; p < inputs.size(); ++p)
    block->setInput(static_cast<int>(p), inputs[p]);
  return block;
}

void benchBridge(benchmark::State& st, const Case& c) {
  XcosBlock blk(c);
  BlockFunction fn = bridge();
  lastError.clear();
  fn(blk.get(), Initialization);
  if (!lastError.empty()) {
    st.SkipWithError(lastError.c_str());
    return;
  }
  fn(blk.get(), OutputUpdate);
  // The bridge is wired right when its outputs are the engine's, bit for bit.
  auto reference = engineBlock(c, blk.inputs());
  reference->outputs();
  for (std::size_t p = 0; p < c.outputs.size(); ++p) {
    const auto want = reference->output(static_cast<int>(p));
    if (std::memcmp(want.data(), blk.output(static_cast<int>(p)).data(),
                    want.size() * sizeof(double)) != 0) {
      st.SkipWithError("the bridge's outputs differ from the engine's");
      fn(blk.get(), Ending);
      return;
    }
  }
  for (auto _ : st) {
    fn(blk.get(), OutputUpdate);
    benchmark::ClobberMemory();
  }
  fn(blk.get(), Ending);
  if (!lastError.empty()) st.SkipWithError(lastError.c_str());
}

void benchEngine(benchmark::State& st, const Case& c, bool direct) {
  XcosBlock blk(c);
  auto block = engineBlock(c, blk.inputs());
  if (direct) {
    SimStruct* S = block->simstruct();
    auto outputs = S->methods.outputs;
    for (auto _ : st) {
      outputs(S, 0);
      benchmark::ClobberMemory();
    }
  } else {
    for (auto _ : st) {
      block->outputs();
      benchmark::ClobberMemory();
    }
  }
  block->terminate();
}

void registerCase(const std::string& label, const Case& c) {
  const std::string tail = "/" + c.module + "/" + label;
  benchmark::RegisterBenchmark(("bridge" + tail).c_str(),
                               [c](benchmark::State& st) { benchBridge(st, c); });
  benchmark::RegisterBenchmark(("engine" + tail).c_str(),
                               [c](benchmark::State& st) { benchEngine(st, c, false); });
  benchmark::RegisterBenchmark(("direct" + tail).c_str(),
                               [c](benchmark::State& st) { benchEngine(st, c, true); });
}

}  // namespace

int main(int argc, char** argv) {
  for (int n : {2, 4, 8, 16, 32}) {
    const std::string label = std::to_string(n) + "x" + std::to_string(n);
    const double dn = n;
    registerCase(label, {"lumprod", {{dn, dn, dn}}, {{n, n}, {n, n}}, {{n, n}}});
    registerCase(label, {"lumfactor", {{dn, dn}}, {{n, n}}, {{n, n}, {n, n}, {n, n}}});
    registerCase(label, {"lumpseudo", {{dn, dn}, {1e-10}}, {{n, n}}, {{n, n}}});
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
