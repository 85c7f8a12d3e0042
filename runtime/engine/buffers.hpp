// The buffers of one block instance: the input ports, reached through a
// pointer per element, and the output ports and work vectors, reached
// through one pointer each. Every operation of the engine on them
// (declaring, costing, allocating, pointing, checking, repairing) is one
// walk over a BufferSet; a new buffer is one more member, one more line in
// declare() and one more in walk() (a new kind of buffer also brings its
// operations: cost, allocate, point, repair, the three checks, report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "guarded_buffer.hpp"
#include "simstruc.h"

namespace sfengine::detail {

// What a callback disturbed, as the one check finds it: what and where,
// in two registers, so that the per-step check stays as cheap as a yes or
// no; BufferSet::describe() reads the rest from the buffers for the report.
struct Damage {
  enum class What : std::uint8_t {
    None,
    Recounted,  // a declared port count changed (buffer 0: the inputs, 1: the outputs)
    Resized,    // a declared width or length changed
    Wrote,      // an input element changed: at = the element
    WroteGap,   // the slot after a scattered input element: at = the element
    Guard,      // a guard element: at = its offset from the body
    Moved,      // a pointer the SimStruct hands the block changed
  };
  What what = What::None;
  std::uint16_t buffer = 0;  // the buffer's place in the walk
  std::ptrdiff_t at = 0;

  explicit operator bool() const { return what != What::None; }
  ErrorKind errorKind() const {
    return what == What::Recounted || what == What::Resized ? ErrorKind::Protocol
                                                            : ErrorKind::GuardViolation;
  }
};

// What a buffer takes, as it is allocated, guards included.
struct BufferCost {
  std::string what;
  std::size_t elements = 0, perElement = 0, bytes = 0;
};

// The buffer whose allocation failed, for the report.
struct Shortfall {
  std::string what;
  std::size_t elements = 0;
  const char* unit = "";
};

// The checks every buffer shares: its declared length, and its guards.
template <class B>
Damage resizedOf(const B& b) {
  if (*b.length == b.declared) [[likely]]
    return {};
  return {Damage::What::Resized};
}
template <class T>
Damage guardOf(const GuardedBuffer<T>& buffer) {
  if (const auto offset = buffer.damagedGuard()) [[unlikely]]
    return {Damage::What::Guard, 0, *offset};
  return {};
}

// One input port. Its elements live in `store` at `loc[i]`; scattered,
// they take every other slot in a seeded random order, so that the slots
// between them (kept at the guard pattern) catch a block that walks from
// one element's pointer to the next.
struct InputPort {
  std::ptrdiff_t port = 0;                // its number in reports
  int declared = 0;                       // the width mdlInitializeSizes declared
  int_T* length = nullptr;                // where the SimStruct holds the width
  InputRealPtrsType* pointer = nullptr;   // where it holds the element pointers
  std::size_t width = 0;                  // from allocation on
  bool scattered = false;
  GuardedBuffer<double> store{};
  std::vector<std::size_t> loc{};
  std::vector<const double*> ptrs{};  // what the block is handed
  std::vector<double> written{};      // what the engine last wrote

  static constexpr const char* kind = "input port";
  static constexpr const char* unit = "doubles";
  bool isPort() const { return true; }
  std::string name() const { return std::string(kind) + " " + std::to_string(port); }
  const double* expectedPtr(std::size_t i) const { return store.body() + loc[i]; }

  BufferCost cost(std::size_t guard, bool scatter) const;
  void allocate(std::size_t guard, bool scatter, std::uint64_t seed);
  void release() { *this = {port, declared, length, pointer}; }
  void point() {
    for (std::size_t i = 0; i < width; ++i) ptrs[i] = expectedPtr(i);
    *pointer = ptrs.data();
  }
  void repair();

  // The checks, each finding nothing or the first damage of its kind.
  Damage resized() const { return resizedOf(*this); }
  // A change to what the engine wrote, to the slots between scattered
  // elements or to the guards.
  Damage wrote() const {
    const double* body = store.body();
    for (std::size_t i = 0; i < width; ++i)
      if (!sameBits(*expectedPtr(i), written[i])) [[unlikely]]
        return {Damage::What::Wrote, 0, static_cast<std::ptrdiff_t>(i)};
    if (scattered) {
      for (std::size_t j = 0; j < width; ++j)
        if (!sameBits(body[2 * j + 1], guardValue<double>())) [[unlikely]] {
          std::size_t element = 0;
          while (loc[element] != 2 * j) ++element;
          return {Damage::What::WroteGap, 0, static_cast<std::ptrdiff_t>(element)};
        }
    }
    return guardOf(store);
  }
  Damage moved() const {
    bool moved = *pointer != ptrs.data();
    for (std::size_t i = 0; !moved && i < width; ++i) moved = ptrs[i] != expectedPtr(i);
    if (moved) [[unlikely]]
      return {Damage::What::Moved};
    return {};
  }
  std::string report(const Damage& d) const;
};

// A buffer the block reaches through one pointer of the SimStruct: an
// output port or a work vector. It records where the SimStruct holds its
// length and its pointer.
template <class T>
struct HandedBuffer {
  const char* kind = "";       // "output port", "RWork": the name in reports
  std::ptrdiff_t port = -1;    // the port's number in reports; -1 for a
                               // work vector
  const char* unit = "";       // what an element is called in reports
  T fill{};                    // every element before mdlStart
  int declared = 0;            // the length mdlInitializeSizes declared
  int_T* length = nullptr;     // where the SimStruct holds the length
  T** pointer = nullptr;       // where the SimStruct holds the pointer
  GuardedBuffer<T> buffer;

