// The host adapter: drives any S-function module as an Xcos block through
// our engine. It knows no module: the block's object parameters name the
// module (the first, as character codes) and carry its dialog parameters
// (the rest, real matrices); the ports Xcos sized must match the widths the
// module's mdlInitializeSizes declares.
//
//   flag 4 (initialisation): load the module, run sizes, sample times and
//          start, check the ports; the engine's block goes in the work
//          pointer;
//   flag 1 (outputs): inputs in, mdlOutputs, outputs back;
//   flag 5 (ending): mdlTerminate, and everything freed.
//
// Any error (the module's error status, a missing module, ports that do
// not match) stops the simulation through Coserror with the engine's
// message, which names the block; the block's own text is kept unchanged.
// No exception leaves this file.
//
// lumblocks_adapter_sizes is the interpreter function lumblocks_sizes(name,
// p1, ...) the interface macros call: [message, input widths, output
// widths], message "" when the module accepts the parameters.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine.hpp"
#include "flushed_messages.hpp"
#include "mx_text.hpp"

extern "C" {
#include "api_scilab.h"
#include "scicos.h"
#include "scicos_block4.h"
#include "sciprint.h"
#include "Scierror.h"
}

#define LUM_ADAPTER_API extern "C" __attribute__((visibility("default")))

namespace {

// What a module prints with mexPrintf goes to the interpreter's console.
sfengine::FlushedMessages& console() {
  static sfengine::FlushedMessages c([](const std::string& text) { sciprint("%s", text.c_str()); });
  return c;
}

// Modules are looked for on LUM_MODULE_PATH, then in the toolbox's
// modules/ folder, next to the lib/ folder that holds this library.
const sfengine::SearchPath& modulePath() {
  static const sfengine::SearchPath path = [] {
    std::vector<std::filesystem::path> fallback;
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&modulePath), &self) != 0 &&
        self.dli_fname != nullptr)
      fallback.push_back((std::filesystem::path(self.dli_fname).parent_path() /
                          ".." / "modules")
                             .lexically_normal());
    return sfengine::SearchPath::fromEnvironment(std::move(fallback));
  }();
  return path;
}

// A module bound to our array and MEX libraries: the interpreter exports
// functions of the same names, to which a module opened the ordinary way
// would bind.
std::shared_ptr<const sfengine::Module> loadBound(const std::string& name) {
  return sfengine::loadModule(name, modulePath(),
                              {sfengine::SymbolScope::ModuleFirst});
}

mx::ArrayPtr realMatrix(int rows, int cols, const double* values) {
  mx::ArrayPtr a(mxCreateDoubleMatrix(static_cast<std::size_t>(rows),
                                      static_cast<std::size_t>(cols), mxREAL));
  if (a == nullptr) throw std::bad_alloc();
  const std::size_t count =
      static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  if (count != 0) std::memcpy(mxGetPr(a.get()), values, count * sizeof(double));
  return a;
}

std::string dims(int rows, int cols) {
  return std::to_string(rows) + "x" + std::to_string(cols);
}

// One block of a running simulation.
struct Instance {
  std::unique_ptr<sfengine::Block> block;
  std::vector<std::size_t> inWidths, outWidths;
};

// The module name and dialog parameters from the object parameters.
std::string moduleName(const scicos_block* blk) {
  if (blk->nopar < 1)
    throw std::runtime_error(
        "lumblocks: the block names no module (object parameter 1)");
  const int type = blk->opartyp[0];
  if (type != SCSINT8_N && type != SCSUINT8_N)
    throw std::runtime_error(
        "lumblocks: object parameter 1 must hold the module name as int8 "
        "character codes");
  const std::size_t length = static_cast<std::size_t>(blk->oparsz[0]) *
                             static_cast<std::size_t>(blk->oparsz[blk->nopar]);
  return std::string(static_cast<const char*>(blk->oparptr[0]), length);
}

mx::ArrayList dialogParameters(const scicos_block* blk,
                               const std::string& name) {
  mx::ArrayList params;
  for (int i = 1; i < blk->nopar; ++i) {
    if (blk->opartyp[i] != SCSREAL_N)
      throw std::runtime_error(name + ": object parameter " +
                               std::to_string(i + 1) +
                               " (a dialog parameter) must be a real matrix");
    params.push_back(realMatrix(blk->oparsz[i], blk->oparsz[blk->nopar + i],
                                static_cast<const double*>(blk->oparptr[i])));
  }
  return params;
}

// The ports Xcos sized against what the module declared.
void checkPorts(const scicos_block* blk, const sfengine::Block& block,
                Instance& inst) {
  const sfengine::DeclaredSizes& s = block.sizes();
  const std::string& who = block.path();
  auto side = [&](const char* what, int count, const int* sz,
                  const std::vector<sfengine::PortSize>& declared,
                  std::vector<std::size_t>& widths) {
    if (count != static_cast<int>(declared.size()))
      throw std::runtime_error(who + ": the block has " + std::to_string(count) +
                               " " + what + " port(s), the module declares " +
                               std::to_string(declared.size()));
    for (int p = 0; p < count; ++p) {
      const int rows = sz[p], cols = sz[count + p], type = sz[2 * count + p];
      if (type != SCSREAL_N)
        throw std::runtime_error(who + ": " + what + " port " +
                                 std::to_string(p + 1) +
                                 " must carry real doubles");
      if (static_cast<long long>(rows) * cols != declared[p].width)
        throw std::runtime_error(
            who + ": " + what + " port " + std::to_string(p + 1) + " is " +
            dims(rows, cols) + ", the module declares " +
            std::to_string(declared[p].width) + " element(s)");
      widths.push_back(static_cast<std::size_t>(declared[p].width));
    }
  };
  side("input", blk->nin, blk->insz, s.inputs, inst.inWidths);
  side("output", blk->nout, blk->outsz, s.outputs, inst.outWidths);
}

