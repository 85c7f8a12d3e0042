// Drives each block module through its callbacks, the way the engine does
// but with nothing the engine needs from the operating system beyond
// loading a library, and prints every output as a hexadecimal float. Built
// natively and for each cross target, so that the printouts of the two can
// be compared line for line: equal text means equal bits.
//
// Usage: block_outputs MODULE_DIR
// Loads MODULE_DIR/NAME<extension> for each block. Exit status 0 when every
// case ran, 1 when a module could not be loaded or reported an error, or a
// module loaded under another name did not refuse.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "mex_runtime.hpp"
#include "seeded_matrices.hpp"
#include "simstruc.h"

#ifndef LUM_MODULE_SUFFIX
#error "define LUM_MODULE_SUFFIX, the extension of a module file"
#endif

namespace {

using Entry = void (*)(int, mxArray*[], int, const mxArray*[]);

// The entry of the module file at `path`, or null with `why` set. The
// module stays loaded until the program ends.
Entry load_entry(const std::string& path, std::string& why) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    why = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(module, "mexFunction");
  if (symbol == nullptr) {
    why = "no mexFunction export";
    return nullptr;
  }
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Entry>(reinterpret_cast<void (*)(void)>(symbol));
#else
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = dlerror();
    why = text != nullptr ? text : "dlopen failed";
    return nullptr;
  }
  void* symbol = dlsym(module, "mexFunction");
  if (symbol == nullptr) {
    why = "no mexFunction export";
    return nullptr;
  }
  return reinterpret_cast<Entry>(symbol);
#endif
}

// The exact value of x as C99 writes a hexadecimal float, formatted here
// rather than by the C library, whose "%a" differs between platforms in
// the leading digit and in trailing zeros. NaNs print as "nan" whatever
// their sign and payload, which IEEE arithmetic leaves open.
std::string hex_float(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t fraction = bits & 0xfffffffffffffULL;
  if (exponent == 0x7ff) {
    if (fraction != 0) return "nan";
    return negative ? "-inf" : "inf";
  }
  std::string out = negative ? "-0x" : "0x";
  if (exponent == 0 && fraction == 0) return out + "0p+0";
  out += exponent == 0 ? '0' : '1';
  if (fraction != 0) {
    int digits = 13;
    while ((fraction & 0xf) == 0) {
      fraction >>= 4;
      --digits;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%0*llx", digits,
                  static_cast<unsigned long long>(fraction));
    out += '.';
    out += text;
  }
  const int power = exponent == 0 ? -1022 : exponent - 1023;
  out += power < 0 ? "p-" : "p+";
  out += std::to_string(power < 0 ? -power : power);
  return out;
}

struct Case {
  const char* block;
  std::vector<double> dims;
  double tolerance;  // lumpseudo's second parameter; unused elsewhere
  seeded::Kind kind;
};

// A few shapes per block: tall, wide, square, a single element, one row or
// column, and shapes large enough to reach the blocked inner loops.
const Case kCases[] = {
    {"lumfactor", {1, 1}, 0, seeded::Kind::dense},
    {"lumfactor", {5, 3}, 0, seeded::Kind::dense},
    {"lumfactor", {3, 5}, 0, seeded::Kind::rank_deficient},
    {"lumfactor", {6, 6}, 0, seeded::Kind::graded},
    {"lumfactor", {1, 7}, 0, seeded::Kind::small_integers},
    {"lumfactor", {17, 9}, 0, seeded::Kind::with_zeros},
    {"lumfactor", {4, 3}, 0, seeded::Kind::non_finite},
    {"lumpseudo", {1, 1}, 1, seeded::Kind::dense},
    {"lumpseudo", {5, 3}, 1, seeded::Kind::dense},
    {"lumpseudo", {3, 5}, 1e-3, seeded::Kind::rank_deficient},
    {"lumpseudo", {8, 8}, 1, seeded::Kind::zero_columns},
    {"lumpseudo", {13, 10}, 1e6, seeded::Kind::tiny},
    {"lumpseudo", {7, 1}, 1, seeded::Kind::huge},
    {"lumprod", {1, 1, 1}, 0, seeded::Kind::dense},
    {"lumprod", {2, 3, 4}, 0, seeded::Kind::small_integers},
    {"lumprod", {9, 7, 13}, 0, seeded::Kind::dense},
    {"lumprod", {17, 1, 6}, 0, seeded::Kind::graded},
    {"lumprod", {25, 11, 61}, 0, seeded::Kind::dense},
};

