// Driving one block instance through the callbacks, as a checking host.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

#include "engine.hpp"
#include "guarded_buffer.hpp"
#include "mex_runtime.hpp"
#include "simstruc.h"

namespace sfengine {

using detail::GuardedBuffer;
using detail::guardValue;
using detail::sameBits;

namespace {

enum class Stage { Fresh, Sized, Timed, Started, Terminated };

// splitmix64: a small seeded generator whose sequence is the same on every
// platform, so a scattered layout can be reproduced from its seed.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// One input port. Its elements live in `store` at `loc[i]`; scattered,
// they take every other slot in a seeded random order, so that the slots
// between them (kept at the guard pattern) catch a block that walks from
// one element's pointer to the next.
struct InputPort {
  std::size_t width = 0;
  GuardedBuffer<double> store;
  std::vector<std::size_t> loc;
  std::vector<const double*> ptrs;  // what the block is handed
  std::vector<double> written;      // what the engine last wrote
  bool scattered = false;

  const double* expectedPtr(std::size_t i) const {
    return store.body() + loc[i];
  }
};

std::string widthPhrase(std::ptrdiff_t offset, std::size_t n, bool isPort) {
  return "(element " + std::to_string(offset) + " of " +
         (isPort ? "width " : "length ") + std::to_string(n) + ")";
}

// A buffer the block reaches through one pointer of the SimStruct: an
// output port or a work vector. It records where the SimStruct holds its
// length and its pointer, so that every operation on the buffers is one
// walk over them.
template <class T>
struct HandedBuffer {
  const char* kind = "";       // "output port", "RWork": the name in reports
  std::ptrdiff_t port = -1;    // the port's index; -1 for a work vector
  const char* unit = "";       // what an element is called in reports
  T fill{};                    // every element before mdlStart
  int declared = 0;            // the length mdlInitializeSizes declared
  int_T* length = nullptr;     // where the SimStruct holds the length
  T** pointer = nullptr;       // where the SimStruct holds the pointer
  GuardedBuffer<T> buffer;

  bool isPort() const { return port >= 0; }
  std::string name() const {
    return isPort() ? std::string(kind) + " " + std::to_string(port)
                    : std::string(kind);
  }
};

// Every buffer of a block instance: the input ports, which the block
// reaches through a pointer per element, and the buffers handed through one
// pointer each. A new kind of buffer is one more member, one more line in
// declare() and one more in walk(); each operation of the engine on the
// buffers (allocation, release, pointing, repair and the checks) goes
// through walk().
struct BufferSet {
  std::vector<InputPort> inputs;
  std::vector<HandedBuffer<double>> outputs;
  HandedBuffer<double> rwork;
  HandedBuffer<std::int32_t> iwork;
  HandedBuffer<void*> pwork;
  bool allocated = false;

  // Binds each buffer to its declared length and its SimStruct fields: at
  // the block's creation, and again once mdlInitializeSizes has declared
  // the sizes. Allocates nothing.
  void declare(const DeclaredSizes& sizes, SimStruct& S) {
    outputs.assign(sizes.outputs.size(), {});
    for (std::size_t p = 0; p < outputs.size(); ++p)
      outputs[p] = {"output port", static_cast<std::ptrdiff_t>(p), "doubles",
                    +0.0, sizes.outputs[p].width, &S.outputPorts[p].width,
                    &S.outputPorts[p].signal, {}};
    rwork = {"RWork", -1, "doubles", std::numeric_limits<double>::quiet_NaN(),
             sizes.numRWork, &S.numRWork, &S.rwork, {}};
    iwork = {"IWork", -1, "integers", kIWorkFill, sizes.numIWork,
             &S.numIWork, &S.iwork, {}};
    pwork = {"PWork", -1, "pointers", nullptr, sizes.numPWork, &S.numPWork,
             &S.pwork, {}};
  }

