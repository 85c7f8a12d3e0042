// Driving one block instance through the callbacks, as a checking engine.
#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <optional>

#include "buffers.hpp"
#include "declarations.hpp"
#include "engine.hpp"
#include "mex_runtime.hpp"
#include "simstruc.h"

namespace sfengine {

using detail::BufferCost;
using detail::BufferSet;
using detail::InputPort;

namespace {

// How far a block has come. The set-up callbacks advance it one step each, in the order Fresh,
// Sized, Timed, Started, and require() refuses a call made from another stage. Sized and Timed are
// entered after their callback has succeeded, but Started is entered before mdlStart runs and
// Terminated before mdlTerminate runs.
enum class Stage { Fresh, Sized, Timed, Started, Terminated };

}  // namespace

// The state behind a Block: the SimStruct handed to the module, the buffers, the parameters and
// the stage. Each Block method checks the stage, runs its callback through invoke(), passes the
// result to outcome(), and ends in fail() when that yields an error; outputs() has a shorter path
// of its own. The options and sizes are references to the Block's own members, so both must
// outlive this object.
struct Block::Impl {
  Impl(std::shared_ptr<const Module> m, BlockOptions& o, DeclaredSizes& s)
      : module(std::move(m)), options(o), sizes(s) {
    buffers.declare(sizes, S, options.firstPort);
  }

  // Shared ownership keeps the module loaded while the block lives; moduleName, outputsFn and the
  // SimStruct's methods all depend on it.
  std::shared_ptr<const Module> module;
  BlockOptions& options;
  DeclaredSizes& sizes;
  std::ostream* messages = nullptr;
  // Copies for the per-step path, which then reads nothing but these and
  // the SimStruct.
  const char* moduleName = nullptr;
  void (*outputsFn)(SimStruct*, int) = nullptr;
  bool checking = true;
  std::optional<Error> pending;  // what mdlOutputs raised, until reported
  SimStruct S;
  mx::ArrayList params;
  // Borrowed pointers into params, in the same order. S.sfcnParams points at this vector's
  // storage, so any change here must be followed by setting S.sfcnParams again.
  std::vector<const mxArray*> paramPtrs;

  Stage stage = Stage::Fresh;
  // Once set it is not cleared: later callbacks are refused, with failedIn naming the culprit in
  // the message. terminate() does not look at it, so a failed block can still be wound up.
  bool failed = false;
  std::string failedIn;
  BufferSet buffers;

  const std::string& path() const { return options.path; }

  // Takes the message as it stands, for text that comes from the block itself or already names it.
  // engineError() puts the path in front instead: path "lumprod" and message "x" give "lumprod:
  // x".
  Error error(ErrorKind kind, const std::string& message,
              const char* callback) const {
    return Error(kind, message, path(), callback);
  }
  Error engineError(ErrorKind kind, const std::string& message,
                    const char* callback) const {
    return error(kind, path() + ": " + message, callback);
  }

  // Called inside a catch block: the Error to report for what the callback
  // raised. Out of line, so that the path without an error stays short.
  [[gnu::noinline]] Error translateRaised(const char* callback) const {
    try {
      // Rethrows the exception being handled so that the clauses below can sort it by type. With
      // no exception active this would end the program, hence the rule that it is called from a
      // catch block.
      throw;
    } catch (const mexrt::MexError& e) {
      // A MEX error is the block's own way of reporting, so it keeps its text and the kind
      // BlockStatus, which checkParameters() treats as recoverable. Other exceptions become
      // Protocol faults.
      return error(ErrorKind::BlockStatus, e.what(), callback);
    } catch (const std::exception& e) {
      return engineError(
          ErrorKind::Protocol,
          std::string(callback) + " threw an exception: " + e.what(), callback);
    } catch (...) {
      return engineError(ErrorKind::Protocol,
                         std::string(callback) + " threw an unknown exception",
                         callback);
    }
  }

  // Runs one callback inside the module's call context; whatever it raises
  // is turned into the Error to report once the checks have run.
  template <class F>
  std::optional<Error> invoke(const char* callback, F&& f) {
    // Both are cleared first, so that a status left by an earlier callback is not blamed on this
    // one.
    S.errorStatus = nullptr;
    S.protocolFault = nullptr;
    std::optional<Error> raised;
    mexrt::CallScope scope(moduleName, messages);
    try {
      f();
    } catch (...) {
      // The exception is stored, not thrown on, because the caller must still look for buffer
      // damage, which takes precedence over it.
      raised.emplace(translateRaised(callback));
    }
    return raised;
  }

