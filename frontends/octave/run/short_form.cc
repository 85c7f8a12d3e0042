// The short forms: the dimension vectors from the inputs' sizes, the other
// parameters given or their usual values, each input a matrix or an array
// of matrices along its third dimension (one per step; a single matrix
// serves every step), each output shaped as its port's matrix by steps.
#include "short_form.h"

namespace lumoct {

namespace {

// An input's matrices: rows x cols, `steps` of them.
struct Operand {
  NDArray data;
  dim_vector dims;
  octave_idx_type rows, cols, steps;
};

Operand operand(const Form& f, int p, const octave_value& x) {
  if (x.iscomplex() || x.issparse() || !(x.isnumeric() || x.islogical()))
    error_with_id("lumblocks:input", "%s: %s must be a full real numeric array, not %s%s",
                  f.function, f.inputs[p], x.issparse() ? "sparse " : "",
                  x.iscomplex() ? "complex" : x.class_name().c_str());
  const dim_vector d = x.dims();
  octave_idx_type steps = 1;
  for (int k = 2; k < d.ndims(); ++k) steps *= d(k);
  return {x.array_value(), d, d(0), d(1), steps};
}

std::string shapesOf(const Form& f, const std::vector<Operand>& in) {
  std::string text;
  for (size_t p = 0; p < in.size(); ++p)
    text += std::string(p == 0 ? "" : ", ") + f.inputs[p] + " is " + in[p].dims.str();
  return text;
}

// Every input must be the matrix its port takes: rows x cols (expected,
// in turn for each input).
void checkShapes(const Form& f, const std::vector<Operand>& in,
                 const std::vector<octave_idx_type>& expected) {
  for (size_t p = 0; p < in.size(); ++p) {
    const octave_idx_type rows = expected[2 * p], cols = expected[2 * p + 1];
    if (in[p].rows != rows || in[p].cols != cols)
      error_with_id("lumblocks:input", "%s: nonconformant arguments (%s): %s must be %ldx%ld",
                    f.function, shapesOf(f, in).c_str(), f.inputs[p], static_cast<long>(rows),
                    static_cast<long>(cols));
  }
}

octave_value_list results(const Form& f, const std::vector<NDArray>& outputs, bool vector) {
  octave_value_list result;
  if (vector) {
    result(0) = outputs[static_cast<size_t>(f.values)];
    return result;
  }
  for (size_t p = 0; p < outputs.size(); ++p) result(static_cast<octave_idx_type>(p)) = outputs[p];
  return result;
}

}  // namespace

octave_value_list runShortForm(const Form& f, const octave_value_list& args, int nargout) {
  const int nin = static_cast<int>(f.inputs.size());
  int required = nin, optional = 0;
  for (const FormParameter& p : f.parameters)
    if (p.fromInputs.empty()) (p.hasUsual ? optional : required) += 1;
  // The options, name/value pairs, start at the first text after the
  // inputs; a block without options takes none.
  octave_idx_type given = args.length();
  OutputOptions options = f.defaults;
  if (f.values >= 0) {
    for (octave_idx_type i = nin; i < args.length(); ++i)
      if (args(i).is_string()) {
        given = i;
        break;
      }
    readOptions(args, given, options, f.function, false);
  }
  if (given < required || given > required + optional) print_usage();
  if (nargout > static_cast<int>(f.outputs.size()))
    error_with_id("lumblocks:usage", "%s: %d outputs asked for; it has %zu", f.function, nargout,
                  f.outputs.size());
  const bool vector = f.values >= 0 && nargout <= 1;
  if (vector) options.vector = LUMBLOCKS_VECTOR_INSTEAD;

  std::vector<Operand> in;
  std::vector<octave_idx_type> counts;
  for (int p = 0; p < nin; ++p) {
    in.push_back(operand(f, p, args(p)));
    counts.push_back(in.back().steps);
  }
  const octave_idx_type steps = commonSteps(counts);
  if (steps < 0)
    error_with_id("lumblocks:input",
                  "%s: nonconformant arguments (%s): each input holds one matrix or the same "
                  "number of them along its third dimension",
                  f.function, shapesOf(f, in).c_str());

  // The dimension values from the inputs' sizes, and whether one is 0.
  std::vector<double> symbols;
  bool empty = false;
  for (const FormParameter& p : f.parameters)
    for (const FromInput& s : p.fromInputs) {
      const Operand& x = in[static_cast<size_t>(s.input)];
      symbols.push_back(static_cast<double>(s.rows ? x.rows : x.cols));
      empty = empty || symbols.back() == 0;
    }

  std::vector<NDArray> outputs;
  if (empty) {
    // The block takes no empty matrix; the outputs, of the shapes the
    // description gives, hold the sums of nothing, zeros, as Octave's own
    // functions have it (svd ([]), pinv ([]), zeros (2, 0) * zeros (0, 3)).
    std::vector<octave_idx_type> shapes;
    for (const double v : f.inputShapes(symbols)) shapes.push_back(static_cast<octave_idx_type>(v));
    checkShapes(f, in, shapes);
    const std::vector<double> out = f.outputShapes(symbols);
    for (size_t p = 0; p < f.outputs.size(); ++p) {
      // The values as a vector in the place of their diagonal matrix.
      const bool values = vector && static_cast<int>(p) == f.values;
      outputs.emplace_back(dim_vector(static_cast<octave_idx_type>(out[2 * p]),
                                      values ? 1 : static_cast<octave_idx_type>(out[2 * p + 1]),
                                      steps),
                           0.0);
    }
    return results(f, outputs, vector);
  }

  Parameters params;
  int next = nin;
  size_t symbol = 0;
  for (const FormParameter& p : f.parameters) {
    if (!p.fromInputs.empty()) {
      const auto first = symbols.begin() + static_cast<long>(symbol);
      symbol += p.fromInputs.size();
      params.add(std::vector<double>(first, symbols.begin() + static_cast<long>(symbol)));
    } else if (next < given && !args(next).isempty()) {
      params.add(args(next++), std::string(f.function) + ": " + p.name);
    } else {
      params.add(p.usual);
      ++next;
    }
  }

  Lease lease(Request{f.block, f.function, &params, options, f.stateless});
  const Instance& b = lease.instance();
  if (b.inputs.size() != in.size() || b.outputs.size() != f.outputs.size())
    error_with_id("lumblocks:usage", "%s: the module %s has %zu input and %zu output port(s), "
                  "its description %zu and %zu", f.function, f.block, b.inputs.size(),
                  b.outputs.size(), in.size(), f.outputs.size());
  // The arrays below are the ports' matrices: each must hold its width.
  for (const std::vector<lumblocks_port>* ports : {&b.inputs, &b.outputs})
    for (const lumblocks_port& port : *ports)
      if (port.rows * port.cols != port.width)
        error_with_id("lumblocks:usage", "%s: the module %s declares no matrix for a port of "
                      "width %zu", f.function, f.block, port.width);
  std::vector<octave_idx_type> shapes;
  for (const lumblocks_port& port : b.inputs) {
    shapes.push_back(static_cast<octave_idx_type>(port.rows));
    shapes.push_back(static_cast<octave_idx_type>(port.cols));
  }
  checkShapes(f, in, shapes);

  std::vector<const double*> from;
  for (const Operand& x : in) from.push_back(x.data.data());
  std::vector<double*> to;
  for (const lumblocks_port& port : b.outputs) {
    outputs.emplace_back(dim_vector(static_cast<octave_idx_type>(port.rows),
                                    static_cast<octave_idx_type>(port.cols), steps));
    to.push_back(outputs.back().fortran_vec());
  }
  run(lease, from, counts, steps, to);
  lease.finish();
  return results(f, outputs, vector);
}

}  // namespace lumoct
