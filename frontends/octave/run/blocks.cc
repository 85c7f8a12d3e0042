// The embedding layer in Octave: loaded once, beside this .oct file, with
// its own symbols first (it binds to our array and MEX libraries, not to
// the interpreter's functions of the same names); the blocks kept open
// between calls; the step loop.
#include <octave/quit.h>

#include <cstdlib>
#include <list>
#include <new>

#include "lumblocks_embed_loader.h"

#include "lumblocks_octave.h"

namespace lumoct {

const Runtime& runtime() {
  static const Runtime r = [] {
    Runtime loaded;
    lumblocks_embed_load(&loaded.api, reinterpret_cast<const void*>(&runtime),
                         "liblumblocks_octave.so", "lumblocks_run", loaded.loadError,
                         sizeof loaded.loadError);
    return loaded;
  }();
  return r;
}

namespace {

// The Octave identifier of each kind of error.
const char* identifier(int kind) {
  switch (kind) {
    case LUMBLOCKS_MODULE_NOT_FOUND: return "lumblocks:moduleNotFound";
    case LUMBLOCKS_MODULE_LOAD: return "lumblocks:moduleLoad";
    case LUMBLOCKS_PARAMETER: return "lumblocks:parameter";
    case LUMBLOCKS_PARAMETER_COUNT: return "lumblocks:parameterCount";
    case LUMBLOCKS_BLOCK: return "lumblocks:block";
    case LUMBLOCKS_MISSING_CALLBACK: return "lumblocks:missingCallback";
    case LUMBLOCKS_GUARD: return "lumblocks:guard";
    case LUMBLOCKS_ALLOCATION: return "lumblocks:allocation";
    case LUMBLOCKS_OPTION: return "lumblocks:option";
    default: return "lumblocks:protocol";
  }
}

void print(void*, const char* text, size_t length) {
  octave_stdout << std::string(text, length);
  octave_stdout.flush();
}

void close(Instance& instance) {
  lumblocks_error e{};
  runtime().api.close(instance.block, &e);
  instance.block = nullptr;
}

// The blocks kept open, the one used last first: at most kMaxKept, whose
// ports hold at most kMaxKeptWidth doubles in all (their work vectors about
// as many again); the least recently used are closed to make room. A
// block of more than a quarter of that is not kept: opening it (its
// buffers allocated and filled) costs little beside its computing. They
// are closed when Octave unloads this file (clear, or the end of the
// session).
constexpr std::size_t kMaxKept = 16;
constexpr std::size_t kMaxKeptWidth = std::size_t{1} << 20;

std::size_t widthOf(const Instance& b) {
  std::size_t n = 0;
  for (const std::vector<lumblocks_port>* ports : {&b.inputs, &b.outputs})
    for (const lumblocks_port& p : *ports) n += p.width;
  return n;
}

class Kept {
 public:
  ~Kept() {
    for (auto& instance : kept_) close(*instance);
  }
  std::unique_ptr<Instance> take(const std::string& key) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if ((*it)->key == key) {
        std::unique_ptr<Instance> found = std::move(*it);
        kept_.erase(it);
        width_ -= widthOf(*found);
        return found;
      }
    return nullptr;
  }
  // Takes `instance` unless there is no memory for its place in the list.
  void give(std::unique_ptr<Instance>& instance) {
    const std::size_t w = widthOf(*instance);
    while (!kept_.empty() && (kept_.size() == kMaxKept || width_ + w > kMaxKeptWidth)) {
      width_ -= widthOf(*kept_.back());
      close(*kept_.back());
      kept_.pop_back();
    }
    kept_.emplace_front();
    kept_.front() = std::move(instance);
    width_ += w;
  }
  std::size_t size() const { return kept_.size(); }