std::string describe(const Case& c) {
  std::string text = c.block;
  text += " [";
  for (std::size_t i = 0; i < c.dims.size(); ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(static_cast<long long>(c.dims[i]));
  }
  text += ']';
  if (std::strcmp(c.block, "lumpseudo") == 0) text += ' ' + hex_float(c.tolerance);
  return text;
}

// The parameters of a case as arrays of the array library.
struct Params {
  std::vector<mxArray*> arrays;
  ~Params() {
    for (mxArray* a : arrays) mxDestroyArray(a);
  }
};

// Runs one case: the callbacks in the engine's order, then two output
// calls, each on fresh input and with the input pointers once in element
// order and once scattered (reversed), and prints every output element.
// Returns false when the block reported an error.
bool run_case(Entry entry, const Case& c, seeded::SplitMix64& rng) {
  Params params;
  {
    mxArray* dims = mxCreateDoubleMatrix(1, c.dims.size(), mxREAL);
    std::memcpy(mxGetPr(dims), c.dims.data(), c.dims.size() * sizeof(double));
    params.arrays.push_back(dims);
    if (std::strcmp(c.block, "lumpseudo") == 0)
      params.arrays.push_back(mxCreateDoubleScalar(c.tolerance));
  }
  std::vector<const mxArray*> given(params.arrays.begin(), params.arrays.end());

  SimStruct S;
  std::memset(&S, 0, sizeof S);
  S.layoutVersion = SS_LAYOUT_VERSION;
  S.layoutSize = sizeof S;
  S.path = c.block;
  S.sfcnParamsCount = static_cast<int_T>(given.size());
  S.sfcnParams = given.data();

  std::ostringstream messages;
  mexrt::CallScope scope(c.block, &messages);
  const mxArray* self[] = {static_cast<const mxArray*>(static_cast<void*>(&S))};
  entry(SS_REGISTER_NLHS, nullptr, 1, self);

  const std::string name = describe(c);
  S.methods.initializeSizes(&S);
  if (S.errorStatus != nullptr || S.numSFcnParams != S.sfcnParamsCount ||
      S.protocolFault != nullptr) {
    std::fprintf(stderr, "block_outputs: %s: mdlInitializeSizes failed: %s\n", name.c_str(),
                 S.errorStatus != nullptr     ? S.errorStatus
                 : S.protocolFault != nullptr ? S.protocolFault
                                              : "parameter count");
    return false;
  }
  S.methods.initializeSampleTimes(&S);

  std::vector<std::vector<double>> inputs(static_cast<std::size_t>(S.numInputPorts));
  std::vector<std::vector<const double*>> pointers(inputs.size());
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    inputs[p].resize(static_cast<std::size_t>(S.inputPorts[p].width));
    pointers[p].resize(inputs[p].size());
    S.inputPorts[p].signalPtrs = pointers[p].data();
  }
  std::vector<std::vector<double>> outputs(static_cast<std::size_t>(S.numOutputPorts));
  for (std::size_t p = 0; p < outputs.size(); ++p) {
    outputs[p].resize(static_cast<std::size_t>(S.outputPorts[p].width));
    S.outputPorts[p].signal = outputs[p].data();
  }
  std::vector<int_T> iwork(static_cast<std::size_t>(S.numIWork));
  std::vector<real_T> rwork(static_cast<std::size_t>(S.numRWork));
  std::vector<void*> pwork(static_cast<std::size_t>(S.numPWork));
  S.iwork = iwork.data();
  S.rwork = rwork.data();
  S.pwork = pwork.data();
  if (S.methods.start != nullptr) S.methods.start(&S);

  bool ok = true;
  for (int step = 0; step < 2 && ok; ++step) {
    const bool scattered = step == 1;
    for (std::size_t p = 0; p < inputs.size(); ++p) {
      // Every input port of these blocks is one matrix; its rows are the
      // first dimension, or for lumprod's second port the middle one.
      const int rows = static_cast<int>(c.dims[p]);
      const int cols = static_cast<int>(inputs[p].size()) / rows;
      const std::size_t width = inputs[p].size();
      std::vector<double> values(width);
      seeded::fill_matrix(rng, c.kind, rows, cols, values.data());
      // Scattered: element i is read through pointer i, but the elements
      // lie in reverse order in the buffer.
      for (std::size_t i = 0; i < width; ++i) {
        const std::size_t at = scattered ? width - 1 - i : i;
        inputs[p][at] = values[i];
        pointers[p][i] = &inputs[p][at];
      }
    }
    S.methods.outputs(&S, 0);
    if (S.errorStatus != nullptr) {
      std::fprintf(stderr, "block_outputs: %s: mdlOutputs failed: %s\n", name.c_str(),
                   S.errorStatus);
      ok = false;
      break;
    }
    std::printf("%s, call %d (%s input pointers)\n", name.c_str(), step + 1,
                scattered ? "scattered" : "contiguous");
    for (std::size_t p = 0; p < outputs.size(); ++p)
      for (std::size_t i = 0; i < outputs[p].size(); ++i)
        std::printf("  y%zu[%zu] %s\n", p, i, hex_float(outputs[p][i]).c_str());
  }
  S.methods.terminate(&S);
  const std::string printed = messages.str();
  if (!printed.empty()) std::printf("  printed: %s", printed.c_str());
  return ok;
}

