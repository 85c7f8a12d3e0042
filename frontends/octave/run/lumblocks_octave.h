// What the interpreter functions of __lumblocks_run__.oct share: the
// embedding layer, loaded once; the conversion of Octave values into its
// parameters; the blocks kept open between calls; the step loop.
//
//   __lumblocks_run__ (lumblocks_run.m): any module, raw outputs;
//   NAME_run (short_forms.cc, made from the block descriptions): the
//   short forms, on the table of their block (short_form.h).
#pragma once

#include <octave/oct.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lumblocks_embed.h"

namespace lumoct {

// The layer's entry points; open is null when it could not be loaded,
// with the reason in loadError.
struct Runtime {
  lumblocks_api api{};
  char loadError[4352] = "";
};
const Runtime& runtime();

[[noreturn]] void fail(const lumblocks_error& e);

// Keeps the converted data of the parameters alive until the block is
// opened, and their bytes as the key of an instance kept open.
// (Moving an inner vector keeps its elements where they are, so the
// pointers into them stay valid as these grow.)
struct Store {
  std::vector<std::vector<char>> bytes;
  std::vector<std::vector<size_t>> indices;
  std::vector<std::vector<lumblocks_value>> cells;

  const void* copy(const void* data, size_t size);
};

// One Octave value as a dialog parameter, with the classes and shapes that
// sfhost's literals make; `where` names it in messages ("lumprod:
// parameter 2").
class Parameters {
 public:
  void add(const octave_value& x, const std::string& where);
  // A real double row, as the short forms make from the inputs' sizes.
  void add(const std::vector<double>& row);
  const std::vector<lumblocks_value>& values() const { return values_; }
  // Every byte of every parameter: equal keys, equal parameters.
  std::string key() const;

 private:
  Store store_;
  std::vector<lumblocks_value> values_;
  std::size_t spent_ = 0;  // elements, against the budget of a call
};

// The options on the outputs of a block that offers them (lumfactor's
// [options]), as lumblocks_options has them.
struct OutputOptions {
  int descending = 0;
  int signs = 0;
  int vector = LUMBLOCKS_VECTOR_NONE;
};

// Reads the name/value pairs args(first), args(first + 1), ... into o:
// "descending" and "signs" take true or false, "vector" (when `vector`)
// "none", "beside" or "instead". `who` starts the messages.
void readOptions(const octave_value_list& args, octave_idx_type first, OutputOptions& o,
                 const std::string& who, bool vector);

// An open block, kept between calls when it may be.
struct Instance {
  lumblocks_block* block = nullptr;
  std::vector<lumblocks_port> inputs, outputs;
  std::string key;
  bool keep = false;  // back to the kept ones after the call
};

// What opens a block: the module's name, its name in messages, its
// parameters, the options on its outputs, whether it may be kept open and
// stepped again by a later call (a block whose outputs depend on the
// present inputs alone).
struct Request {
  std::string module;
  std::string label;
  const Parameters* parameters = nullptr;
  OutputOptions options;
  bool stateless = false;
};

// The block of a call: a kept one when one with the same module, label,
// parameters and module path is open, else a new one. It goes back to the
// kept ones when the call is done, unless a step failed (then it is
// closed) or it is too large to keep.
class Lease {
 public:
  explicit Lease(const Request& request);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  const Instance& instance() const { return *instance_; }
  // Steps the block once; on failure the block is closed, not kept.
  void step(const double* const* inputs, double* const* outputs);
  // The end of a call that succeeded: a block that is not kept is closed
  // here, and an error its mdlTerminate reports is the call's.
  void finish();

 private:
  std::unique_ptr<Instance> instance_;
  lumblocks_error error_;  // filled in by each step (4 KB: not cleared per step)
};

// How many blocks are kept open (for the tests of the cache).
std::size_t keptCount();

// The steps of a call from the steps each input holds (`counts`): every
// input holds one step, or the number the others hold; -1 when they differ.
octave_idx_type commonSteps(const std::vector<octave_idx_type>& counts);

// Runs `steps` steps; input p advances by its port's width per step,
// unless it holds one step (then each step reads it again); output p
// takes its port's width per step.
void run(Lease& lease, const std::vector<const double*>& inputs,
         const std::vector<octave_idx_type>& inputSteps, octave_idx_type steps,
         const std::vector<double*>& outputs);

}  // namespace lumoct
