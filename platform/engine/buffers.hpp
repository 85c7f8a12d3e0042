// The buffers of one block instance: the input ports, reached through a
// pointer per element, and the output ports and work vectors, reached
// through one pointer each. Every operation of the engine on them
// (declaring, costing, allocating, pointing, checking, repairing) is one
// walk over a BufferSet; a new kind of buffer is one more member, one more
// line in declare() and one more in walk().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "guarded_buffer.hpp"
#include "simstruc.h"

namespace sfengine::detail {

// What a callback disturbed, as the one check finds it: plain data, so
// that the check allocates nothing; describe() makes the report.
struct Damage {
  enum class What {
    Recounted, // a declared port count changed: was -> now
    Resized,   // a declared width or length changed: was -> now
    Wrote,     // an input element changed: at = the element
    WroteGap,  // the slot after a scattered input element: at = the element
    Guard,     // a guard element: at = its offset from the body
    Moved,     // a pointer the SimStruct hands the block changed
  };
  What what = What::Wrote;
  const char* kind = "";   // "input port", "RWork", "input ports"
  std::ptrdiff_t port = -1;  // the port's index; -1 for a work vector or a count
  std::ptrdiff_t at = 0;
  std::size_t size = 0;      // Guard: the body's elements (slots when scattered)
  bool scattered = false;
  long was = 0, now = 0;     // Resized

  ErrorKind errorKind() const {
    return what == What::Recounted || what == What::Resized ? ErrorKind::Protocol
                                                            : ErrorKind::GuardViolation;
  }
};

// The report of a damage, after the callback's name: "wrote past the end
// of output port 0 (element 5 of width 4)".
std::string describe(const Damage& d);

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

// One input port. Its elements live in `store` at `loc[i]`; scattered,
// they take every other slot in a seeded random order, so that the slots
// between them (kept at the guard pattern) catch a block that walks from
// one element's pointer to the next.
struct InputPort {
  std::ptrdiff_t port = 0;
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

  // The first change to what the engine wrote, the slots between
  // scattered elements or the guards.
  std::optional<Damage> wrote() const {
    const double* body = store.body();
    for (std::size_t i = 0; i < width; ++i)
      if (!sameBits(*expectedPtr(i), written[i])) [[unlikely]]
        return Damage{Damage::What::Wrote, kind, port, static_cast<std::ptrdiff_t>(i)};
    if (scattered) {
      for (std::size_t j = 0; j < width; ++j)
        if (!sameBits(body[2 * j + 1], guardValue<double>())) [[unlikely]] {
          std::size_t element = 0;
          while (loc[element] != 2 * j) ++element;
          return Damage{Damage::What::WroteGap, kind, port, static_cast<std::ptrdiff_t>(element)};
        }
    }
    if (auto offset = store.damagedGuard()) [[unlikely]]
      return Damage{Damage::What::Guard, kind, port, *offset, store.size(), scattered};
    return std::nullopt;
  }
  std::optional<Damage> moved() const {
    bool moved = *pointer != ptrs.data();
    for (std::size_t i = 0; !moved && i < width; ++i) moved = ptrs[i] != expectedPtr(i);
    if (moved) [[unlikely]]
      return Damage{Damage::What::Moved, kind, port};
    return std::nullopt;
  }

};

// A buffer the block reaches through one pointer of the SimStruct: an
// output port or a work vector. It records where the SimStruct holds its
// length and its pointer.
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
    return isPort() ? std::string(kind) + " " + std::to_string(port) : std::string(kind);
  }

  BufferCost cost(std::size_t guard, bool scatter) const;
  void allocate(std::size_t guard, bool, std::uint64_t) {
    buffer = GuardedBuffer<T>(static_cast<std::size_t>(declared), guard, fill);
  }
  void release() { buffer = {}; }
  void point() { *pointer = buffer.body(); }
  void repair() { buffer.restoreGuards(); }

  std::optional<Damage> wrote() const {
    if (auto offset = buffer.damagedGuard()) [[unlikely]]
      return Damage{Damage::What::Guard, kind, port, *offset, buffer.size()};
    return std::nullopt;
  }
  std::optional<Damage> moved() const {
    if (*pointer != buffer.body()) [[unlikely]]
      return Damage{Damage::What::Moved, kind, port};
    return std::nullopt;
  }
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
  void declare(const DeclaredSizes& sizes, SimStruct& S);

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
  // The first result f gives, in the order of the reports. (Assigning
  // each empty result to `found` would copy a whole record per buffer on
  // the per-step path.)
  template <class R, class F>
  std::optional<R> first(F&& f) const {
    std::optional<R> found;
    walk(*this, [&](const auto& b) {
      if (auto r = f(b)) [[unlikely]] {
        found = std::move(r);
        return true;
      }
      return false;
    });
    return found;
  }

  // The one check after a callback: the first damage in the order of the
  // reports (declared sizes, then writes, then pointers), or nothing.
  std::optional<Damage> damage() const {
    const auto in = static_cast<long>(inputs.size()), out = static_cast<long>(outputs.size());
    if (*numInputs != in) [[unlikely]]
      return Damage{Damage::What::Recounted, "input ports", -1, 0, 0, false, in, *numInputs};
    if (*numOutputs != out) [[unlikely]]
      return Damage{Damage::What::Recounted, "output ports", -1, 0, 0, false, out, *numOutputs};
    if (auto d = first<Damage>([](const auto& b) -> std::optional<Damage> {
          if (*b.length == b.declared) [[likely]]
            return std::nullopt;
          return Damage{Damage::What::Resized, b.kind, b.port, 0, 0, false, b.declared, *b.length};
        }))
      return d;
    if (!allocated) return std::nullopt;
    if (auto d = first<Damage>([](const auto& b) { return b.wrote(); })) return d;
    return first<Damage>([](const auto& b) { return b.moved(); });
  }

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
