// The catalog: what the runtime knows of each block from its description
// (blocks/NAME/NAME.toml), made into C++ when the runtime is built
// (block_catalog.cpp, by cmake/block_descriptions.py). The module declares
// each port's width; the catalog gives the ports' names and the matrices
// they carry, the dialog parameters' names and usual values, and the
// outputs that the order/sign options act on. The embedding layer and
// sfhost read it; a module without a description is served all the same,
// its ports as columns (ports.hpp).
#pragma once

#include <span>
#include <string_view>

namespace lumcat {

struct Parameter {
  const char* name;     // "tol"
  const char* label;    // "Tolerance"
  const char* meaning;  // "a positive number, ..."
  const char* usual;    // the literal a front end takes when it is left
                        // out ("1"); nullptr when there is none
  const char* example;  // the value of a block dropped from a palette
  int symbols;          // a dimension vector's elements; 0 for any other
};

struct Port {
  const char* name;     // "U"
  const char* meaning;
  bool diagonal;        // only its diagonal is written, the rest is 0
};

// The outputs the order/sign routine (core/svd/order.h) takes, by their
// index among the block's outputs: the left vectors, the values on a
// diagonal, the right vectors; and the name of the values as a vector.
struct Factors {
  int left, values, right;
  const char* vector;
};

struct Block {
  const char* name;
  const char* title;
  std::span<const Parameter> parameters;
  std::span<const Port> inputs, outputs;
  // rows, cols of each input port, then of each output port, from the
  // values of the dimension vectors' elements in their order (truncated,
  // as the module takes them).
  void (*shapes)(const double* symbols, double* rowsCols);
  const Factors* factors;  // nullptr: the block offers no option
};

// Every described block, in the order of blocks/blocks.list.
std::span<const Block> blocks();

// The description of block `name`; nullptr when there is none.
const Block* find(std::string_view name);

}  // namespace lumcat