  // What a callback left behind, most serious first: damage to the engine's
  // memory, misuse of an ss operation, an error it raised, its error
  // status.
  std::optional<Error> outcome(const char* callback,
                               std::optional<Error> raised) {
    // Without checking, damage is not looked for at all. With it, the report is composed before
    // repair(), since it describes the state that repair() changes.
    if (checking)
      if (const detail::Damage damage = buffers.damage()) {
        const std::string report = buffers.describe(damage);
        buffers.repair();
        return engineError(damage.errorKind(), std::string(callback) + " " + report,
                           callback);
      }
    if (S.protocolFault != nullptr)
      return engineError(ErrorKind::Protocol,
                         std::string(callback) + ": " + S.protocolFault,
                         callback);
    // An exception outranks the error status: a callback that sets a status and then throws is
    // reported by its exception.
    if (raised) return raised;
    if (S.errorStatus != nullptr)
      return error(ErrorKind::BlockStatus, S.errorStatus, callback);
    return std::nullopt;
  }

  // Every error that ends the block's useful life goes through here. Errors of kind Usage from
  // require() do not, so a call made out of order leaves the block as it was.
  [[noreturn]] void fail(const char* callback, Error e) {
    failed = true;
    failedIn = callback;
    throw e;
  }

  // The tests run from the most final state to the least, so the message names the real obstacle.
  // Calling start() on a Fresh block, or a second time, says that mdlStart "must follow
  // mdlInitializeSampleTimes, once".
  void require(const char* callback, Stage needed, const char* previous) {
    if (stage == Stage::Terminated)
      throw engineError(
          ErrorKind::Usage,
          std::string(callback) + " cannot run after mdlTerminate", callback);
    if (failed)
      throw engineError(ErrorKind::Usage,
                        std::string(callback) + " cannot run: " + failedIn +
                            " reported an error",
                        callback);
    if (stage != needed)
      throw engineError(
          ErrorKind::Usage,
          std::string(callback) + " must follow " + previous + ", once",
          callback);
  }

  // ---- buffers --------------------------------------------------------------

  void readDeclaredSizes() {
    // Copies what the module declared into the Block's sizes, then lets the buffers take their
    // layout from them. It has to run after mdlInitializeSizes and before any cost or allocation
    // is worked out.
    detail::readDeclaredSizes(S, sizes);
    buffers.declare(sizes, S, options.firstPort);
  }

  std::vector<BufferCost> bufferCosts() const {
    return buffers.costs(options.guardElements, options.scatterInputs);
  }

  static std::size_t totalBytes(const std::vector<BufferCost>& costs) {
    std::size_t total = 0;
    // The sum saturates instead of wrapping: two buffers of 2^63 bytes each would wrap to 0 and
    // slip under the limit, but give SIZE_MAX here. engineErrorOverLimit() reads that value as an
    // overflow.
    for (const BufferCost& c : costs)
      if (__builtin_add_overflow(total, c.bytes, &total)) return SIZE_MAX;
    return total;
  }

  void allocate() {
    // Guards also without checking: a small overrun then lands in memory
    // of the block's own rather than in the engine's.
    const std::vector<BufferCost> costs = bufferCosts();
    // The limit is inclusive: a block that needs exactly maxBufferBytes is accepted.
    if (totalBytes(costs) > options.maxBufferBytes)
      throw engineErrorOverLimit(costs);
    if (auto shortfall = buffers.allocate(options.guardElements, options.scatterInputs,
                                          options.scatterSeed))
      throw error(ErrorKind::Allocation,
                  "cannot allocate " + std::to_string(shortfall->elements) + " " +
                      shortfall->unit + " for " + shortfall->what + " of " + path(),
                  "mdlStart");
  }

