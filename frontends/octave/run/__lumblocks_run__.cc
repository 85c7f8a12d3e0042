// __lumblocks_run__ (NAME, PARAMS, NARGOUT, FORM, X1, ...): the
// interpreter side of lumblocks_run and of the blocks' short forms. FORM
// is "" for lumblocks_run (each output a width-by-steps matrix); for a
// short form it is {SHORT_NAME, INPUT_NAMES...}, and each input must be
// the matrix the module declares for its port, each output is shaped as
// its port's matrix (by steps). It holds no engine: it turns Octave values into the
// plain arrays of the embedding layer (lumblocks_embed.h), which it opens
// beside itself (liblumblocks_octave.so) with its own symbols first, and
// runs the block one output call per step. The layer binds to our array and
// MEX libraries, not to the interpreter's functions of the same names.
#include <octave/Cell.h>
#include <octave/oct.h>
#include <octave/quit.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "lumblocks_embed_loader.h"

namespace {

struct Runtime {
  lumblocks_api api{};
  char loadError[4352] = "";
};

// Opened once and kept for the session.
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
    default: return "lumblocks:protocol";
  }
}

[[noreturn]] void fail(const lumblocks_error& e) {
  error_with_id(identifier(e.kind), "%s", e.message);
}

// Keeps the converted data of every parameter alive until the block runs.
struct Store {
  std::deque<std::vector<char>> bytes;
  std::deque<std::vector<size_t>> indices;
  std::deque<std::vector<lumblocks_value>> cells;
  std::deque<octave_value> values;

  template <typename T>
  const void* copy(const T* data, size_t count) {
    bytes.emplace_back(count * sizeof(T));
    if (count != 0) std::memcpy(bytes.back().data(), data, count * sizeof(T));
    return bytes.back().data();
  }
};

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  error_with_id("lumblocks:parameter", "%s %s", where.c_str(), what.c_str());
}

// How deep cells may nest in a parameter, and how many elements the
// parameters of one call may hold in all, as for sfhost's literals: past
// them the conversion would run out of stack or copy without bound.
constexpr int kMaxDepth = 200;
constexpr std::size_t kMaxElements = std::size_t{1} << 26;

// What a call's parameters have cost so far, counted as sfhost counts a
// literal's arrays: the elements, and an empty array its longest
// dimension; a sparse one its stored elements and a pointer per column
// and one more.
struct Budget {
  std::size_t spent = 0;
  std::string parameter;  // "lumprod: parameter 2", of the parameter converted

  void charge(const octave_value& x, const std::string& where) {
    const auto rows = static_cast<std::size_t>(x.rows());
    const auto cols = static_cast<std::size_t>(x.columns());
    std::size_t n = 0;
    bool over = __builtin_mul_overflow(rows, cols, &n);
    if (x.issparse()) n = static_cast<std::size_t>(x.nnz());
    n = std::max({n, rows, cols});
    if (x.issparse()) over = over || __builtin_add_overflow(n, cols + 1, &n);
    if ((over && !x.issparse()) || n > kMaxElements - spent)
      refuse(where, "passes the budget of a call: the parameters may hold " +
                        std::to_string(kMaxElements) + " elements in all");
    spent += n;
  }
};

template <typename A>
void numeric(lumblocks_value& v, const A& a, int cls, Store& store) {
  v.cls = cls;
  v.re = store.copy(a.data(), static_cast<size_t>(a.numel()));
}

template <typename A>
void complexParts(lumblocks_value& v, const A& a, int cls, Store& store) {
  using Part = decltype(a.data()[0].real());
  std::vector<Part> re, im;
  for (octave_idx_type k = 0; k < a.numel(); ++k) {
    re.push_back(a.data()[k].real());
    im.push_back(a.data()[k].imag());
  }
  v.cls = cls;
  v.complex = 1;
  v.re = store.copy(re.data(), re.size());
  v.im = store.copy(im.data(), im.size());
}

