// Arbitrary dialog parameters through the blocks in the checking engine.
//
// Input: byte 0 picks the block (modulo the count, in the order of the
// build's block list, LUM_BLOCKS: lumprod, lumfactor, lumpseudo, ...) and
// options (bit 2: scattered input pointers; bits 3-4: output calls - 1;
// bit 5: a parameter re-check during the run with a second decoded set);
// byte 1 the parameter count (% 4); then per parameter a class byte, a
// shape byte and the values; what is left feeds the input signals.
//
// Class byte: class id (% 17, every mxClassID), bit 5 complex, bit 6
// sparse (double and logical only). Shape byte: rows = b & 7, cols =
// (b >> 3) & 7, bit 6 a third dimension of 2. Each value takes a mode byte:
// below 0x80 a small number ((b % 16) - 3) / 2, else one from a table of
// edge values (Inf, NaN, -0, 2^31, 46341, 1e300, ...), or, with mode 0xff,
// 8 raw bytes.
//
// Allowed outcomes: success; the block's own messages (those its
// description lists, exactly); a parameter-count mismatch; a buffer the
// engine refuses to allocate. Anything else - a guard violation, a
// protocol fault, any other message or exception, a crash - is a finding.
// Beyond that, a model of the checks built from the block's description
// (expectedOutcome: each parameter's kind, in order, then the size
// limits), independent of the block's code, says which of these outcomes
// each parameter set must get.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "fuzz_support.hpp"
#include "lum_block_descriptions.hpp"
#include "mx_ptr.hpp"
#include "ports.hpp"