  // Refused before any allocation: the buffers would pass the engine's
  // allowance for one block. The message counts what the engine really
  // allocates, buffer by buffer.
  Error engineErrorOverLimit(const std::vector<BufferCost>& costs) const {
    const std::size_t total = totalBytes(costs);
    std::string parts;
    bool anyInput = false;
    for (const BufferCost& c : costs) {
      // Empty buffers are left out of the list. One with 3 elements of 8 bytes appears as its name
      // followed by ": 3 elements at 8 bytes".
      if (c.elements == 0) continue;
      // rfind with position 0 is a prefix test. One input buffer is enough to add the explanation
      // of why an input element costs more than a plain double.
      anyInput = anyInput || c.what.rfind("input", 0) == 0;
      parts += (parts.empty() ? "" : ", ") + c.what + ": " +
               std::to_string(c.elements) +
               (c.elements == 1 ? " element at " : " elements at ") +
               std::to_string(c.perElement) + " bytes";
    }
    if (anyInput)
      parts += options.scatterInputs
                   ? "; an input element holds its value and a gap slot, its "
                     "pointer, the copy it is checked against and its slot "
                     "index"
                   : "; an input element holds its value, its pointer, the "
                     "copy it is checked against and its slot index";
    return error(ErrorKind::Allocation,
                 "cannot allocate the buffers of " + path() +
                     ": they would take " +
                     (total == SIZE_MAX ? std::string("more than 2^64")
                                        : std::to_string(total)) +
                     " bytes, over the engine's limit of " +
                     std::to_string(options.maxBufferBytes) +
                     " bytes per block (" + parts + ")",
                 "mdlStart");
  }

  // ---- ports ----------------------------------------------------------------

  void requireBuffers(const char* what) const {
    // The buffers come into being in start(), so port access before it is a usage error and not an
    // empty result.
    if (!buffers.allocated)
      throw engineError(ErrorKind::Usage,
                        std::string(what) +
                            " needs the port buffers, which exist from start()",
                        "");
  }
  // Ports are counted from 0 here whatever the options say; firstPort shifts the number in
  // messages only. With firstPort 1 and two inputs, port 2 is refused as "there is no input port 3
  // (the block has 2)".
  const InputPort& inputPort(int port) const {
    requireBuffers("an input port");
    const auto& inputs = buffers.inputs;
    if (port < 0 || static_cast<std::size_t>(port) >= inputs.size())
      throw engineError(ErrorKind::Usage,
                        "there is no input port " + std::to_string(port + options.firstPort) +
                            " (the block has " + std::to_string(inputs.size()) +
                            ")",
                        "");
    return inputs[static_cast<std::size_t>(port)];
  }
  std::size_t outputIndex(int port) const {
    requireBuffers("an output port");
    const auto& outputs = buffers.outputs;
    if (port < 0 || static_cast<std::size_t>(port) >= outputs.size())
      throw engineError(ErrorKind::Usage,
                        "there is no output port " + std::to_string(port + options.firstPort) +
                            " (the block has " +
                            std::to_string(outputs.size()) + ")",
                        "");
    return static_cast<std::size_t>(port);
  }
};

// ---- Block ------------------------------------------------------------------

Block::Block(std::shared_ptr<const Module> module, mx::ArrayList params,
             BlockOptions options)
    : options_(std::move(options)) {
  // Tested before anything else because the next line takes the module's name as the default path.
  if (module == nullptr)
    throw Error(ErrorKind::Usage, "a block needs a loaded module");
  if (options_.path.empty()) options_.path = module->name();
  // The count is later narrowed to int_T for the SimStruct, so a larger one could not be
  // represented.
  if (params.size() > static_cast<std::size_t>(INT_MAX))
    throw Error(ErrorKind::Usage,
                options_.path + ": too many dialog parameters");
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i] == nullptr)
      throw Error(ErrorKind::Usage, options_.path + ": dialog parameter " +
                                        std::to_string(i + 1) + " is null");

  // The path must be final by now: S.path below keeps a pointer into options_.path, which a later
  // change to that string would leave dangling.
  impl_ = std::make_unique<Impl>(std::move(module), options_, sizes_);
  Impl& b = *impl_;
  b.messages = options_.messages != nullptr ? options_.messages : &std::cerr;
  b.moduleName = b.module->name().c_str();
  b.outputsFn = b.module->methods().outputs;
  b.checking = options_.checking;
  b.params = std::move(params);
  // Collected after the move, from the list that now owns the arrays.
  for (const auto& p : b.params) b.paramPtrs.push_back(p.get());

  // Zeroing gives every field a defined start, null pointers and zero counts included; the fields
  // the engine sets are then filled in on top. It must come before those assignments.
  std::memset(&b.S, 0, sizeof b.S);
  b.S.layoutVersion = SS_LAYOUT_VERSION;
  b.S.layoutSize = sizeof b.S;
  b.S.path = options_.path.c_str();
  b.S.sfcnParamsCount = static_cast<int_T>(b.paramPtrs.size());
  b.S.sfcnParams = b.paramPtrs.data();
  b.S.sfunctionName = b.module->name().c_str();
  b.S.sfunctionLevel = 2;
  b.S.methods = b.module->methods();
}