  // Calls f on each handed buffer in the order of the reports, until f
  // returns true; returns whether it did.
  template <class Self, class F>
  static bool walk(Self& self, F&& f) {
    for (auto& out : self.outputs)
      if (f(out)) return true;
    return f(self.rwork) || f(self.iwork) || f(self.pwork);
  }
  template <class F>
  void forEachHanded(F&& f) {
    walk(*this, [&](auto& b) { f(b); return false; });
  }
  template <class F>
  void forEachHanded(F&& f) const {
    walk(*this, [&](const auto& b) { f(b); return false; });
  }
  // The first result f gives, in the order of the reports.
  template <class R, class F>
  std::optional<R> firstHanded(F&& f) const {
    std::optional<R> found;
    walk(*this, [&](const auto& b) {
      found = f(b);
      return found.has_value();
    });
    return found;
  }
};

}  // namespace

struct Block::Impl {
  Impl(std::shared_ptr<const Module> m, BlockOptions& o, DeclaredSizes& s)
      : module(std::move(m)), options(o), sizes(s) {
    buffers.declare(sizes, S);
  }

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
  std::vector<const mxArray*> paramPtrs;

  Stage stage = Stage::Fresh;
  bool failed = false;
  std::string failedIn;
  std::size_t guard = 0;
  BufferSet buffers;

  const std::string& path() const { return options.path; }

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
      throw;
    } catch (const mexrt::MexError& e) {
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
    S.errorStatus = nullptr;
    S.protocolFault = nullptr;
    std::optional<Error> raised;
    mexrt::CallScope scope(moduleName, messages);
    try {
      f();
    } catch (...) {
      raised.emplace(translateRaised(callback));
    }
    return raised;
  }

  // What a callback left behind, most serious first: damage to the host's
  // memory, misuse of an ss operation, an error it raised, its error
  // status.
  std::optional<Error> outcome(const char* callback,
                               std::optional<Error> raised) {
    if (checking && !undisturbed()) {
      if (auto damage = findDamage(callback)) {
        repair();
        return damage;
      }
    }
    if (S.protocolFault != nullptr)
      return engineError(ErrorKind::Protocol,
                         std::string(callback) + ": " + S.protocolFault,
                         callback);
    if (raised) return raised;
    if (S.errorStatus != nullptr)
      return error(ErrorKind::BlockStatus, S.errorStatus, callback);
    return std::nullopt;
  }

  [[noreturn]] void fail(const char* callback, Error e) {
    failed = true;
    failedIn = callback;
    throw e;
  }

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

  // ---- sizes ----------------------------------------------------------------

  void readDeclaredSizes() {
    sizes.expectedParams = S.numSFcnParams;
    sizes.givenParams = S.sfcnParamsCount;
    sizes.numContStates = S.numContStates;
    sizes.numDiscStates = S.numDiscStates;
    auto clampPorts = [](int n) {
      return n < 0 ? 0 : (n > SS_MAX_PORTS ? SS_MAX_PORTS : n);
    };
    sizes.inputs.assign(static_cast<std::size_t>(clampPorts(S.numInputPorts)),
                        {});
    for (std::size_t i = 0; i < sizes.inputs.size(); ++i) {
      sizes.inputs[i].width = S.inputPorts[i].width;
      sizes.inputs[i].directFeedThrough =
          S.inputPorts[i].directFeedThrough != 0;
    }
    sizes.outputs.assign(static_cast<std::size_t>(clampPorts(S.numOutputPorts)),
                         {});
    for (std::size_t i = 0; i < sizes.outputs.size(); ++i)
      sizes.outputs[i].width = S.outputPorts[i].width;
    sizes.numSampleTimes = S.numSampleTimes;
    sizes.numRWork = S.numRWork;
    sizes.numIWork = S.numIWork;
    sizes.numPWork = S.numPWork;
    sizes.numModes = S.numModes;
    sizes.numNonsampledZCs = S.numNonsampledZCs;
    buffers.declare(sizes, S);
  }

