// The short forms NAME_run: a block run on Octave arrays with Octave's
// conventions, driven by a table made from the block's description
// (short_forms.cc, written by frontends/octave/describe.py). Nothing here
// knows a block.
#pragma once

#include <octave/oct.h>

#include <vector>

#include "lumblocks_octave.h"

namespace lumoct {

// Where a dimension value comes from: the rows or the columns of an input.
struct FromInput {
  int input;
  bool rows;
};

struct FormParameter {
  const char* name;
  // A dimension vector taken from the inputs' sizes; otherwise given by
  // the caller, or `usual` when left out or given as [].
  std::vector<FromInput> fromInputs;
  bool hasUsual;
  std::vector<double> usual;
};

struct Form {
  const char* function;  // "lumfactor_run"
  const char* block;     // "lumfactor"
  std::vector<const char*> inputs;
  std::vector<const char*> outputs;
  std::vector<FormParameter> parameters;
  // For a block with options on its outputs: the index of the output of
  // the values (lumfactor's S), which a call with one output (or none)
  // gives alone as a vector, as svd gives the singular values; and the
  // options the short form applies unless told otherwise. -1: none.
  int values;
  OutputOptions defaults;
  bool stateless;
  // The rows and columns of every input and every output, in turn, from
  // the dimension values in the order of the parameters' symbols: the
  // shapes of an empty input, which the block does not take.
  std::vector<double> (*inputShapes)(const std::vector<double>& symbols);
  std::vector<double> (*outputShapes)(const std::vector<double>& symbols);
};

octave_value_list runShortForm(const Form& form, const octave_value_list& args, int nargout);

// Whether the block `name` has a description that says it keeps no state
// between steps (made from the descriptions).
bool statelessBlock(const std::string& name);

}  // namespace lumoct