Block::~Block() {
  // Only a Started block owes the module an mdlTerminate, and that includes one whose mdlStart or
  // mdlOutputs failed. An exception leaving a destructor would end the program, so it is
  // swallowed.
  if (impl_ != nullptr && impl_->stage == Stage::Started) {
    try {
      terminate();
    } catch (...) {
      // A destructor reports nothing; a caller who cares calls terminate().
    }
  }
}

const Module& Block::module() const noexcept { return *impl_->module; }
const mx::ArrayList& Block::parameters() const noexcept { return impl_->params; }
// Stays true after a failure in mdlStart or mdlOutputs, until terminate() runs; it does not say
// that the block can still be stepped.
bool Block::started() const noexcept { return impl_->stage == Stage::Started; }
SimStruct* Block::simstruct() noexcept { return &impl_->S; }

void Block::initializeSizes() {
  Impl& b = *impl_;
  const char* cb = "mdlInitializeSizes";
  b.require(cb, Stage::Fresh, "the block's creation");
  auto raised =
      b.invoke(cb, [&] { b.module->methods().initializeSizes(&b.S); });
  // Read before any error is raised, so the declared sizes are recorded even when the callback
  // failed.
  b.readDeclaredSizes();
  // No buffers exist yet: only the error status and the declarations.
  if (b.S.protocolFault != nullptr)
    b.fail(cb, b.engineError(ErrorKind::Protocol,
                             std::string(cb) + ": " + b.S.protocolFault, cb));
  if (raised) b.fail(cb, std::move(*raised));
  if (b.S.errorStatus != nullptr)
    b.fail(cb, b.error(ErrorKind::BlockStatus, b.S.errorStatus, cb));
  // Compared after the block's own errors, so a block that complains about its parameters itself
  // is heard first. Declaring 1 and being given 2 yields "expects 1 dialog parameter(s), 2 given".
  if (b.S.numSFcnParams != b.S.sfcnParamsCount)
    b.fail(cb, b.engineError(ErrorKind::ParameterCount,
                             "expects " + std::to_string(b.S.numSFcnParams) +
                                 " dialog parameter(s), " +
                                 std::to_string(b.S.sfcnParamsCount) + " given",
                             cb));
  if (auto bad = detail::badDeclaration(b.S, options_.firstPort))
    b.fail(cb, b.engineError(ErrorKind::Protocol, std::string(cb) + " " + *bad,
                             cb));
  b.stage = Stage::Sized;
}

void Block::initializeSampleTimes() {
  Impl& b = *impl_;
  const char* cb = "mdlInitializeSampleTimes";
  b.require(cb, Stage::Sized, "mdlInitializeSizes");
  auto raised =
      b.invoke(cb, [&] { b.module->methods().initializeSampleTimes(&b.S); });
  // Only the first sample time is recorded, and it is recorded whether or not the callback
  // succeeded.
  sizes_.sampleTime = b.S.sampleTimes[0];
  sizes_.offsetTime = b.S.offsetTimes[0];
  if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
  b.stage = Stage::Timed;
}

void Block::start() {
  Impl& b = *impl_;
  const char* cb = "mdlStart";
  b.require(cb, Stage::Timed, "mdlInitializeSampleTimes");
  try {
    // A failed allocation marks the block as failed but leaves it at Timed, so neither terminate()
    // nor the destructor calls mdlTerminate for a block whose mdlStart never ran.
    b.allocate();
  } catch (Error& e) {
    b.fail(cb, std::move(e));
  }
  // From here on the block counts as started, so that mdlTerminate runs
  // even when mdlStart fails.
  b.stage = Stage::Started;
  // mdlStart is optional; a module without one is ready once its buffers exist.
  if (b.module->methods().start != nullptr) {
    auto raised = b.invoke(cb, [&] { b.module->methods().start(&b.S); });
    if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
  }
}