void report(const std::string& message) { Coserror("%s", message.c_str()); }

void initialise(scicos_block* blk) {
  const std::string name = moduleName(blk);
  auto inst = std::make_unique<Instance>();
  sfengine::BlockOptions options;
  options.path = name;
  if (blk->label != nullptr && blk->label[0] != '\0')
    options.path = name + " '" + blk->label + "'";
  options.checking = false;
  options.messages = &console().stream();
  inst->block = std::make_unique<sfengine::Block>(
      loadBound(name), dialogParameters(blk, name), options);
  inst->block->initializeSizes();
  checkPorts(blk, *inst->block, *inst);
  inst->block->initializeSampleTimes();
  inst->block->start();
  *blk->work = inst.release();
}

void outputs(scicos_block* blk) {
  Instance& inst = *static_cast<Instance*>(*blk->work);
  sfengine::Block& block = *inst.block;
  for (std::size_t p = 0; p < inst.inWidths.size(); ++p)
    block.setInput(static_cast<int>(p),
                   {static_cast<const double*>(blk->inptr[p]), inst.inWidths[p]});
  block.outputs();
  for (std::size_t p = 0; p < inst.outWidths.size(); ++p) {
    std::span<const double> out = block.output(static_cast<int>(p));
    std::copy(out.begin(), out.end(), static_cast<double*>(blk->outptr[p]));
  }
}

void finish(scicos_block* blk) {
  std::unique_ptr<Instance> inst(static_cast<Instance*>(*blk->work));
  *blk->work = nullptr;
  if (inst) inst->block->terminate();
}

// Scilab's wide strings hold code points.
static_assert(sizeof(wchar_t) == sizeof(char32_t));

std::string narrow(const wchar_t* w) {
  std::u32string points;
  for (; *w != L'\0'; ++w) points.push_back(static_cast<char32_t>(*w));
  return mx::utf8FromCodePoints(points);
}

std::wstring widen(const std::string& s) {
  std::wstring out;
  for (const char32_t c : mx::codePointsFromUtf8(s)) out.push_back(static_cast<wchar_t>(c));
  return out;
}

scilabVar widthRow(scilabEnv env, const std::vector<sfengine::PortSize>& ports) {
  const int n = static_cast<int>(ports.size());
  scilabVar v = scilab_createDoubleMatrix2d(env, 1, n, 0);
  double* values = nullptr;
  scilab_getDoubleArray(env, v, &values);
  for (int i = 0; i < n; ++i) values[i] = ports[i].width;
  return v;
}

}  // namespace

LUM_ADAPTER_API void lumblocks_adapter_block(scicos_block* blk, int flag) {
  try {
    switch (flag) {
      case Initialization:
        initialise(blk);
        break;
      case OutputUpdate:
        if (*blk->work != nullptr) outputs(blk);
        break;
      case Ending:
        finish(blk);
        break;
      default:
        break;
    }
  } catch (const sfengine::Error& e) {
    report(e.userMessage());
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("lumblocks: unknown error");
  }
}

LUM_ADAPTER_API int lumblocks_adapter_sizes(scilabEnv env, int nin,
                                            scilabVar* in, int /*nopt*/,
                                            scilabOpt /*opt*/, int nout,
                                            scilabVar* out) {
  const char* fname = "lumblocks_sizes";
  if (nin < 1 || nout > 3) {
    Scierror(77, "%s: expects (name, parameters...) and at most 3 results\n",
             fname);
    return 1;
  }
  wchar_t* wname = nullptr;
  if (!scilab_isString(env, in[0]) || !scilab_isScalar(env, in[0]) ||
      scilab_getString(env, in[0], &wname) != 0) {
    Scierror(999, "%s: argument 1 must be the module name, a string\n", fname);
    return 1;
  }
  std::string message;
  std::vector<sfengine::PortSize> inputs, outputs;
  try {
    const std::string name = narrow(wname);
    mx::ArrayList params;
    for (int i = 1; i < nin; ++i) {
      int rows = 0, cols = 0;
      double* values = nullptr;
      if (!scilab_isDouble(env, in[i]) || scilab_isComplex(env, in[i])) {
        Scierror(999, "%s: argument %d must be a real matrix\n", fname, i + 1);
        return 1;
      }
      scilab_getDim2d(env, in[i], &rows, &cols);
      scilab_getDoubleArray(env, in[i], &values);
      params.push_back(realMatrix(rows, cols, values));
    }
    sfengine::BlockOptions options;
    options.messages = &console().stream();
    sfengine::Block block(loadBound(name), std::move(params), options);
    block.initializeSizes();
    inputs = block.sizes().inputs;
    outputs = block.sizes().outputs;
  } catch (const sfengine::Error& e) {
    // The block's own text when it refused its parameters, the engine's
    // (naming the module) for everything else.
    message = e.kind() == sfengine::ErrorKind::BlockStatus ? e.what()
                                                            : e.userMessage();
  } catch (const std::exception& e) {
    message = e.what();
  }
  out[0] = scilab_createString(env, widen(message).c_str());
  if (nout > 1) out[1] = widthRow(env, inputs);
  if (nout > 2) out[2] = widthRow(env, outputs);
  return 0;
}