// The two other ways into a module, each crossing the library bounds: the
// size request of the interpreter's command line, whose arrays the module
// makes through the array library, and a load under another name, whose
// error the MEX library raises as an exception through the module into
// this program. Prints what each returns.
bool run_entries(Entry entry, const char* block) {
  bool ok = true;
  {
    Params params;
    const Case* last = nullptr;  // the block's last case, its largest
    for (const Case& c : kCases)
      if (std::strcmp(c.block, block) == 0) last = &c;
    mxArray* dims = mxCreateDoubleMatrix(1, last->dims.size(), mxREAL);
    std::memcpy(mxGetPr(dims), last->dims.data(), last->dims.size() * sizeof(double));
    params.arrays = {mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(0, 0, mxREAL),
                     mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleScalar(0.0), dims};
    if (std::strcmp(block, "lumpseudo") == 0) params.arrays.push_back(mxCreateDoubleScalar(1.0));
    std::vector<const mxArray*> given(params.arrays.begin(), params.arrays.end());
    mxArray* returned[4] = {nullptr, nullptr, nullptr, nullptr};
    std::ostringstream messages;
    mexrt::CallScope scope(block, &messages);
    entry(4, returned, static_cast<int>(given.size()), given.data());
    std::printf("%s: size request for %s\n", block, describe(*last).c_str());
    for (int i = 0; i < 4; ++i) {
      if (returned[i] == nullptr) {
        std::printf("  output %d missing\n", i + 1);
        ok = false;
        continue;
      }
      std::printf("  output %d:", i + 1);
      const double* values = mxGetPr(returned[i]);
      for (std::size_t k = 0; k < mxGetNumberOfElements(returned[i]); ++k)
        std::printf(" %s", hex_float(values[k]).c_str());
      std::printf("\n");
      mxDestroyArray(returned[i]);
    }
  }
  try {
    SimStruct S;
    std::memset(&S, 0, sizeof S);
    S.layoutVersion = SS_LAYOUT_VERSION;
    S.layoutSize = sizeof S;
    std::ostringstream messages;
    mexrt::CallScope scope("renamed", &messages);
    const mxArray* self[] = {static_cast<const mxArray*>(static_cast<void*>(&S))};
    entry(SS_REGISTER_NLHS, nullptr, 1, self);
    std::printf("%s: loaded as 'renamed' without an error\n", block);
    ok = false;
  } catch (const mexrt::MexError& e) {
    std::printf("%s: loaded as 'renamed': %s: %s\n", block, e.id().c_str(), e.what());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: block_outputs MODULE_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  seeded::SplitMix64 rng(0x243f6a8885a308d3ULL);
  int status = 0;
  std::string loaded;
  Entry entry = nullptr;
  for (const Case& c : kCases) {
    if (loaded != c.block) {
      std::string why;
      const std::string path = dir + "/" + c.block + LUM_MODULE_SUFFIX;
      entry = load_entry(path, why);
      loaded = c.block;
      if (entry == nullptr) {
        std::fprintf(stderr, "block_outputs: cannot load %s: %s\n", path.c_str(), why.c_str());
      } else {
        try {
          if (!run_entries(entry, c.block)) status = 1;
        } catch (const mexrt::MexError& e) {
          std::fprintf(stderr, "block_outputs: %s: %s\n", c.block, e.what());
          status = 1;
        }
      }
    }
    if (entry == nullptr) {
      status = 1;
      continue;
    }
    try {
      if (!run_case(entry, c, rng)) status = 1;
    } catch (const mexrt::MexError& e) {
      std::fprintf(stderr, "block_outputs: %s: %s\n", describe(c).c_str(), e.what());
      status = 1;
    }
  }
  return status;
}