// One Octave value as a dialog parameter, with the classes and shapes that
// sfhost's literals make; `depth` counts the cells it is in.
lumblocks_value convert(const octave_value& x, const std::string& where, Store& store, Budget& budget,
                   int depth = 0) {
  lumblocks_value v{};
  if (x.ndims() > 2)
    refuse(where, "must be a matrix; it has " + std::to_string(x.ndims()) + " dimensions");
  budget.charge(x, where);
  v.rows = static_cast<size_t>(x.rows());
  v.cols = static_cast<size_t>(x.columns());
  if (x.iscell()) {
    if (depth == kMaxDepth)
      refuse(budget.parameter, "nests cells more than " + std::to_string(kMaxDepth) + " deep");
    const Cell c = x.cell_value();
    store.cells.emplace_back();
    std::vector<lumblocks_value>& elements = store.cells.back();
    for (octave_idx_type k = 0; k < c.numel(); ++k)
      elements.push_back(convert(c(k), where + " cell " + std::to_string(k + 1), store, budget,
                                 depth + 1));
    v.cls = LUMBLOCKS_CELL;
    v.cells = elements.data();
    return v;
  }
  if (x.issparse()) {
    if (x.iscomplex()) {
      const SparseComplexMatrix s = x.sparse_complex_matrix_value();
      std::vector<double> re, im;
      for (octave_idx_type k = 0; k < s.nnz(); ++k) {
        re.push_back(s.data(k).real());
        im.push_back(s.data(k).imag());
      }
      v.complex = 1;
      v.re = store.copy(re.data(), re.size());
      v.im = store.copy(im.data(), im.size());
      v.nnz = static_cast<size_t>(s.nnz());
      store.indices.emplace_back(s.ridx(), s.ridx() + s.nnz());
      v.ir = store.indices.back().data();
      store.indices.emplace_back(s.cidx(), s.cidx() + s.cols() + 1);
      v.jc = store.indices.back().data();
    } else {
      // A sparse logical becomes sparse doubles, as sfhost's sparse () makes.
      const SparseMatrix s = x.sparse_matrix_value();
      v.re = store.copy(s.data(), static_cast<size_t>(s.nnz()));
      v.nnz = static_cast<size_t>(s.nnz());
      store.indices.emplace_back(s.ridx(), s.ridx() + s.nnz());
      v.ir = store.indices.back().data();
      store.indices.emplace_back(s.cidx(), s.cidx() + s.cols() + 1);
      v.jc = store.indices.back().data();
    }
    v.cls = LUMBLOCKS_DOUBLE;
    v.sparse = 1;
    return v;
  }
  if (x.is_char_matrix() || x.is_string()) {
    const charNDArray c = x.char_array_value();
    v.cls = LUMBLOCKS_CHAR;
    v.re = store.copy(c.data(), static_cast<size_t>(c.numel()));
    return v;
  }
  if (x.islogical()) {
    const boolNDArray b = x.bool_array_value();
    std::vector<unsigned char> bytes(b.data(), b.data() + b.numel());
    v.cls = LUMBLOCKS_LOGICAL;
    v.re = store.copy(bytes.data(), bytes.size());
    return v;
  }
  if (x.is_double_type()) {
    if (x.iscomplex())
      complexParts(v, x.complex_array_value(), LUMBLOCKS_DOUBLE, store);
    else
      numeric(v, x.array_value(), LUMBLOCKS_DOUBLE, store);
    return v;
  }
  if (x.is_single_type()) {
    if (x.iscomplex())
      complexParts(v, x.float_complex_array_value(), LUMBLOCKS_SINGLE, store);
    else
      numeric(v, x.float_array_value(), LUMBLOCKS_SINGLE, store);
    return v;
  }
  if (x.is_int8_type())
    numeric(v, x.int8_array_value(), LUMBLOCKS_INT8, store);
  else if (x.is_uint8_type())
    numeric(v, x.uint8_array_value(), LUMBLOCKS_UINT8, store);
  else if (x.is_int16_type())
    numeric(v, x.int16_array_value(), LUMBLOCKS_INT16, store);
  else if (x.is_uint16_type())
    numeric(v, x.uint16_array_value(), LUMBLOCKS_UINT16, store);
  else if (x.is_int32_type())
    numeric(v, x.int32_array_value(), LUMBLOCKS_INT32, store);
  else if (x.is_uint32_type())
    numeric(v, x.uint32_array_value(), LUMBLOCKS_UINT32, store);
  else if (x.is_int64_type())
    numeric(v, x.int64_array_value(), LUMBLOCKS_INT64, store);
  else if (x.is_uint64_type())
    numeric(v, x.uint64_array_value(), LUMBLOCKS_UINT64, store);
  else
    refuse(where, "is a " + x.class_name() + ", which a dialog parameter cannot be");
  return v;
}