// Computed from the declared sizes, not from live buffers, so a caller can ask after
// initializeSizes() and before start() what the block would take. SIZE_MAX means the sum
// overflowed.
std::size_t Block::bufferBytes() const {
  return Impl::totalBytes(impl_->bufferCosts());
}

// Stops at the first callback that throws; the stage then tells the destructor whether
// mdlTerminate is due.
void Block::initialize() {
  initializeSizes();
  initializeSampleTimes();
  start();
}

void Block::outputs(int tid) {
  Impl& b = *impl_;
  const char* cb = "mdlOutputs";
  // One test covers the normal step. When it holds, require() is certain to throw, since it
  // refuses both a wrong stage and a failed block; it is called for its choice of message.
  if (b.stage != Stage::Started || b.failed) [[unlikely]]
    b.require(cb, Stage::Started, "mdlStart");
  b.S.errorStatus = nullptr;
  b.S.protocolFault = nullptr;
  // A flag rather than an optional<Error> here: the per-step path then
  // neither builds nor destroys an Error.
  bool threw = false;
  {
    mexrt::CallScope scope(b.moduleName, b.messages);
    try {
      b.outputsFn(&b.S, tid);
    } catch (...) {
      threw = true;
      // Translated inside the handler, because translateRaised() rethrows the active exception,
      // and parked in pending for the slow path below.
      b.pending.emplace(b.translateRaised(cb));
    }
  }
  const bool clean =
      !threw && b.S.errorStatus == nullptr && b.S.protocolFault == nullptr;
  // The damage scan comes last and only when checking is on, so an unchecked step costs just two
  // pointer tests and a flag after the callback.
  if (clean && (!b.checking || !b.buffers.damage())) [[likely]]
    return;
  {
    std::optional<Error> raised = std::move(b.pending);
    // Moving from an optional leaves it engaged, so it has to be emptied explicitly. outcome()
    // then looks for damage again and picks the most serious cause.
    b.pending.reset();
    if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
  }
}

// A second call is an error, but a block that never started is closed quietly without running the
// callback. Earlier failures do not prevent the call.
void Block::terminate() {
  Impl& b = *impl_;
  const char* cb = "mdlTerminate";
  if (b.stage == Stage::Terminated)
    throw b.engineError(ErrorKind::Usage, "mdlTerminate already ran", cb);
  if (b.stage != Stage::Started) {
    b.stage = Stage::Terminated;
    return;
  }
  // Set before the callback runs, so that if it fails the destructor does not call mdlTerminate a
  // second time.
  b.stage = Stage::Terminated;
  auto raised = b.invoke(cb, [&] { b.module->methods().terminate(&b.S); });
  if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
}

// Offers new parameters to a live block, as a transaction: the callback sees them through the
// SimStruct, and they replace the current ones only if it reports nothing. Allowed from Sized on,
// before or after start().
void Block::checkParameters(mx::ArrayList params) {
  Impl& b = *impl_;
  const char* cb = "mdlCheckParameters";
  if (b.stage == Stage::Terminated)
    throw b.engineError(ErrorKind::Usage,
                        "mdlCheckParameters cannot run after mdlTerminate", cb);
  // Until mdlInitializeSizes has declared the count, the block could be
  // handed fewer parameters than it reads.
  if (b.stage == Stage::Fresh)
    throw b.engineError(ErrorKind::Usage,
                        "mdlCheckParameters must follow mdlInitializeSizes",
                        cb);
  if (b.failed)
    throw b.engineError(
        ErrorKind::Usage,
        "mdlCheckParameters cannot run: " + b.failedIn + " reported an error",
        cb);
  if (!b.module->callbacks().checkParameters)
    throw b.error(ErrorKind::MissingCallback,
                  "Unexpected call to mdlCheckParameters", cb);
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i] == nullptr)
      throw b.engineError(
          ErrorKind::Usage,
          "dialog parameter " + std::to_string(i + 1) + " is null", cb);
  // Checked here because the callback may read as many parameters as the block declared, whatever
  // it was given.
  if (params.size() != static_cast<std::size_t>(sizes_.expectedParams))
    throw b.engineError(ErrorKind::ParameterCount,
                        "expects " + std::to_string(sizes_.expectedParams) +
                            " dialog parameter(s), " +
                            std::to_string(params.size()) + " given",
                        cb);
  if (params.size() > static_cast<std::size_t>(INT_MAX))
    throw b.engineError(ErrorKind::Usage, "too many dialog parameters", cb);

  std::vector<const mxArray*> ptrs;
  ptrs.reserve(params.size());
  for (const auto& p : params) ptrs.push_back(p.get());
  // A temporary switch to the candidates. b.params still owns the current arrays, so going back
  // needs only the old pointer and count.
  b.S.sfcnParams = ptrs.data();
  b.S.sfcnParamsCount = static_cast<int_T>(ptrs.size());
  auto raised =
      b.invoke(cb, [&] { b.module->methods().checkParameters(&b.S); });
  auto e = b.outcome(cb, std::move(raised));
  if (e) {
    // The current parameters stay.
    b.S.sfcnParams = b.paramPtrs.data();
    b.S.sfcnParamsCount = static_cast<int_T>(b.paramPtrs.size());
    // A rejected parameter leaves the block running; damage does not.
    if (e->kind() != ErrorKind::BlockStatus) b.fail(cb, std::move(*e));
    // Reached for BlockStatus alone. It is thrown directly, bypassing fail(), so the block is not
    // marked as failed and can go on stepping with its old parameters.
    throw std::move(*e);
  }
  // The SimStruct already points at the new arrays when the old list is given up. It is set again
  // below because the pointer list itself changes owner.
  b.params = std::move(params);
  b.paramPtrs = std::move(ptrs);
  b.S.sfcnParams = b.paramPtrs.data();
  b.S.sfcnParamsCount = static_cast<int_T>(b.paramPtrs.size());
}