namespace {

constexpr const char* kNoConvergence = "No convergence in 50 SVDCMP2 iterations \n";

// Every block of the build, in the order of its block list.
constexpr const char* kBlockNames[] = {LUM_BLOCKS};
constexpr std::size_t kBlockCount = sizeof kBlockNames / sizeof kBlockNames[0];

// The description of block `which`; a block without one stops the fuzzer.
const lumdesc::Block& kindOf(std::size_t which) {
  if (const lumdesc::Block* d = lumdesc::find(kBlockNames[which])) return *d;
  std::fprintf(stderr, "params_fuzz: no description of block %s\n", kBlockNames[which]);
  std::abort();
}

const std::shared_ptr<sfengine::Module>& module(std::size_t which) {
  static std::shared_ptr<sfengine::Module> modules[kBlockCount];
  if (!modules[which]) {
    const auto path = sfengine::SearchPath::fromEnvironment({LUM_MODULE_DIR});
    modules[which] = sfengine::loadModule(kBlockNames[which], path);
  }
  return modules[which];
}

double edgeValue(std::uint8_t b) {
  static const double table[] = {
      0.0, -0.0, 1.0, 2.0, 3.0, 0.5, 1.5, 2.5, 2.9, -1.0, 46340.0, 46341.0, 65536.0,
      2147483647.0, 2147483648.0, 4294967296.0, 1e10, 0x1p52, 0x1p53, 1e300,
      std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
      1e-300, 0x1p-52, 40.0, 1e5, 3e4, -2147483649.0};
  return table[b % (sizeof table / sizeof table[0])];
}

double value(fuzz::Input& in) {
  const std::uint8_t mode = in.byte();
  if (mode < 0x80) return ((mode % 16) - 3) / 2.0;
  if (mode == 0xff) return in.rawDouble();
  return edgeValue(mode);
}

// Stores v into element i of a numeric array of class `cls`, converted
// the way a literal would be (saturating, NaN to 0) so every class gets
// meaningful values.
template <class T>
void storeAs(void* data, std::size_t i, double v) {
  T t;
  if constexpr (std::is_floating_point_v<T>) {
    t = static_cast<T>(v);
  } else {
    if (std::isnan(v)) v = 0;
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    t = v <= lo ? std::numeric_limits<T>::min()
                : v >= hi ? std::numeric_limits<T>::max() : static_cast<T>(v);
  }
  std::memcpy(static_cast<char*>(data) + i * sizeof(T), &t, sizeof(T));
}

void store(mxClassID cls, void* data, std::size_t i, double v) {
  switch (cls) {
    case mxDOUBLE_CLASS: storeAs<double>(data, i, v); break;
    case mxSINGLE_CLASS:
      storeAs<float>(data, i, std::isfinite(v) && std::fabs(v) > 3e38 ? std::copysign(INFINITY, v) : v);
      break;
    case mxINT8_CLASS: storeAs<std::int8_t>(data, i, v); break;
    case mxUINT8_CLASS: storeAs<std::uint8_t>(data, i, v); break;
    case mxINT16_CLASS: storeAs<std::int16_t>(data, i, v); break;
    case mxUINT16_CLASS: storeAs<std::uint16_t>(data, i, v); break;
    case mxINT32_CLASS: storeAs<std::int32_t>(data, i, v); break;
    case mxUINT32_CLASS: storeAs<std::uint32_t>(data, i, v); break;
    case mxINT64_CLASS: storeAs<std::int64_t>(data, i, v); break;
    case mxUINT64_CLASS: storeAs<std::uint64_t>(data, i, v); break;
    default: break;
  }
}

mx::ArrayPtr makeParam(fuzz::Input& in) {
  const std::uint8_t clsByte = in.byte();
  const std::uint8_t shape = in.byte();
  const auto cls = static_cast<mxClassID>(clsByte % 17);
  const bool complex = clsByte & 0x20;
  const bool sparse = clsByte & 0x40;
  const std::size_t rows = shape & 7, cols = (shape >> 3) & 7;
  const mwSize dims[3] = {rows, cols, 2};
  const mwSize ndim = (shape & 0x40) ? 3 : 2;
  const std::size_t count = rows * cols * (ndim == 3 ? 2 : 1);
  const mxComplexity cx = complex ? mxCOMPLEX : mxREAL;

  mx::ArrayPtr a;
  if (sparse && (cls == mxDOUBLE_CLASS || cls == mxLOGICAL_CLASS)) {
    a.reset(mxCreateSparse(rows, cols, std::max<std::size_t>(rows * cols, 1), cx));
    // There is no logical sparse creator: a double one stands in.
    if (a) {
      double* pr = mxGetPr(a.get());
      double* pi = complex ? mxGetPi(a.get()) : nullptr;
      mwIndex* ir = mxGetIr(a.get());
      mwIndex* jc = mxGetJc(a.get());
      std::size_t nz = 0;
      for (std::size_t j = 0; j < cols; ++j) {
        jc[j] = nz;
        for (std::size_t i = 0; i < rows; ++i) {
          if (in.byte() & 1) {
            ir[nz] = i;
            pr[nz] = value(in);
            if (pi) pi[nz] = value(in);
            ++nz;
          }
        }
      }
      jc[cols] = nz;
    }
  } else if (cls == mxCELL_CLASS || cls == mxSTRUCT_CLASS) {
    a.reset(mxCreateCellMatrix(rows, cols));
    if (a)
      for (std::size_t i = 0; i < rows * cols; ++i)
        if (in.byte() & 1) mxSetCell(a.get(), i, mxCreateDoubleScalar(value(in)));
  } else if (cls == mxCHAR_CLASS) {
    // rows strings of cols characters each (a third dimension is dropped).
    std::vector<std::string> text(rows);
    std::vector<const char*> ptrs;
    for (auto& t : text) {
      for (std::size_t j = 0; j < cols; ++j) t.push_back(static_cast<char>(1 + in.byte() % 127));
      ptrs.push_back(t.c_str());
    }
    a.reset(rows ? mxCreateCharMatrixFromStrings(rows, ptrs.data()) : mxCreateString(""));
  } else if (cls == mxLOGICAL_CLASS) {
    a.reset(mxCreateNumericArray(ndim, dims, mxLOGICAL_CLASS, mxREAL));
    if (a && mxGetLogicals(a.get()))
      for (std::size_t i = 0; i < std::min(count, mxGetNumberOfElements(a.get())); ++i)
        mxGetLogicals(a.get())[i] = in.byte() & 1;
  } else {
    a.reset(mxCreateNumericArray(ndim, dims, cls, cx));
    if (a && mxGetData(a.get())) {
      const std::size_t made = std::min(count, mxGetNumberOfElements(a.get()));
      for (std::size_t i = 0; i < made; ++i) store(cls, mxGetData(a.get()), i, value(in));
      if (complex && mxGetImagData(a.get()))
        for (std::size_t i = 0; i < made; ++i) store(cls, mxGetImagData(a.get()), i, value(in));
    }
  }
  // Classes the library cannot make (unknown, void, function) fall back to
  // an empty double, so the block still sees a parameter.
  if (!a) a.reset(mxCreateDoubleMatrix(0, 0, mxREAL));
  fuzz::check(a != nullptr, "cannot create even an empty parameter");
  return a;
}

mx::ArrayList makeParams(fuzz::Input& in) {
  const int count = in.byte() % 4;
  mx::ArrayList params;
  for (int i = 0; i < count; ++i) params.push_back(makeParam(in));
  return params;
}

// FUZZ_VERBOSE=1 tells what each input came to, for checking the seeds.
bool verbose() {
  static const bool v = std::getenv("FUZZ_VERBOSE") != nullptr;
  return v;
}

// Success, or an error the block or the engine may rightly report.
void judge(const sfengine::Error& e, const lumdesc::Block& kind) {
  using K = sfengine::ErrorKind;
  if (verbose()) std::fprintf(stderr, "%s: %s\n", kind.name.c_str(), e.what());
  switch (e.kind()) {
    case K::BlockStatus:
      if (std::find(kind.messages.begin(), kind.messages.end(), e.what()) != kind.messages.end())
        return;
      std::fprintf(stderr, "%s: unknown message \"%s\"\n", kind.name.c_str(), e.what());
      fuzz::fail("a message that is not one of the block's own");
    case K::ParameterCount:
    case K::Allocation:
      return;
    default:
      std::fprintf(stderr, "%s: %s\n", kind.name.c_str(), e.what());
      fuzz::fail("the engine caught the block doing something wrong");
  }
}

// The value of element i as the blocks read it: converted to double from
// whatever numeric class the array has.
double elementAsDouble(const mxArray* a, std::size_t i) {
  const void* d = mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return static_cast<const double*>(d)[i];
    case mxSINGLE_CLASS: return static_cast<const float*>(d)[i];
    case mxINT8_CLASS: return static_cast<const std::int8_t*>(d)[i];
    case mxUINT8_CLASS: return static_cast<const std::uint8_t*>(d)[i];
    case mxINT16_CLASS: return static_cast<const std::int16_t*>(d)[i];
    case mxUINT16_CLASS: return static_cast<const std::uint16_t*>(d)[i];
    case mxINT32_CLASS: return static_cast<const std::int32_t*>(d)[i];
    case mxUINT32_CLASS: return static_cast<const std::uint32_t*>(d)[i];
    case mxINT64_CLASS: return static_cast<double>(static_cast<const std::int64_t*>(d)[i]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const std::uint64_t*>(d)[i]);
    case mxLOGICAL_CLASS: return static_cast<const mxLogical*>(d)[i] ? 1.0 : 0.0;
    default: return 0.0;
  }
}

