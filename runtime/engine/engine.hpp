// The engine: loads S-function modules and drives block instances through
// the callback protocol, checking every callback.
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
//
// As a checking engine it puts guard elements (a signalling-NaN
// pattern for doubles, fixed bits for ints and pointers) on both sides of
// every port buffer and work vector, and after each callback compares
// them, the inputs (against what the engine wrote) and the SimStruct's
// buffer pointers; damage is reported as, for instance,
// "lumprod: mdlOutputs wrote past the end of output port 0 (element 5 of
// width 4)". With scatterInputs, input elements sit in every other slot of
// their buffer in a seeded order, with guard bits in the slots between.
//
// Blocks share nothing: different Blocks may run on different threads at
// once; the calls on one Block must not overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mx_ptr.hpp"
#include "simstruc.h"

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

// what() is the message for the user. For BlockStatus it is exactly the
// text the block set (or the module raised), so that it can be compared
// with the block's documented messages; for MissingCallback it is the
// bare "Unexpected call to mdl..." a block would set. Every other message
// is the engine's own and names the block itself ("lumprod: expects 1
// dialog parameter(s), 2 given"). block() and callback() tell where an
// error of a Block arose; userMessage() is what a tool prints:
// "BLOCK: message" for the two bare kinds, what() otherwise.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  Error(ErrorKind kind, const std::string& message, std::string block,
        std::string callback)
      : std::runtime_error(message),
        kind_(kind),
        block_(std::move(block)),
        callback_(std::move(callback)) {}
  ErrorKind kind() const noexcept { return kind_; }
  // The block's path, or "" for errors outside a Block (loading, ...).
  const std::string& block() const noexcept { return block_; }
  // The callback during or before which the error arose ("mdlOutputs"),
  // or "".
  const std::string& callback() const noexcept { return callback_; }
  std::string userMessage() const {
    if ((kind_ == ErrorKind::BlockStatus ||
         kind_ == ErrorKind::MissingCallback) &&
        !block_.empty())
      return block_ + ": " + what();
    return what();
  }

 private:
  ErrorKind kind_;
  std::string block_;
  std::string callback_;
};

// The plug-in file extension, including the dot.
extern const char* const kModuleSuffix;

struct SearchPath {
  std::vector<std::filesystem::path> dirs;
  // How the user of this front end sets the path, for the messages of a failed
  // lookup: each front end names its own options.
  std::string howToSet = "the LUM_MODULE_PATH environment variable (directories separated by ':')";
  // The directories of the LUM_MODULE_PATH environment variable
  // (colon-separated), followed by `fallback`.
  static SearchPath fromEnvironment(
      std::vector<std::filesystem::path> fallback);
};

// Where a module was looked for, and what was found there: the first
// candidate that names anything at all (a directory or a dangling symbolic
// link too, which loading then refuses rather than passing over it to a
// module further down the path).
struct ModuleLookup {
  std::string name;
  std::vector<std::filesystem::path> candidates;  // in search order
  std::filesystem::path found;                    // empty when not found
};
ModuleLookup findModule(const std::string& name, const SearchPath& path);

// Why `file` cannot be loaded as a module, checked before it is handed to
// the system's loader; "" when it may be. It must be a regular file that
// holds every byte its program headers map: a shorter one (an interrupted
// copy) would be mapped past its end, and the first touch of such a page
// ends the host by SIGBUS. A file that is no ELF object of this machine is
// left to the loader, whose words say so.
std::string moduleFileProblem(const std::filesystem::path& file);

// What the wrapper registered when the module was loaded.
struct Callbacks {
  bool checkParameters = false;
  bool start = false;
  // The mandatory ones (initializeSizes, initializeSampleTimes, outputs,
  // terminate) are always present.
};

// Where the loader binds a module's references to the array and MEX
// libraries.
enum class SymbolScope {
  Process,      // the ordinary search: symbols the process already has first
  ModuleFirst,  // the module's own dependencies first (RTLD_DEEPBIND), for a
                // process that exports functions of the same names
                // itself, as the Scilab interpreter does
};

struct LoadOptions {
  SymbolScope scope = SymbolScope::Process;
};

class Module {
 public:
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& name() const noexcept { return name_; }
  const std::filesystem::path& file() const noexcept { return file_; }
  const Callbacks& callbacks() const noexcept { return callbacks_; }
  // The method table the wrapper filled in; the optional entries
  // (checkParameters, start) may be null.
  const ssMethods& methods() const noexcept { return methods_; }
  // The project version the module was built with; "" when it carries none.
  const std::string& builtVersion() const noexcept { return builtVersion_; }

