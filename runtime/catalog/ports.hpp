// The ports of a block instance as a front end shows them: the width its
// module declared (its size request is the authority), and the name and
// the matrix that its description gives, evaluated on the dimension values
// the module took (truncated). A module without a description has its
// ports as columns, named by number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalog.hpp"
#include "engine.hpp"

namespace lumcat {

struct PortShape {
  std::string name;       // the description's; "" for a module without one
  std::size_t width = 0;  // as the module declared it
  std::size_t rows = 0, cols = 0;
  bool diagonal = false;  // only the diagonal is written
  // rows x cols hold the port's elements. Not so only where dimension
  // values that are not whole made the module declare more elements than
  // the matrix has (lumprod [2.5 2 2]: 2x2, width 5); a front end then
  // takes the port as a row of its width.
  bool matrix() const { return rows * cols == width; }
};

struct Ports {
  const Block* description = nullptr;  // nullptr: the module has none
  std::vector<PortShape> inputs, outputs;
};

// The ports of `block` after its initializeSizes. Throws sfengine::Error
// (Protocol) where description and module disagree: the counts of
// parameters or ports, a dimension vector's count of elements, or, for
// whole dimension values, a matrix whose rows * cols are not the width the
// module declared ("lumprod: output port 0 (Z) is 2x2 by its description,
// 4 elements, but the module declares a width of 5"). Ports are numbered
// in messages from the block's options().firstPort.
Ports portsOf(const sfengine::Block& block);

// The values of a real, full numeric or logical array as doubles, as a
// block reads them; nullopt for any other array.
std::optional<std::vector<double>> realValues(const mxArray* a);

}  // namespace lumcat