  // Declarations the engine cannot serve, even when the block wrote the
  // SimStruct directly instead of through the ss operations.
  std::optional<std::string> badDeclaration() const {
    auto count = [](const char* what, int n,
                    int max) -> std::optional<std::string> {
      if (n < 0 || n > max)
        return std::string("declared ") + std::to_string(n) + " " + what +
               " (0 to " + std::to_string(max) + " can be served)";
      return std::nullopt;
    };
    if (auto m = count("input ports", S.numInputPorts, SS_MAX_PORTS)) return m;
    if (auto m = count("output ports", S.numOutputPorts, SS_MAX_PORTS))
      return m;
    if (auto m = count("sample times", S.numSampleTimes, SS_MAX_SAMPLE_TIMES))
      return m;
    for (int i = 0; i < S.numInputPorts; ++i)
      if (S.inputPorts[i].width < 0)
        return "declared a negative width (" +
               std::to_string(S.inputPorts[i].width) + ") for input port " +
               std::to_string(i);
    for (int i = 0; i < S.numOutputPorts; ++i)
      if (S.outputPorts[i].width < 0)
        return "declared a negative width (" +
               std::to_string(S.outputPorts[i].width) + ") for output port " +
               std::to_string(i);
    const std::pair<const char*, int> counts[] = {
        {"continuous states", S.numContStates},
        {"discrete states", S.numDiscStates},
        {"RWork length", S.numRWork},
        {"IWork length", S.numIWork},
        {"PWork length", S.numPWork},
        {"modes", S.numModes},
        {"nonsampled zero crossings", S.numNonsampledZCs}};
    for (const auto& [what, n] : counts)
      if (n < 0)
        return std::string("declared a negative ") + what + " (" +
               std::to_string(n) + ")";
    return std::nullopt;
  }

  // After mdlInitializeSizes the declared sizes are fixed for the run.
  std::optional<std::string> changedDeclaration() const {
    auto differs = [](const char* what, long was, long now) {
      return std::string(what) + " " + std::to_string(was) + " -> " +
             std::to_string(now);
    };
    if (S.numInputPorts != static_cast<int>(sizes.inputs.size()))
      return differs("input ports", static_cast<long>(sizes.inputs.size()),
                     S.numInputPorts);
    if (S.numOutputPorts != static_cast<int>(sizes.outputs.size()))
      return differs("output ports", static_cast<long>(sizes.outputs.size()),
                     S.numOutputPorts);
    for (std::size_t i = 0; i < sizes.inputs.size(); ++i)
      if (S.inputPorts[i].width != sizes.inputs[i].width)
        return differs(("input port " + std::to_string(i) + " width").c_str(),
                       sizes.inputs[i].width, S.inputPorts[i].width);
    return buffers.firstHanded<std::string>(
        [&](const auto& b) -> std::optional<std::string> {
          if (*b.length == b.declared) return std::nullopt;
          return differs((b.name() + (b.isPort() ? " width" : " length")).c_str(),
                         b.declared, *b.length);
        });
  }

  // ---- buffers --------------------------------------------------------------

  // What each buffer takes, as allocate() allocates it, guards included.
  // An input element costs its value (twice over when scattered, for the
  // gap slot after it), its pointer, the copy it is checked against and
  // the index of its slot; an element of any other buffer just its value.
  struct BufferCost {
    std::string what;
    std::size_t elements = 0, perElement = 0, bytes = 0;
  };

  std::vector<BufferCost> bufferCosts() const {
    auto add = [](std::size_t a, std::size_t b) {
      std::size_t r = 0;
      return __builtin_add_overflow(a, b, &r) ? SIZE_MAX : r;
    };
    auto mul = [](std::size_t a, std::size_t b) {
      std::size_t r = 0;
      return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
    };
    const std::size_t g = options.guardElements;
    std::vector<BufferCost> costs;
    auto buffer = [&](std::string what, std::size_t n, std::size_t slots,
                      std::size_t valueSize, std::size_t extra) {
      const auto store = GuardedBuffer<double>::storeElements(slots, g);
      const std::size_t bytes =
          store ? add(mul(*store, valueSize), mul(n, extra)) : SIZE_MAX;
      costs.push_back({std::move(what), n,
                       (slots > n ? 2 : 1) * valueSize + extra, bytes});
    };
    constexpr std::size_t kInputExtra =
        sizeof(double*) + sizeof(double) + sizeof(std::size_t);
    for (std::size_t p = 0; p < sizes.inputs.size(); ++p) {
      const auto w = static_cast<std::size_t>(sizes.inputs[p].width);
      buffer("input port " + std::to_string(p), w,
             options.scatterInputs ? mul(w, 2) : w, sizeof(double),
             kInputExtra);
    }
    buffers.forEachHanded([&](const auto& b) {
      const auto n = static_cast<std::size_t>(b.declared);
      buffer(b.name(), n, n, sizeof(b.fill), 0);
    });
    return costs;
  }