  // The command-line call: mexFunction(nlhs, plhs, args.size(), args).
  // A MEX error raised by the module becomes Error(BlockStatus, text).
  // The result has max(nlhs, 1) entries; those the module left unset are
  // null. messages: where mexPrintf goes; nullptr: std::cerr.
  mx::ArrayList call(int nlhs, const std::vector<const mxArray*>& args,
                     std::ostream* messages) const;

  using Entry = void (*)(int, mxArray**, int, const mxArray**);
  Entry entry() const noexcept { return entry_; }

 private:
  friend std::shared_ptr<Module> loadModule(const std::string&,
                                            const SearchPath&,
                                            const LoadOptions&);
  Module() = default;
  std::string name_;
  std::filesystem::path file_;
  void* handle_ = nullptr;
  Entry entry_ = nullptr;
  Callbacks callbacks_;
  ssMethods methods_{};
  std::string builtVersion_;
};

// The version note of the loaded object that holds `address`; "" when that
// object has none.
std::string builtVersionAt(const void* address);

// Loads NAME<suffix> from the first directory of `path` that has it, and
// has the wrapper register (which refuses a module built under another
// name). Throws ModuleNotFound (naming every place looked in) or ModuleLoad
// (also for a file that moduleFileProblem refuses).
std::shared_ptr<Module> loadModule(const std::string& name,
                                   const SearchPath& path,
                                   const LoadOptions& options = {});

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
  std::string path;  // the block's name in messages; default: module name
  // After every callback: the guard elements around each port buffer and
  // work vector, the inputs against what the engine wrote, and the
  // SimStruct's buffer pointers. Off: only the error status is read.
  bool checking = true;
  bool scatterInputs = false;  // hand input pointers in a non-contiguous order
  std::uint64_t scatterSeed = 1;
  std::size_t guardElements = 16;  // on each side of every buffer,
                                   // checked or not
  std::size_t maxBufferBytes = std::size_t{1} << 32;  // per block, all buffers
  // The number messages give a block's first port: 0 as sfhost counts
  // them, 1 as Octave and Xcos do.
  int firstPort = 0;
  std::ostream* messages = nullptr;  // mexPrintf; nullptr: std::cerr
};

// What IWork holds before mdlStart: a value no block computes by chance.
inline constexpr std::int32_t kIWorkFill =
    static_cast<std::int32_t>(0xBAADF00Du);

// One block instance. Instances share nothing but the module's code.
class Block {
 public:
  Block(std::shared_ptr<const Module> module, mx::ArrayList params,
        BlockOptions options = {});
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // The callbacks, in the protocol's order. Each checks the error status and
  // (when checking) the guards afterwards and throws on any failure. A
  // call out of order throws Usage. After an error in initializeSizes,
  // initializeSampleTimes or start the block runs no further callback but
  // terminate; after an error in outputs, only terminate.
  void initializeSizes();  // also reports a parameter-count mismatch
  void initializeSampleTimes();
  // Allocates the ports and work vectors: outputs +0.0, inputs 0.0, RWork
  // NaN, IWork kIWorkFill, PWork null; then mdlStart, if the block has one.
  void start();
  void outputs(int tid = 0);
  // mdlTerminate, once, for a block that was started; for one that never
  // started it does nothing. The destructor terminates a started block
  // that was not terminated (ignoring any error).
  void terminate();
  // Convenience: initializeSizes, initializeSampleTimes, start.
  void initialize();

  // The engine's own parameter re-check during a run: runs mdlCheckParameters
  // with `params` in place of the current ones (kept on success). The
  // running block keeps its sizes and work vectors. Allowed from a
  // successful initializeSizes until terminate. A block without the
  // callback gets MissingCallback; a count other than the declared one,
  // ParameterCount; a rejection, BlockStatus, and the block runs on with
  // its current parameters.
  void checkParameters(mx::ArrayList params);

  // The bytes the ports and work vectors of a run take, as start() will
  // allocate them (with their guards), from the declared sizes;
  // SIZE_MAX when that passes what a size_t holds.
  std::size_t bufferBytes() const;
  const DeclaredSizes& sizes() const noexcept { return sizes_; }
  // The dialog parameters the block has: those it was made with, or the
  // last a checkParameters accepted.
  const mx::ArrayList& parameters() const noexcept;
  const std::string& path() const noexcept { return options_.path; }
  const BlockOptions& options() const noexcept { return options_; }
  const Module& module() const noexcept;
  bool started() const noexcept;  // start() succeeded and no terminate yet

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
  SimStruct* simstruct() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DeclaredSizes sizes_;
  BlockOptions options_;
};

}  // namespace sfengine
