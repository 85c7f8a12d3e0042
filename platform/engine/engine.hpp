// The engine: loads S-function modules and drives block instances through
// the callback protocol, as a checking host.
//
//   sfengine::SearchPath path{{"build/modules"}};
//   auto module = sfengine::loadModule("lumprod", path);
//   sfengine::Block block(module, std::move(params), {});
//   block.initialize();              // sizes, sample times, start
//   block.setInput(0, x); block.setInput(1, y);
//   block.outputs();
//   auto z = block.output(0);
//
// Every failure is reported by throwing sfengine::Error, whose kind tells
// what went wrong and whose message is meant for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "mx_ptr.hpp"

struct SimStruct_tag;

namespace sfengine {

enum class ErrorKind {
  ModuleNotFound,   // no file NAME<suffix> on the search path
  ModuleLoad,       // the file exists but cannot be loaded, lacks mexFunction,
                    // or was built under another name / for another layout
  BlockStatus,      // the block set its error status; message unchanged
  ParameterCount,   // expected and given parameter counts differ
  MissingCallback,  // "Unexpected call to mdl..."
  Protocol,         // a callback used an ss operation wrongly, or the
                    // declared sizes cannot be served (negative width, ...)
  GuardViolation,   // a write outside a buffer or to an input
  Allocation,       // a buffer of the declared size cannot be had
  Usage,            // the caller drove the engine wrongly (wrong port, order)
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The plug-in file extension, including the dot.
extern const char* const kModuleSuffix;

struct SearchPath {
  std::vector<std::filesystem::path> dirs;
  // The directories of the LUM_MODULE_PATH environment variable
  // (colon-separated), followed by `fallback`.
  static SearchPath fromEnvironment(std::vector<std::filesystem::path> fallback);
};

// Where a module was looked for, and what was found there.
struct ModuleLookup {
  std::string name;
  std::vector<std::filesystem::path> candidates;  // in search order
  std::filesystem::path found;                    // empty when not found
};
ModuleLookup findModule(const std::string& name, const SearchPath& path);

// What the wrapper registered when the module was loaded.
struct Callbacks {
  bool checkParameters = false;
  bool start = false;
  // The mandatory ones (initializeSizes, initializeSampleTimes, outputs,
  // terminate) are always present.
};

class Module {
 public:
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& name() const noexcept { return name_; }
  const std::filesystem::path& file() const noexcept { return file_; }
  const Callbacks& callbacks() const noexcept { return callbacks_; }

  // The command-line call: mexFunction(nlhs, plhs, args.size(), args).
  // A MEX error raised by the module becomes Error(BlockStatus, text).
  mx::ArrayList call(int nlhs, const std::vector<const mxArray*>& args,
                     std::ostream* messages) const;

  using Entry = void (*)(int, mxArray**, int, const mxArray**);
  Entry entry() const noexcept { return entry_; }

 private:
  friend std::shared_ptr<Module> loadModule(const std::string&,
                                            const SearchPath&);
  Module() = default;
  std::string name_;
  std::filesystem::path file_;
  void* handle_ = nullptr;
  Entry entry_ = nullptr;
  Callbacks callbacks_;
};

// Loads NAME<suffix> from the first directory of `path` that has it, and
// has the wrapper register (which refuses a module built under another
// name). Throws ModuleNotFound (naming every place looked in) or ModuleLoad.
std::shared_ptr<Module> loadModule(const std::string& name,
                                   const SearchPath& path);

struct PortSize {
  int width = 0;
  bool directFeedThrough = false;
};

// What mdlInitializeSizes declared.
struct DeclaredSizes {
  int expectedParams = 0;
  int givenParams = 0;
  int numContStates = 0;
  int numDiscStates = 0;
  std::vector<PortSize> inputs;
  std::vector<PortSize> outputs;
  int numSampleTimes = 0;
  double sampleTime = 0.0;  // entry 0, after mdlInitializeSampleTimes
  double offsetTime = 0.0;
  int numRWork = 0;
  int numIWork = 0;
  int numPWork = 0;
  int numModes = 0;
  int numNonsampledZCs = 0;
};

struct BlockOptions {
  std::string path;             // the block's name in messages; default: module name
  bool checking = true;         // guards and input snapshots after every callback
  bool scatterInputs = false;   // hand input pointers in a non-contiguous order
  std::uint64_t scatterSeed = 1;
  std::size_t guardElements = 16;          // on each side of every buffer
  std::size_t maxBufferBytes = std::size_t{1} << 32;  // per block, all buffers
  std::ostream* messages = nullptr;        // mexPrintf; nullptr: std::cerr
};

// One block instance. Instances share nothing but the module's code.
class Block {
 public:
  Block(std::shared_ptr<const Module> module, mx::ArrayList params,
        BlockOptions options = {});
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // The callbacks, in the host's order. Each checks the error status and
  // (when checking) the guards afterwards and throws on any failure.
  void initializeSizes();        // also reports a parameter-count mismatch
  void initializeSampleTimes();
  void start();                  // allocates ports and work vectors first
  void outputs(int tid = 0);
  void terminate();
  // Convenience: initializeSizes, initializeSampleTimes, start.
  void initialize();

  // The host's own parameter re-check during a run: runs mdlCheckParameters
  // with `params` in place of the current ones (kept on success). The
  // running block keeps its sizes and work vectors.
  void checkParameters(mx::ArrayList params);

  const DeclaredSizes& sizes() const noexcept { return sizes_; }
  const std::string& path() const noexcept { return options_.path; }

  // Port data, valid after start(). setInput copies values behind the
  // block's input pointers; output reads the output buffer.
  void setInput(int port, std::span<const double> values);
  std::vector<double> input(int port) const;
  std::span<const double> output(int port) const;
  std::span<double> mutableOutput(int port);  // for prefilling in tests
  std::span<const std::int32_t> iwork() const;
  std::span<const double> rwork() const;

  // The raw SimStruct, for tests and benchmarks that call a callback
  // directly.
  SimStruct_tag* simstruct() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DeclaredSizes sizes_;
  BlockOptions options_;
};

}  // namespace sfengine