  static std::size_t totalBytes(const std::vector<BufferCost>& costs) {
    std::size_t total = 0;
    for (const BufferCost& c : costs)
      if (__builtin_add_overflow(total, c.bytes, &total)) return SIZE_MAX;
    return total;
  }

  void allocate() {
    // Guards also without checking: a small overrun then lands in memory
    // of the block's own rather than in the engine's.
    guard = options.guardElements;
    const std::vector<BufferCost> costs = bufferCosts();
    if (totalBytes(costs) > options.maxBufferBytes)
      throw engineErrorOverLimit(costs);

    const std::size_t nIn = sizes.inputs.size();
    const bool scatter = options.scatterInputs;

    std::string current;
    std::size_t currentN = 0;
    const char* unit = "doubles";
    try {
      auto& inputs = buffers.inputs;
      inputs.assign(nIn, {});
      for (std::size_t p = 0; p < nIn; ++p) {
        InputPort& in = inputs[p];
        in.width = static_cast<std::size_t>(sizes.inputs[p].width);
        current = "input port " + std::to_string(p);
        currentN = in.width;
        in.scattered = scatter;
        const std::size_t slots = scatter ? 2 * in.width : in.width;
        in.store = GuardedBuffer<double>(slots, guard, guardValue<double>());
        in.loc.resize(in.width);
        for (std::size_t i = 0; i < in.width; ++i) in.loc[i] = i;
        if (scatter) {
          std::uint64_t state = options.scatterSeed ^ (0xA5A5A5A5ull * (p + 1));
          for (std::size_t i = in.width; i > 1; --i) {
            std::size_t j = static_cast<std::size_t>(nextRandom(state) % i);
            std::swap(in.loc[i - 1], in.loc[j]);
          }
          for (auto& l : in.loc) l *= 2;
        }
        in.ptrs.assign(in.width > 0 ? in.width : 1, nullptr);
        in.written.assign(in.width, 0.0);
        for (std::size_t i = 0; i < in.width; ++i) {
          in.store.body()[in.loc[i]] = 0.0;
          in.ptrs[i] = in.expectedPtr(i);
        }
      }
      buffers.forEachHanded([&](auto& b) {
        using T = decltype(b.fill);
        current = b.name();
        currentN = static_cast<std::size_t>(b.declared);
        unit = b.unit;
        b.buffer = GuardedBuffer<T>(currentN, guard, b.fill);
      });
    } catch (const std::bad_alloc&) {
      release();
      throw engineErrorAlloc(currentN, current, unit);
    }
    buffers.allocated = true;
    pointBuffers();
  }

  Error engineErrorAlloc(std::size_t n, const std::string& what,
                         const char* unit) const {
    return error(ErrorKind::Allocation,
                 "cannot allocate " + std::to_string(n) + " " + unit + " for " +
                     what + " of " + path(),
                 "mdlStart");
  }

  // Refused before any allocation: the buffers would pass the host's
  // allowance for one block. The message counts what the engine really
  // allocates, buffer by buffer.
  Error engineErrorOverLimit(const std::vector<BufferCost>& costs) const {
    const std::size_t total = totalBytes(costs);
    std::string parts;
    bool anyInput = false;
    for (const BufferCost& c : costs) {
      if (c.elements == 0) continue;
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
                     " bytes, over the host's limit of " +
                     std::to_string(options.maxBufferBytes) +
                     " bytes per block (" + parts + ")",
                 "mdlStart");
  }

  void release() {
    buffers.inputs.clear();
    buffers.forEachHanded([](auto& b) { b.buffer = {}; });
    buffers.allocated = false;
  }

  void pointBuffers() {
    for (std::size_t p = 0; p < buffers.inputs.size(); ++p) {
      InputPort& in = buffers.inputs[p];
      for (std::size_t i = 0; i < in.width; ++i) in.ptrs[i] = in.expectedPtr(i);
      S.inputPorts[p].signalPtrs = in.ptrs.data();
    }
    buffers.forEachHanded([](auto& b) { *b.pointer = b.buffer.body(); });
  }

