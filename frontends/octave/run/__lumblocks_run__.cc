// __lumblocks_run__ (NAME, PARAMS, NARGOUT, X1, ..., OPTION, VALUE, ...):
// the interpreter side of lumblocks_run. Each input is a signal of whole
// steps of its port's width (one step serves every step), each output a
// width-by-steps matrix: the module's raw outputs, unless options say
// otherwise. The short forms NAME_run are in short_forms.cc,
// made from the block descriptions, over short_form.cc.
#include <octave/Cell.h>

#include "lumblocks_octave.h"
#include "short_form.h"

DEFUN_DLD(
    __lumblocks_run__, args, ,
    "-*- texinfo -*-\n"
    "@deftypefn {} {} __lumblocks_run__ (@var{name}, @var{params}, @var{nout}, @var{X1}, @dots{})\n"
    "Undocumented internal function of lumblocks_run.\n"
    "@end deftypefn") {
  using namespace lumoct;
  if (args.length() < 3) print_usage();
  if (!args(0).is_string() || args(0).rows() != 1)
    error_with_id("lumblocks:usage", "lumblocks_run: NAME must be the module's name, a text");
  const std::string name = args(0).string_value();
  if (!args(1).iscell()) error_with_id("lumblocks:usage", "lumblocks_run: PARAMS must be a cell");
  const Cell cell = args(1).cell_value();
  const octave_idx_type nout = args(2).idx_type_value();

  Parameters params;
  for (octave_idx_type i = 0; i < cell.numel(); ++i)
    params.add(cell(i), name + ": parameter " + std::to_string(i + 1));
  // The options, name/value pairs, start at the first text after the
  // signals (which are numeric).
  octave_idx_type end = 3;
  while (end < args.length() && !args(end).is_string()) ++end;
  OutputOptions options;
  readOptions(args, end, options, name, true);
  Lease lease(Request{name, name, &params, options, statelessBlock(name)});
  const Instance& b = lease.instance();
  const size_t nin = b.inputs.size();
  const octave_idx_type given = end - 3;
  if (given != static_cast<octave_idx_type>(nin))
    error_with_id("lumblocks:usage", "%s: the block has %zu input port(s); %ld signal(s) given",
                  name.c_str(), nin, static_cast<long>(given));
  if (nout > static_cast<octave_idx_type>(b.outputs.size()))
    error_with_id("lumblocks:usage", "%s: the block has %zu output port(s); %ld asked for",
                  name.c_str(), b.outputs.size(), static_cast<long>(nout));

  // Step t reads elements t*w ... t*w + w - 1 of each input: X(:, :, t+1)
  // of an m x n x T array.
  std::vector<NDArray> inputs;
  std::vector<octave_idx_type> counts;
  for (size_t p = 0; p < nin; ++p) {
    const octave_value& x = args(static_cast<octave_idx_type>(3 + p));
    if (x.iscomplex() || x.issparse() || !(x.isnumeric() || x.islogical()))
      error_with_id("lumblocks:input", "%s: input %zu must be a full real numeric array, not %s%s",
                    name.c_str(), p + 1, x.issparse() ? "sparse " : "",
                    x.iscomplex() ? "complex" : x.class_name().c_str());
    inputs.push_back(x.array_value());
    const octave_idx_type n = inputs.back().numel();
    const auto w = static_cast<octave_idx_type>(b.inputs[p].width);
    if (w == 0 || n % w != 0)
      error_with_id("lumblocks:input",
                    "%s: input %zu holds %ld element(s), not a whole number of steps of %ld (the "
                    "width of input port %zu)",
                    name.c_str(), p + 1, static_cast<long>(n), static_cast<long>(w), p + 1);
    counts.push_back(n / w);
  }
  const octave_idx_type steps = nin == 0 ? 1 : commonSteps(counts);
  if (steps < 0) {
    size_t a = 0;
    while (counts[a] == 1) ++a;
    size_t z = a + 1;
    while (counts[z] == 1 || counts[z] == counts[a]) ++z;
    error_with_id("lumblocks:input",
                  "%s: input %zu holds %ld step(s), input %zu %ld: each input holds one step or "
                  "as many as the others",
                  name.c_str(), a + 1, static_cast<long>(counts[a]), z + 1,
                  static_cast<long>(counts[z]));
  }

  std::vector<const double*> from;
  for (const NDArray& x : inputs) from.push_back(x.data());
  std::vector<Matrix> outputs;
  std::vector<double*> to;
  for (const lumblocks_port& port : b.outputs) {
    outputs.emplace_back(static_cast<octave_idx_type>(port.width), steps);
    to.push_back(outputs.back().fortran_vec());
  }
  run(lease, from, counts, steps, to);
  lease.finish();

  octave_value_list result;
  for (size_t p = 0; p < outputs.size(); ++p) result(static_cast<octave_idx_type>(p)) = outputs[p];
  return result;
}

DEFUN_DLD(
    __lumblocks_kept__, , ,
    "-*- texinfo -*-\n"
    "@deftypefn {} {@var{n} =} __lumblocks_kept__ ()\n"
    "Undocumented internal function: how many blocks lumblocks_run and the short forms keep "
    "open.\n"
    "@end deftypefn") {
  return octave_value(static_cast<double>(lumoct::keptCount()));
}