// What the parameter check must answer, worked out independently of the
// blocks: kAccept, a message, kCount for a parameter-count mismatch, or
// kAcceptOrTooLarge where sizes come near the 32-bit limit (where exactly
// the limit falls is the block's own reckoning).
constexpr const char* kAccept = "";
constexpr const char* kCount = "<count>";
constexpr const char* kAcceptOrTooLarge = "<accept or too large>";

// One dimension vector's checks, in the blocks' order: a real, full,
// non-empty numeric array of finite elements, `count` of them, each at
// least 1. "" when it passes, its values in `symbols`.
std::string dimensionsOutcome(const lumdesc::Parameter& p, const mxArray* d,
                              std::vector<double>& symbols) {
  if (mxIsEmpty(d) || mxIsSparse(d) || mxIsComplex(d) || !mxIsNumeric(d)) return p.messages[0];
  const std::size_t n = mxGetNumberOfElements(d);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(elementAsDouble(d, i))) return p.messages[0];
  if (n != p.count) return p.messages[1];
  for (std::size_t i = 0; i < n; ++i)
    if (!(elementAsDouble(d, i) >= 1.0)) return p.messages[2];
  for (std::size_t i = 0; i < n; ++i) symbols.push_back(elementAsDouble(d, i));
  return "";
}

// A positive number's checks: one real element, numeric or logical, above
// zero.
std::string positiveOutcome(const lumdesc::Parameter& p, const mxArray* t) {
  if (mxGetNumberOfElements(t) != 1 || mxIsSparse(t) || mxIsComplex(t) ||
      !(mxIsNumeric(t) || mxIsLogical(t)))
    return p.messages[0];
  if (!(elementAsDouble(t, 0) > 0.0)) return p.messages[1];
  return "";
}

std::string expectedOutcome(const lumdesc::Block& block, const mx::ArrayList& params) {
  if (params.size() != block.parameters.size()) return kCount;
  std::vector<double> symbols;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const lumdesc::Parameter& p = block.parameters[i];
    const std::string refused = p.kind == lumdesc::Kind::dimensions
                                    ? dimensionsOutcome(p, params[i].get(), symbols)
                                    : positiveOutcome(p, params[i].get());
    if (!refused.empty()) return refused;
  }
  // Every declared size and index the block forms, as doubles, from the
  // dimension values as given.
  const std::vector<double> sizes = block.quantities(symbols);
  const double most = *std::max_element(sizes.begin(), sizes.end());
  if (most >= 2147483648.0) return block.limitMessage;
  if (most >= 1073741824.0) return kAcceptOrTooLarge;
  return kAccept;
}