 private:
  std::list<std::unique_ptr<Instance>> kept_;
  std::size_t width_ = 0;
};

// Made at its first use, after the layer was loaded, so that it is
// destroyed (closing its blocks) before anything the layer holds.
Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

[[noreturn]] void fail(const lumblocks_error& e) {
  error_with_id(identifier(e.kind), "%s", e.message);
}

std::size_t keptCount() {
  runtime();
  return kept().size();
}

Lease::Lease(const Request& request) {
  const Runtime& r = runtime();
  if (r.api.open == nullptr) error_with_id("lumblocks:driver", "%s", r.loadError);
  // The module path is part of the key: another path may find another
  // module of the same name.
  const char* path = std::getenv("LUM_MODULE_PATH");
  const OutputOptions& o = request.options;
  std::string key;
  if (request.stateless) {
    key = request.module + '\0' + request.label + '\0' + (path != nullptr ? path : "") + '\0' +
          static_cast<char>(o.descending) + static_cast<char>(o.signs) +
          static_cast<char>(o.vector) + request.parameters->key();
    instance_ = kept().take(key);
    if (instance_) return;
  }

  // As sfhost run drives a block: every callback checked, contiguous
  // inputs.
  lumblocks_options options{};
  options.label = request.label.c_str();
  options.checking = 1;
  options.own_symbols_first = 1;
  options.module_folder = "modules";
  options.path_hint = "the LUM_MODULE_PATH environment variable (setenv (\"LUM_MODULE_PATH\", DIR))";
  options.print = &print;
  options.descending = o.descending;
  options.canonical_signs = o.signs;
  options.vector = o.vector;
  lumblocks_error e{};
  const std::vector<lumblocks_value>& params = request.parameters->values();
  lumblocks_block* block =
      r.api.open(request.module.c_str(), params.data(), params.size(), &options, &e);
  if (block == nullptr) fail(e);
  instance_ = std::make_unique<Instance>();
  instance_->block = block;
  const lumblocks_port* ports = nullptr;
  const size_t nin = r.api.inputs(block, &ports);
  instance_->inputs.assign(ports, ports + nin);
  const size_t nout = r.api.outputs(block, &ports);
  instance_->outputs.assign(ports, ports + nout);
  instance_->key = std::move(key);
  instance_->keep = request.stateless && widthOf(*instance_) <= kMaxKeptWidth / 4;
}

Lease::~Lease() {
  if (!instance_) return;
  if (instance_->keep) {
    try {
      kept().give(instance_);
    } catch (const std::bad_alloc&) {
    }
  }
  // A call that failed, or a block that could not be kept.
  if (instance_) close(*instance_);
}

void Lease::finish() {
  if (!instance_ || instance_->keep) return;
  const std::unique_ptr<Instance> done = std::move(instance_);
  lumblocks_error e{};
  if (runtime().api.close(done->block, &e) != 0) fail(e);
}

void Lease::step(const double* const* inputs, double* const* outputs) {
  if (runtime().api.step(instance_->block, inputs, outputs, &error_) != 0) {
    instance_->keep = false;
    fail(error_);
  }
}

void readOptions(const octave_value_list& args, octave_idx_type first, OutputOptions& o,
                 const std::string& who, bool vector) {
  const std::string names = vector ? "\"descending\", \"signs\" and \"vector\""
                                   : "\"descending\" and \"signs\"";
  for (octave_idx_type i = first; i < args.length(); i += 2) {
    if (!args(i).is_string() || args(i).rows() != 1)
      error_with_id("lumblocks:option", "%s: an option's name must be a text, one of %s",
                    who.c_str(), names.c_str());
    const std::string name = args(i).string_value();
    int* flag = name == "descending" ? &o.descending : name == "signs" ? &o.signs : nullptr;
    if (flag == nullptr && !(vector && name == "vector"))
      error_with_id("lumblocks:option", "%s: no option \"%s\"; the options are %s", who.c_str(),
                    name.c_str(), names.c_str());
    if (i + 1 == args.length())
      error_with_id("lumblocks:option", "%s: option \"%s\" has no value", who.c_str(),
                    name.c_str());
    const octave_value& v = args(i + 1);
    if (flag != nullptr) {
      if (!(v.islogical() || v.isreal()) || v.iscomplex() || v.numel() != 1 || v.is_string() ||
          (v.double_value() != 0 && v.double_value() != 1))
        error_with_id("lumblocks:option", "%s: option \"%s\" takes true or false", who.c_str(),
                      name.c_str());
      *flag = v.double_value() != 0 ? 1 : 0;
      continue;
    }
    const std::string where = v.is_string() ? v.string_value() : "";
    if (where == "none")
      o.vector = LUMBLOCKS_VECTOR_NONE;
    else if (where == "beside")
      o.vector = LUMBLOCKS_VECTOR_BESIDE;
    else if (where == "instead")
      o.vector = LUMBLOCKS_VECTOR_INSTEAD;
    else
      error_with_id("lumblocks:option",
                    "%s: option \"vector\" takes \"none\", \"beside\" or \"instead\"",
                    who.c_str());
  }
}

octave_idx_type commonSteps(const std::vector<octave_idx_type>& counts) {
  octave_idx_type steps = 1;
  for (const octave_idx_type n : counts) {
    if (n == 1) continue;
    if (steps != 1 && n != steps) return -1;
    steps = n;
  }
  return steps;
}

void run(Lease& lease, const std::vector<const double*>& inputs,
         const std::vector<octave_idx_type>& inputSteps, octave_idx_type steps,
         const std::vector<double*>& outputs) {
  const Instance& b = lease.instance();
  std::vector<const double*> in(inputs);
  std::vector<double*> out(outputs);
  for (octave_idx_type t = 0; t < steps; ++t) {
    lease.step(in.data(), out.data());
    for (size_t p = 0; p < in.size(); ++p)
      if (inputSteps[p] != 1) in[p] += b.inputs[p].width;
    for (size_t p = 0; p < out.size(); ++p) out[p] += b.outputs[p].width;
    octave_quit();
  }
}

}  // namespace lumoct