void print(void*, const char* text, size_t length) {
  octave_stdout << std::string(text, length);
  octave_stdout.flush();
}

// A port whose elements form the matrix the module declares for it.
bool isMatrix(const lumblocks_port& port) {
  return port.rows != 0 && port.rows * port.cols == port.width;
}

struct Close {
  void operator()(lumblocks_block* block) const {
    lumblocks_error e{};
    runtime().api.close(block, &e);
  }
};

}  // namespace

DEFUN_DLD(
    __lumblocks_run__, args, ,
    "-*- texinfo -*-\n"
    "@deftypefn {} {} __lumblocks_run__ (@var{name}, @var{params}, @var{nout}, @var{form}, @var{X1}, @dots{})\n"
    "Undocumented internal function of lumblocks_run and the short forms.\n"
    "@end deftypefn") {
  if (args.length() < 4) print_usage();
  const Runtime& r = runtime();
  if (r.api.open == nullptr) error_with_id("lumblocks:driver", "%s", r.loadError);

  if (!args(0).is_string() || args(0).rows() != 1)
    error_with_id("lumblocks:usage", "lumblocks_run: NAME must be the module's name, a text");
  const std::string name = args(0).string_value();
  if (!args(1).iscell()) error_with_id("lumblocks:usage", "lumblocks_run: PARAMS must be a cell");
  const Cell cell = args(1).cell_value();
  const octave_idx_type nout = args(2).idx_type_value();
  // The short form's name and its inputs' names, when it is one.
  std::vector<std::string> form;
  if (args(3).iscell()) {
    const Cell names = args(3).cell_value();
    for (octave_idx_type i = 0; i < names.numel(); ++i) form.push_back(names(i).string_value());
  }
  const bool shaped = !form.empty();

  Store store;
  Budget budget;
  std::vector<lumblocks_value> params;
  for (octave_idx_type i = 0; i < cell.numel(); ++i) {
    budget.parameter = name + ": parameter " + std::to_string(i + 1);
    params.push_back(convert(cell(i), budget.parameter, store, budget));
  }

  // As sfhost run drives a block: every callback checked, contiguous
  // inputs.
  lumblocks_options options{};
  options.checking = 1;
  options.own_symbols_first = 1;
  options.module_folder = "modules";
  options.path_hint = "the LUM_MODULE_PATH environment variable (setenv (\"LUM_MODULE_PATH\", DIR))";
  options.print = &print;
  lumblocks_error e{};
  std::unique_ptr<lumblocks_block, Close> run(
      r.api.open(name.c_str(), params.data(), params.size(), &options, &e));
  if (!run) fail(e);

  // The ports, kept beyond the block's close.
  const lumblocks_port* declared = nullptr;
  const size_t nin = r.api.inputs(run.get(), &declared);
  const std::vector<lumblocks_port> inPorts(declared, declared + nin);
  const size_t nouts = r.api.outputs(run.get(), &declared);
  const std::vector<lumblocks_port> outPorts(declared, declared + nouts);
  const octave_idx_type given = args.length() - 4;
  if (given != static_cast<octave_idx_type>(nin))
    error_with_id("lumblocks:usage", "%s: the block has %zu input port(s); %ld signal(s) given",
                  name.c_str(), nin, static_cast<long>(given));
  if (nout > static_cast<octave_idx_type>(nouts))
    error_with_id("lumblocks:usage", "%s: the block has %zu output port(s); %ld asked for",
                  name.c_str(), nouts, static_cast<long>(nout));

  // Step t reads elements t*w ... t*w + w - 1 of each input: X(:, :, t+1)
  // of an m x n x T array.
  std::vector<NDArray> inputs;
  octave_idx_type steps = nin == 0 ? 1 : -1;
  for (size_t p = 0; p < nin; ++p) {
    const octave_value& x = args(static_cast<octave_idx_type>(4 + p));
    if (x.iscomplex() || x.issparse() || !(x.isnumeric() || x.islogical()))
      error_with_id("lumblocks:input", "%s: input %zu must be a full real numeric array, not %s%s",
                    name.c_str(), p + 1, x.issparse() ? "sparse " : "",
                    x.iscomplex() ? "complex" : x.class_name().c_str());
    inputs.push_back(x.array_value());
    const octave_idx_type n = inputs.back().numel();
    const auto w = static_cast<octave_idx_type>(inPorts[p].width);
    if (shaped && isMatrix(inPorts[p]) &&
        (x.rows() != static_cast<octave_idx_type>(inPorts[p].rows) ||
         x.columns() != static_cast<octave_idx_type>(inPorts[p].cols)))
      error_with_id("lumblocks:input", "%s: %s is %s, but the block takes %zux%zu matrices there",
                    form[0].c_str(), p + 1 < form.size() ? form[p + 1].c_str() : "an input",
                    x.dims().str().c_str(), inPorts[p].rows, inPorts[p].cols);
    if (w == 0 || n % w != 0)
      error_with_id("lumblocks:input",
                    "%s: input %zu holds %ld element(s), not a whole number of steps of %ld (the "
                    "width of input port %zu)",
                    name.c_str(), p + 1, static_cast<long>(n), static_cast<long>(w), p);
    if (steps >= 0 && n / w != steps)
      error_with_id("lumblocks:input", "%s: input %zu holds %ld step(s), input 1 %ld", name.c_str(),
                    p + 1, static_cast<long>(n / w), static_cast<long>(steps));
    steps = n / w;
  }

  std::vector<Matrix> outputs;
  for (size_t p = 0; p < nouts; ++p)
    outputs.emplace_back(static_cast<octave_idx_type>(outPorts[p].width), steps);
  std::vector<const double*> in(nin);
  std::vector<double*> out(nouts);
  for (octave_idx_type t = 0; t < steps; ++t) {
    for (size_t p = 0; p < nin; ++p)
      in[p] = inputs[p].data() + t * static_cast<octave_idx_type>(inPorts[p].width);
    for (size_t p = 0; p < nouts; ++p)
      out[p] = outputs[p].fortran_vec() + t * static_cast<octave_idx_type>(outPorts[p].width);
    if (r.api.step(run.get(), in.data(), out.data(), &e) != 0) fail(e);
    octave_quit();
  }
  if (r.api.close(run.release(), &e) != 0) fail(e);

  octave_value_list result;
  for (size_t p = 0; p < nouts; ++p) {
    if (shaped && isMatrix(outPorts[p]))
      result(static_cast<octave_idx_type>(p)) = NDArray(outputs[p].reshape(
          dim_vector(static_cast<octave_idx_type>(outPorts[p].rows),
                     static_cast<octave_idx_type>(outPorts[p].cols), steps)));
    else
      result(static_cast<octave_idx_type>(p)) = outputs[p];
  }
  return result;
}