  // Puts back everything a faulty callback disturbed, so that the engine's
  // own state is sound again once the fault has been reported.
  void repair() {
    S.numInputPorts = static_cast<int>(sizes.inputs.size());
    S.numOutputPorts = static_cast<int>(sizes.outputs.size());
    for (std::size_t p = 0; p < sizes.inputs.size(); ++p)
      S.inputPorts[p].width = sizes.inputs[p].width;
    buffers.forEachHanded([](auto& b) { *b.length = b.declared; });
    if (!buffers.allocated) return;
    for (InputPort& in : buffers.inputs) {
      double* body = in.store.body();
      if (in.scattered)
        for (std::size_t j = 0; j < in.width; ++j)
          body[2 * j + 1] = guardValue<double>();
      for (std::size_t i = 0; i < in.width; ++i)
        body[in.loc[i]] = in.written[i];
      in.store.restoreGuards();
    }
    buffers.forEachHanded([](auto& b) { b.buffer.restoreGuards(); });
    pointBuffers();
  }

  // The quick pass of the checks, with no report: true when findDamage
  // would find nothing.
  bool undisturbed() const {
    bool ok = true;
    if (stage != Stage::Fresh) {
      ok = S.numInputPorts == static_cast<int>(sizes.inputs.size()) &&
           S.numOutputPorts == static_cast<int>(sizes.outputs.size());
      for (std::size_t p = 0; p < sizes.inputs.size(); ++p)
        ok = ok && S.inputPorts[p].width == sizes.inputs[p].width;
      buffers.forEachHanded(
          [&](const auto& b) { ok = ok && *b.length == b.declared; });
      if (!ok) return false;
    }
    if (!buffers.allocated) return true;
    for (std::size_t p = 0; p < buffers.inputs.size(); ++p) {
      const InputPort& in = buffers.inputs[p];
      ok = ok && S.inputPorts[p].signalPtrs == in.ptrs.data() &&
           !in.store.damagedGuard();
      for (std::size_t i = 0; i < in.width; ++i)
        ok = ok && sameBits(*in.expectedPtr(i), in.written[i]) &&
             in.ptrs[i] == in.expectedPtr(i);
      if (in.scattered)
        for (std::size_t j = 0; j < in.width; ++j)
          ok = ok && sameBits(in.store.body()[2 * j + 1], guardValue<double>());
    }
    buffers.forEachHanded([&](const auto& b) {
      ok = ok && *b.pointer == b.buffer.body() && !b.buffer.damagedGuard();
    });
    return ok;
  }

  // Buffer names are built only for a report: the check itself allocates
  // nothing.
  static std::string bufferName(const char* kind, std::ptrdiff_t port) {
    return port < 0 ? std::string(kind)
                    : std::string(kind) + " " + std::to_string(port);
  }

  template <class T>
  std::optional<Error> guardDamage(const char* callback,
                                   const GuardedBuffer<T>& buf,
                                   const char* kind,
                                   std::ptrdiff_t port) const {
    if (auto offset = buf.damagedGuard()) [[unlikely]] {
      const bool before = *offset < 0;
      return engineError(ErrorKind::GuardViolation,
                         std::string(callback) +
                             (before ? " wrote before the start of "
                                     : " wrote past the end of ") +
                             bufferName(kind, port) + " " +
                             widthPhrase(*offset, buf.size(), port >= 0),
                         callback);
    }
    return std::nullopt;
  }