  bool isPort() const { return port >= 0; }
  std::string name() const {
    return isPort() ? std::string(kind) + " " + std::to_string(port) : std::string(kind);
  }

  BufferCost cost(std::size_t guard, bool scatter) const;
  void allocate(std::size_t guard, bool, std::uint64_t) {
    buffer = GuardedBuffer<T>(static_cast<std::size_t>(declared), guard, fill);
  }
  void release() { buffer = {}; }
  void point() { *pointer = buffer.body(); }
  void repair() { buffer.restoreGuards(); }

  Damage resized() const { return resizedOf(*this); }
  Damage wrote() const { return guardOf(buffer); }
  Damage moved() const {
    if (*pointer == buffer.body()) [[likely]]
      return {};
    return {Damage::What::Moved};
  }
  std::string report(const Damage& d) const;
};

struct BufferSet {
  std::vector<InputPort> inputs;
  std::vector<HandedBuffer<double>> outputs;
  HandedBuffer<double> rwork;
  HandedBuffer<std::int32_t> iwork;
  HandedBuffer<void*> pwork;
  int_T* numInputs = nullptr;   // where the SimStruct holds the port counts
  int_T* numOutputs = nullptr;
  bool allocated = false;

  // Binds each buffer to its declared length and its SimStruct fields: at
  // the block's creation, and again once mdlInitializeSizes has declared
  // the sizes. Allocates nothing.
  // Each port's buffer carries its number in messages, counted from
  // firstPort.
  void declare(const DeclaredSizes& sizes, SimStruct& S, int firstPort);

  // Calls f on each buffer in the order of the reports, until f returns
  // true; returns whether it did.
  template <class Self, class F>
  static bool walk(Self& self, F&& f) {
    for (auto& in : self.inputs)
      if (f(in)) return true;
    for (auto& out : self.outputs)
      if (f(out)) return true;
    return f(self.rwork) || f(self.iwork) || f(self.pwork);
  }
  template <class F>
  void forEach(F&& f) {
    walk(*this, [&](auto& b) { f(b); return false; });
  }
  template <class F>
  void forEach(F&& f) const {
    walk(*this, [&](const auto& b) { f(b); return false; });
  }

  // The one check after a callback: the first damage in the order of the
  // reports (declared sizes, then writes, then pointers), or none. While
  // nothing is wrong that is one pass over the buffers; the order of the
  // reports matters only once something is.
  Damage damage() const {
    if (*numInputs != static_cast<int_T>(inputs.size())) [[unlikely]]
      return {Damage::What::Recounted, 0};
    if (*numOutputs != static_cast<int_T>(outputs.size())) [[unlikely]]
      return {Damage::What::Recounted, 1};
    const bool any =
        allocated ? walk(*this, [](const auto& b) { return b.resized() || b.wrote() || b.moved(); })
                  : walk(*this, [](const auto& b) { return static_cast<bool>(b.resized()); });
    if (!any) [[likely]]
      return {};
    if (const Damage d = first([](const auto& b) { return b.resized(); })) return d;
    if (!allocated) return {};
    if (const Damage d = first([](const auto& b) { return b.wrote(); })) return d;
    return first([](const auto& b) { return b.moved(); });
  }

  // The first damage f finds, in the order of the reports, with the
  // buffer's place.
  template <class F>
  Damage first(F&& f) const {
    Damage found;
    std::uint16_t place = 0;
    walk(*this, [&](const auto& b) {
      if (const Damage d = f(b)) {
        found = d;
        found.buffer = place;
        return true;
      }
      ++place;
      return false;
    });
    return found;
  }

  // The report of a damage, after the callback's name: "wrote past the
  // end of output port 0 (element 5 of width 4)". Before repair(), which
  // puts back what it reads.
  std::string describe(const Damage& d) const;

  std::vector<BufferCost> costs(std::size_t guard, bool scatter) const;
  // Every buffer, at its declared size; on failure none, and the one that
  // could not be had.
  std::optional<Shortfall> allocate(std::size_t guard, bool scatter, std::uint64_t seed);
  void release();
  // Hands the block the buffers' addresses.
  void point() {
    forEach([](auto& b) { b.point(); });
  }
  // Puts back everything a faulty callback disturbed, so that the engine's
  // own state is sound again once the fault has been reported.
  void repair();
};

}  // namespace sfengine::detail