void Block::setInput(int port, std::span<const double> values) {
  Impl& b = *impl_;
  // The const view does the stage and range checks; only after it succeeds is the same port taken
  // again for writing.
  const InputPort& cin = b.inputPort(port);
  InputPort& in = b.buffers.inputs[static_cast<std::size_t>(port)];
  if (values.size() != cin.width)
    throw b.engineError(ErrorKind::Usage,
                        "input port " + std::to_string(port + b.options.firstPort) + " takes " +
                            std::to_string(in.width) + " value(s), " +
                            std::to_string(values.size()) + " given",
                        "");
  double* body = in.store.body();
  if (!in.scattered) {
    // Contiguous (loc[i] == i): a plain copy. What the engine wrote is
    // kept only for the checks after each callback.
    std::copy(values.begin(), values.end(), body);
    if (b.checking) std::copy(values.begin(), values.end(), in.written.begin());
    return;
  }
  // Each value goes to the slot that loc gives it: with loc {3, 1}, the values {a, b} land in
  // body[3] and body[1]. written stays in port order, so it must not be indexed through loc.
  for (std::size_t i = 0; i < in.width; ++i) {
    body[in.loc[i]] = values[i];
    in.written[i] = values[i];
  }
}

// Returns a copy in port order, with each element fetched through its own pointer, so scattered
// and contiguous ports read alike.
std::vector<double> Block::input(int port) const {
  const InputPort& in = impl_->inputPort(port);
  std::vector<double> v(in.width);
  for (std::size_t i = 0; i < in.width; ++i) v[i] = *in.expectedPtr(i);
  return v;
}

// A view of the block's own buffer, not a copy: the next mdlOutputs may overwrite it, and it must
// not be used after the block is gone. The guards lie outside the span.
std::span<const double> Block::output(int port) const {
  const auto& out = impl_->buffers.outputs[impl_->outputIndex(port)].buffer;
  return {out.body(), out.size()};
}

// Writes through this span go straight into the buffer the module sees as its output.
std::span<double> Block::mutableOutput(int port) {
  auto& out = impl_->buffers.outputs[impl_->outputIndex(port)].buffer;
  return {out.body(), out.size()};
}

// Unlike the ports, asking for work memory before start() is not an error and gives an empty span.
// A block that declared none gives an empty one as well.
std::span<const std::int32_t> Block::iwork() const {
  const auto& buffers = impl_->buffers;
  if (!buffers.allocated) return {};
  return {buffers.iwork.buffer.body(), buffers.iwork.buffer.size()};
}

std::span<const double> Block::rwork() const {
  const auto& buffers = impl_->buffers;
  if (!buffers.allocated) return {};
  return {buffers.rwork.buffer.body(), buffers.rwork.buffer.size()};
}

}  // namespace sfengine