  std::optional<Error> findDamage(const char* callback) const {
    auto violation = [&](const std::string& what) {
      return engineError(ErrorKind::GuardViolation,
                         std::string(callback) + " " + what, callback);
    };
    if (stage != Stage::Fresh)
      if (auto changed = changedDeclaration())
        return engineError(ErrorKind::Protocol,
                           std::string(callback) +
                               " changed the declared sizes (" + *changed + ")",
                           callback);
    if (!buffers.allocated) return std::nullopt;
    for (std::size_t p = 0; p < buffers.inputs.size(); ++p) {
      const InputPort& in = buffers.inputs[p];
      const auto port = static_cast<std::ptrdiff_t>(p);
      for (std::size_t i = 0; i < in.width; ++i)
        if (!sameBits(*in.expectedPtr(i), in.written[i])) [[unlikely]]
          return violation("wrote to " + bufferName("input port", port) +
                           ", element " + std::to_string(i));
      if (in.scattered) {
        const double* body = in.store.body();
        for (std::size_t j = 0; j < in.width; ++j)
          if (!sameBits(body[2 * j + 1], guardValue<double>())) [[unlikely]] {
            std::size_t element = 0;
            while (in.loc[element] != 2 * j) ++element;
            return violation(
                "wrote to " + bufferName("input port", port) +
                " between its scattered elements (in the slot after element " +
                std::to_string(element) + ")");
          }
        if (auto offset = in.store.damagedGuard()) [[unlikely]]
          return violation(std::string(*offset < 0
                                           ? "wrote before the start of "
                                           : "wrote past the end of ") +
                           bufferName("input port", port) + " (slot " +
                           std::to_string(*offset) + " of its " +
                           std::to_string(2 * in.width) + " scattered slots)");
      } else if (auto e = guardDamage(callback, in.store, "input port", port)) {
        return e;
      }
    }
    if (auto e = buffers.firstHanded<Error>([&](const auto& b) {
          return guardDamage(callback, b.buffer, b.kind, b.port);
        }))
      return e;

    for (std::size_t p = 0; p < buffers.inputs.size(); ++p) {
      const InputPort& in = buffers.inputs[p];
      bool moved = S.inputPorts[p].signalPtrs != in.ptrs.data();
      for (std::size_t i = 0; !moved && i < in.width; ++i)
        moved = in.ptrs[i] != in.expectedPtr(i);
      if (moved) [[unlikely]]
        return violation("changed the signal pointers of input port " +
                         std::to_string(p));
    }
    return buffers.firstHanded<Error>(
        [&](const auto& b) -> std::optional<Error> {
          if (*b.pointer == b.buffer.body()) return std::nullopt;
          return violation(b.isPort() ? "changed the signal pointer of " + b.name()
                                      : "changed the " + b.name() + " pointer");
        });
  }

  // ---- ports ----------------------------------------------------------------

  void requireBuffers(const char* what) const {
    if (!buffers.allocated)
      throw engineError(ErrorKind::Usage,
                        std::string(what) +
                            " needs the port buffers, which exist from start()",
                        "");
  }
  const InputPort& inputPort(int port) const {
    requireBuffers("an input port");
    const auto& inputs = buffers.inputs;
    if (port < 0 || static_cast<std::size_t>(port) >= inputs.size())
      throw engineError(ErrorKind::Usage,
                        "there is no input port " + std::to_string(port) +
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
                        "there is no output port " + std::to_string(port) +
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
  if (module == nullptr)
    throw Error(ErrorKind::Usage, "a block needs a loaded module");
  if (options_.path.empty()) options_.path = module->name();
  if (params.size() > static_cast<std::size_t>(INT_MAX))
    throw Error(ErrorKind::Usage,
                options_.path + ": too many dialog parameters");
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i] == nullptr)
      throw Error(ErrorKind::Usage, options_.path + ": dialog parameter " +
                                        std::to_string(i + 1) + " is null");

  impl_ = std::make_unique<Impl>(std::move(module), options_, sizes_);
  Impl& b = *impl_;
  b.messages = options_.messages != nullptr ? options_.messages : &std::cerr;
  b.moduleName = b.module->name().c_str();
  b.outputsFn = b.module->methods().outputs;
  b.checking = options_.checking;
  b.params = std::move(params);
  for (const auto& p : b.params) b.paramPtrs.push_back(p.get());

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
  if (impl_ != nullptr && impl_->stage == Stage::Started) {
    try {
      terminate();
    } catch (...) {
      // A destructor reports nothing; a caller who cares calls terminate().
    }
  }
}

const Module& Block::module() const noexcept { return *impl_->module; }
bool Block::started() const noexcept { return impl_->stage == Stage::Started; }
SimStruct* Block::simstruct() noexcept { return &impl_->S; }