void expectOutcome(const std::string& expected, const std::string& actual,
                   const lumdesc::Block& block) {
  const bool ok = expected == actual ||
                  (expected == kAccept && actual == "<allocation>") ||
                  (expected == kAcceptOrTooLarge &&
                   (actual == kAccept || actual == "<allocation>" || actual == block.limitMessage));
  if (ok) return;
  std::fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", block.name.c_str(), expected.c_str(),
               actual.c_str());
  fuzz::fail("the parameter check answered otherwise than expected");
}

// Rough cost of one output call, to keep each input fast: the elements of
// every port times the largest dimension.
double outputCost(const sfengine::Block& block) {
  const lumcat::Ports ports = lumcat::portsOf(block);
  double elements = 0, largest = 1;
  for (const auto* side : {&ports.inputs, &ports.outputs})
    for (const lumcat::PortShape& p : *side) {
      elements += static_cast<double>(p.width);
      largest = std::max({largest, double(p.rows), double(p.cols)});
    }
  return elements * largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  fuzz::Input in(data, length);
  const std::uint8_t opts = in.byte();
  const std::size_t which = (opts & 3) % kBlockCount;
  const lumdesc::Block& kind = kindOf(which);
  mx::ArrayList params = makeParams(in);
  mx::ArrayList recheck;
  if (opts & 0x20) recheck = makeParams(in);

  std::ostringstream printed;
  sfengine::BlockOptions o;
  o.checking = true;
  o.scatterInputs = opts & 4;
  o.scatterSeed = in.byte();
  o.maxBufferBytes = std::size_t{64} << 20;
  o.messages = &printed;

  const std::string expected = expectedOutcome(kind, params);
  const std::string expectedRecheck = (opts & 0x20) ? expectedOutcome(kind, recheck) : "";
  // What the checks answered: kAccept, a message, kCount or "<allocation>".
  const auto outcome = [&](const sfengine::Error& e) -> std::string {
    judge(e, kind);
    if (e.kind() == sfengine::ErrorKind::ParameterCount) return kCount;
    if (e.kind() == sfengine::ErrorKind::Allocation) return "<allocation>";
    return e.what();
  };

  try {
    sfengine::Block block(module(which), std::move(params), o);
    try {
      block.initializeSizes();
      block.initializeSampleTimes();
      block.start();
    } catch (const sfengine::Error& e) {
      expectOutcome(expected, outcome(e), kind);
      return 0;
    }
    expectOutcome(expected, kAccept, kind);
    if (outputCost(block) <= 2e6) {
      const int calls = 1 + ((opts >> 3) & 3);
      for (int c = 0; c < calls; ++c) {
        for (std::size_t p = 0; p < block.sizes().inputs.size(); ++p) {
          std::vector<double> x(static_cast<std::size_t>(block.sizes().inputs[p].width));
          for (auto& v : x) v = in.empty() ? 1.0 : in.rawDouble();
          block.setInput(static_cast<int>(p), x);
        }
        block.outputs();
      }
    }
    if (opts & 0x20) {
      std::string answer = kAccept;
      try {
        block.checkParameters(std::move(recheck));
      } catch (const sfengine::Error& e) {
        answer = outcome(e);
      }
      // A re-check declares nothing, so no size can be refused for memory.
      expectOutcome(expectedRecheck == kAccept ? kAccept : expectedRecheck, answer, kind);
    }
    block.terminate();
    if (verbose()) std::fprintf(stderr, "%s: ran\n", kind.name.c_str());
  } catch (const sfengine::Error& e) {
    std::fprintf(stderr, "%s: %s\n", kind.name.c_str(), e.what());
    fuzz::fail("the engine reported an error after a successful start");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kind.name.c_str(), e.what());
    fuzz::fail("an exception other than the engine's error");
  }
  // The only thing a block may print is the core's non-convergence note.
  const std::string out = printed.str();
  for (std::size_t at = 0; at < out.size(); at += std::strlen(kNoConvergence))
    fuzz::check(out.compare(at, std::strlen(kNoConvergence), kNoConvergence) == 0,
                "printed something other than the non-convergence message");
  return 0;
}
