// The buffers of one block instance: declaring, costing, allocating,
// repairing them, and the reports of their damage.
#include "buffers.hpp"

#include <climits>
#include <limits>
#include <new>
#include <utility>

namespace sfengine::detail {

namespace {

// splitmix64: a small seeded generator whose sequence is the same on every
// platform, so a scattered layout can be reproduced from its seed.
std::uint64_t nextRandom(std::uint64_t& state) {
  // The state moves on by a fixed odd step and wraps modulo 2^64. The shifts and multiplications
  // scramble only the copy z, so they never feed back into the sequence.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A sum too large for size_t becomes SIZE_MAX, and adding more leaves it there, so an overflow in
// one step of a cost still shows in the total.
std::size_t addOrMax(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? SIZE_MAX : r;
}
std::size_t mulOrMax(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}

// n elements in `slots` slots of valueSize bytes each, with guards, plus
// `extra` bytes per element.
BufferCost costOf(std::string what, std::size_t n, std::size_t slots, std::size_t guard,
                  std::size_t valueSize, std::size_t extra) {
  // An empty result here means the slots and guards together cannot be counted, which makes the
  // whole cost SIZE_MAX.
  const auto store = GuardedBuffer<double>::storeElements(slots, guard);
  const std::size_t bytes =
      store ? addOrMax(mulOrMax(*store, valueSize), mulOrMax(n, extra)) : SIZE_MAX;
  // More slots than elements marks a scattered buffer, where an element pays for two slots: with
  // 8-byte values and 24 extra bytes, 2 * 8 + 24 = 40. This figure leaves the guards out, while
  // bytes counts them.
  return {std::move(what), n, (slots > n ? 2 : 1) * valueSize + extra, bytes};
}

// The parts of a report every buffer shares: a changed length, a
// damaged guard, over a body of `size` elements (slots, when scattered).
template <class B>
std::string sharedReport(const B& b, const Damage& d, std::size_t size, bool scattered) {
  const std::string name = b.name();
  // The new length is read live from the SimStruct, so the text is right only while the changed
  // value still stands there.
  if (d.what == Damage::What::Resized)
    return "changed the declared sizes (" + name + (b.isPort() ? " width " : " length ") +
           std::to_string(b.declared) + " -> " + std::to_string(*b.length) + ")";
  // The offset counts from the start of the body, so -1 is the guard element just before it. For a
  // body of 4, offset 4 is the first element past the end.
  const std::string where =
      std::string(d.at < 0 ? "wrote before the start of " : "wrote past the end of ") + name;
  if (scattered)
    return where + " (slot " + std::to_string(d.at) + " of its " + std::to_string(size) +
           " scattered slots)";
  return where + " (element " + std::to_string(d.at) + " of " +
         (b.isPort() ? "width " : "length ") + std::to_string(size) + ")";
}

}  // namespace

std::string InputPort::report(const Damage& d) const {
  switch (d.what) {
    case Damage::What::Wrote:
      return "wrote to " + name() + ", element " + std::to_string(d.at);
    case Damage::What::WroteGap:
      return "wrote to " + name() +
             " between its scattered elements (in the slot after element " +
             std::to_string(d.at) + ")";
    case Damage::What::Moved:
      return "changed the signal pointers of " + name();
    default:
      // Resized and Guard come here. For a scattered port the size counts slots, two per element,
      // to match the offset, which counts slots too.
      return sharedReport(*this, d, store.size(), scattered);
  }
}

template <class T>
std::string HandedBuffer<T>::report(const Damage& d) const {
  // Wrote and WroteGap need no case, since the checks of this type return only Resized, Guard and
  // Moved.
  if (d.what == Damage::What::Moved)
    return isPort() ? "changed the signal pointer of " + name()
                    : "changed the " + name() + " pointer";
  return sharedReport(*this, d, buffer.size(), false);
}

std::string BufferSet::describe(const Damage& d) const {
  // A changed port count belongs to no single buffer, so it is handled before the walk; here
  // d.buffer only tells inputs (0) from outputs (1).
  if (d.what == Damage::What::Recounted) {
    const bool in = d.buffer == 0;
    return std::string("changed the declared sizes (") + (in ? "input ports " : "output ports ") +
           std::to_string(in ? inputs.size() : outputs.size()) + " -> " +
           std::to_string(in ? *numInputs : *numOutputs) + ")";
  }
  std::string report;
  // The count must follow the same walk as first(), which set d.buffer. With two inputs and one
  // output, place 2 is the output and place 3 is RWork.
  std::uint16_t place = 0;
  walk(*this, [&](const auto& b) {
    if (place++ != d.buffer) return false;
    report = b.report(d);
    return true;
  });
  return report;
}

// An input element costs its value (twice over when scattered, for the
// gap slot after it), its pointer, the copy it is checked against and the
// index of its slot.
BufferCost InputPort::cost(std::size_t guard, bool scatter) const {
  // These three sizes stand for the entries of ptrs, written and loc that allocate() makes per
  // element; a further per-element vector there must be added here.
  constexpr std::size_t kExtra = sizeof(double*) + sizeof(double) + sizeof(std::size_t);
  const auto w = static_cast<std::size_t>(declared);
  return costOf(name(), w, scatter ? mulOrMax(w, 2) : w, guard, sizeof(double), kExtra);
}

template <class T>
BufferCost HandedBuffer<T>::cost(std::size_t guard, bool) const {
  // Scattering never applies to these buffers, so slots equal elements and nothing is kept beside
  // them.
  const auto n = static_cast<std::size_t>(declared);
  return costOf(name(), n, n, guard, sizeof(T), 0);
}

void InputPort::allocate(std::size_t guard, bool scatter, std::uint64_t seed) {
  width = static_cast<std::size_t>(declared);
  scattered = scatter;
  const std::size_t slots = scatter ? 2 * width : width;
  // The whole body starts as guard pattern, so the gap slots already hold what wrote() expects;
  // the element slots get their 0.0 below.
  store = GuardedBuffer<double>(slots, guard, guardValue<double>());
  loc.resize(width);
  for (std::size_t i = 0; i < width; ++i) loc[i] = i;
  if (scatter) {
    // Mixing in the port number gives ports different orders under one seed. It is the number used
    // in reports, so a different firstPort also changes the layout.
    std::uint64_t state = seed ^ (0xA5A5A5A5ull * static_cast<std::uint64_t>(port + 1));
    // A Fisher-Yates shuffle from the end: j falls in 0 to i - 1, and swapping keeps loc a
    // permutation, so no two elements share a slot.
    for (std::size_t i = width; i > 1; --i) {
      std::size_t j = static_cast<std::size_t>(nextRandom(state) % i);
      std::swap(loc[i - 1], loc[j]);
    }
    // Doubling moves the elements to even slots: {2, 0, 1} becomes {4, 0, 2}, leaving 1, 3 and 5
    // as gaps.
    for (auto& l : loc) l *= 2;
  }
  // A port of width 0 still gets one null entry, so that ptrs.data() points at real storage.
  ptrs.assign(width > 0 ? width : 1, nullptr);
  written.assign(width, 0.0);
  // Body and written must start out equal, or the first wrote() would report a change nobody made.
  for (std::size_t i = 0; i < width; ++i) {
    store.body()[loc[i]] = 0.0;
    ptrs[i] = expectedPtr(i);
  }
}

void InputPort::repair() {
  double* body = store.body();
  // Gaps are the odd slots, whatever the shuffle did, so loc is not needed here.
  if (scattered)
    for (std::size_t j = 0; j < width; ++j) body[2 * j + 1] = guardValue<double>();
  // The copy in written is the reference, so values the block overwrote come back from there. The
  // pointers are left to point().
  for (std::size_t i = 0; i < width; ++i) body[loc[i]] = written[i];
  store.restoreGuards();
}

void BufferSet::declare(const DeclaredSizes& sizes, SimStruct& S, int firstPort) {
  numInputs = &S.numInputPorts;
  numOutputs = &S.numOutputPorts;
  // Assigning fresh entries drops whatever an earlier declare() bound. The buffers keep addresses
  // inside S, so S must stay in place as long as they are used.
  inputs.assign(sizes.inputs.size(), {});
  for (std::size_t p = 0; p < inputs.size(); ++p)
    inputs[p] = {static_cast<std::ptrdiff_t>(p) + firstPort, sizes.inputs[p].width, &S.inputPorts[p].width,
                 &S.inputPorts[p].signalPtrs};
  outputs.assign(sizes.outputs.size(), {});
  for (std::size_t p = 0; p < outputs.size(); ++p)
    outputs[p] = {"output port", static_cast<std::ptrdiff_t>(p) + firstPort, "doubles", +0.0,
                  sizes.outputs[p].width, &S.outputPorts[p].width, &S.outputPorts[p].signal, {}};
  // Port -1 makes isPort() false, so the name carries no number. The NaN fill spreads through
  // arithmetic on elements the block never set.
  rwork = {"RWork", -1, "doubles", std::numeric_limits<double>::quiet_NaN(), sizes.numRWork,
           &S.numRWork, &S.rwork, {}};
  iwork = {"IWork", -1, "integers", kIWorkFill, sizes.numIWork, &S.numIWork, &S.iwork, {}};
  pwork = {"PWork", -1, "pointers", nullptr, sizes.numPWork, &S.numPWork, &S.pwork, {}};
}

std::vector<BufferCost> BufferSet::costs(std::size_t guard, bool scatter) const {
  std::vector<BufferCost> all;
  forEach([&](const auto& b) { all.push_back(b.cost(guard, scatter)); });
  return all;
}

std::optional<Shortfall> BufferSet::allocate(std::size_t guard, bool scatter,
                                             std::uint64_t seed) {
  std::optional<Shortfall> failed;
  // Returning true ends the walk at the first buffer that runs out of memory; later ones are not
  // tried.
  walk(*this, [&](auto& b) {
    try {
      b.allocate(guard, scatter, seed);
      return false;
    } catch (const std::bad_alloc&) {
      failed = Shortfall{b.name(), static_cast<std::size_t>(b.declared), b.unit};
      return true;
    }
  });
  if (failed) {
    // Buffers obtained before the failure are given back too, so the set is either complete or
    // empty.
    release();
    return failed;
  }
  allocated = true;
  // The SimStruct gets its addresses only now, when every buffer exists.
  point();
  return std::nullopt;
}

void BufferSet::release() {
  forEach([](auto& b) { b.release(); });
  allocated = false;
}

void BufferSet::repair() {
  *numInputs = static_cast<int_T>(inputs.size());
  *numOutputs = static_cast<int_T>(outputs.size());
  // Lengths are put back even before allocation, because damage() checks them then as well.
  forEach([](auto& b) { *b.length = b.declared; });
  if (!allocated) return;
  forEach([](auto& b) { b.repair(); });
  // Pointers come last and are rewritten for every buffer, whether or not they had changed.
  point();
}

}  // namespace sfengine::detail