void Block::initializeSizes() {
  Impl& b = *impl_;
  const char* cb = "mdlInitializeSizes";
  b.require(cb, Stage::Fresh, "the block's creation");
  auto raised =
      b.invoke(cb, [&] { b.module->methods().initializeSizes(&b.S); });
  b.readDeclaredSizes();
  // No buffers exist yet: only the error status and the declarations.
  if (b.S.protocolFault != nullptr)
    b.fail(cb, b.engineError(ErrorKind::Protocol,
                             std::string(cb) + ": " + b.S.protocolFault, cb));
  if (raised) b.fail(cb, std::move(*raised));
  if (b.S.errorStatus != nullptr)
    b.fail(cb, b.error(ErrorKind::BlockStatus, b.S.errorStatus, cb));
  if (b.S.numSFcnParams != b.S.sfcnParamsCount)
    b.fail(cb, b.engineError(ErrorKind::ParameterCount,
                             "expects " + std::to_string(b.S.numSFcnParams) +
                                 " dialog parameter(s), " +
                                 std::to_string(b.S.sfcnParamsCount) + " given",
                             cb));
  if (auto bad = b.badDeclaration())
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
    b.allocate();
  } catch (Error& e) {
    b.fail(cb, std::move(e));
  }
  // From here on the block counts as started, so that mdlTerminate runs
  // even when mdlStart fails.
  b.stage = Stage::Started;
  if (b.module->methods().start != nullptr) {
    auto raised = b.invoke(cb, [&] { b.module->methods().start(&b.S); });
    if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
  }
}

std::size_t Block::bufferBytes() const {
  return Impl::totalBytes(impl_->bufferCosts());
}

void Block::initialize() {
  initializeSizes();
  initializeSampleTimes();
  start();
}

void Block::outputs(int tid) {
  Impl& b = *impl_;
  const char* cb = "mdlOutputs";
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
      b.pending.emplace(b.translateRaised(cb));
    }
  }
  const bool clean =
      !threw && b.S.errorStatus == nullptr && b.S.protocolFault == nullptr;
  if (clean && (!b.checking || b.undisturbed())) [[likely]]
    return;
  {
    std::optional<Error> raised = std::move(b.pending);
    b.pending.reset();
    if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
  }
}

void Block::terminate() {
  Impl& b = *impl_;
  const char* cb = "mdlTerminate";
  if (b.stage == Stage::Terminated)
    throw b.engineError(ErrorKind::Usage, "mdlTerminate already ran", cb);
  if (b.stage != Stage::Started) {
    b.stage = Stage::Terminated;
    return;
  }
  b.stage = Stage::Terminated;
  auto raised = b.invoke(cb, [&] { b.module->methods().terminate(&b.S); });
  if (auto e = b.outcome(cb, std::move(raised))) b.fail(cb, std::move(*e));
}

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
    throw std::move(*e);
  }
  b.params = std::move(params);
  b.paramPtrs = std::move(ptrs);
  b.S.sfcnParams = b.paramPtrs.data();
  b.S.sfcnParamsCount = static_cast<int_T>(b.paramPtrs.size());
}

void Block::setInput(int port, std::span<const double> values) {
  Impl& b = *impl_;
  const InputPort& cin = b.inputPort(port);
  InputPort& in = b.buffers.inputs[static_cast<std::size_t>(port)];
  if (values.size() != cin.width)
    throw b.engineError(ErrorKind::Usage,
                        "input port " + std::to_string(port) + " takes " +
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
  for (std::size_t i = 0; i < in.width; ++i) {
    body[in.loc[i]] = values[i];
    in.written[i] = values[i];
  }
}

std::vector<double> Block::input(int port) const {
  const InputPort& in = impl_->inputPort(port);
  std::vector<double> v(in.width);
  for (std::size_t i = 0; i < in.width; ++i) v[i] = *in.expectedPtr(i);
  return v;
}

std::span<const double> Block::output(int port) const {
  const auto& out = impl_->buffers.outputs[impl_->outputIndex(port)].buffer;
  return {out.body(), out.size()};
}

std::span<double> Block::mutableOutput(int port) {
  auto& out = impl_->buffers.outputs[impl_->outputIndex(port)].buffer;
  return {out.body(), out.size()};
}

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
