/*
 * Joins the widths a module declared with the matrices its description gives. portsOf first
 * compares the counts of parameters and ports, then reads the dimension parameters with
 * realValues, truncates them and passes them to the description's shapes function. Each resulting
 * matrix is checked against the declared width before it is accepted, and a mismatch leaves
 * through disagree as a Protocol error. A block without a description skips all this and gets
 * columns.
 */
#include "ports.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <tuple>

namespace lumcat {

namespace {

[[noreturn]] void disagree(const sfengine::Block& block, const std::string& what) {
  throw sfengine::Error(sfengine::ErrorKind::Protocol, block.path() + ": " + what);
}

// A width of 5 becomes an unnamed 5 x 1 port, so matrix() holds for every port made here.
std::vector<PortShape> columns(const std::vector<sfengine::PortSize>& declared) {
  std::vector<PortShape> out;
  for (const sfengine::PortSize& p : declared) {
    const auto w = static_cast<std::size_t>(p.width);
    out.push_back({"", w, w, 1, false});
  }
  return out;
}

// A formula's value as a count: the descriptions' formulas give whole
// numbers of whole dimension values, but for a division.
bool isCount(double v) { return v >= 0 && v < 9007199254740992.0 && v == std::trunc(v); }

}  // namespace

std::optional<std::vector<double>> realValues(const mxArray* a) {
  // Characters, cells and structures are neither numeric nor logical and so end here too.
  if (mxIsComplex(a) || mxIsSparse(a) || !(mxIsNumeric(a) || mxIsLogical(a))) return std::nullopt;
  const std::size_t n = mxGetNumberOfElements(a);
  std::vector<double> v(n);
  const void* d = mxGetData(a);
  for (std::size_t k = 0; k < n; ++k) {
    switch (mxGetClassID(a)) {
      case mxDOUBLE_CLASS: v[k] = static_cast<const double*>(d)[k]; break;
      case mxSINGLE_CLASS: v[k] = static_cast<const float*>(d)[k]; break;
      case mxINT8_CLASS: v[k] = static_cast<const int8_t*>(d)[k]; break;
      case mxUINT8_CLASS: v[k] = static_cast<const uint8_t*>(d)[k]; break;
      case mxINT16_CLASS: v[k] = static_cast<const int16_t*>(d)[k]; break;
      case mxUINT16_CLASS: v[k] = static_cast<const uint16_t*>(d)[k]; break;
      case mxINT32_CLASS: v[k] = static_cast<const int32_t*>(d)[k]; break;
      case mxUINT32_CLASS: v[k] = static_cast<const uint32_t*>(d)[k]; break;
      // 64-bit integers beyond 2^53 may be rounded, as a double has only 53 bits of precision.
      case mxINT64_CLASS: v[k] = static_cast<double>(static_cast<const int64_t*>(d)[k]); break;
      case mxUINT64_CLASS: v[k] = static_cast<double>(static_cast<const uint64_t*>(d)[k]); break;
      case mxLOGICAL_CLASS: v[k] = static_cast<const mxLogical*>(d)[k] ? 1.0 : 0.0; break;
      default: return std::nullopt;
    }
  }
  return v;
}

Ports portsOf(const sfengine::Block& block) {
  const sfengine::DeclaredSizes& sizes = block.sizes();
  Ports out;
  out.description = find(block.module().name());
  if (out.description == nullptr) {
    out.inputs = columns(sizes.inputs);
    out.outputs = columns(sizes.outputs);
    return out;
  }
  const Block& d = *out.description;
  // Used only to number the ports in messages; the indices into the lists start at 0 regardless.
  const int first = block.options().firstPort;
  if (d.parameters.size() != static_cast<std::size_t>(sizes.expectedParams))
    disagree(block, "its description lists " + std::to_string(d.parameters.size()) +
                        " dialog parameter(s), the module expects " +
                        std::to_string(sizes.expectedParams));
  // Equal counts are what lets shaped index the declared sizes by the description's port number
  // further down.
  for (const auto& [side, described, declared] :
       {std::tuple{"input", d.inputs.size(), sizes.inputs.size()},
        std::tuple{"output", d.outputs.size(), sizes.outputs.size()}})
    if (described != declared)
      disagree(block, "its description names " + std::to_string(described) + " " + side +
                          " port(s), the module declares " + std::to_string(declared));

  // The dimension vectors' values as the module takes them, truncated.
  std::vector<double> symbols;
  // One fractional dimension value is enough to drop the width comparison for all ports of the
  // block.
  bool whole = true;
  const mx::ArrayList& params = block.parameters();
  for (std::size_t i = 0; i < d.parameters.size(); ++i) {
    const Parameter& p = d.parameters[i];
    // Parameters that are no dimension vector, such as a tolerance, play no part in the shapes and
    // are not read.
    if (p.symbols == 0) continue;
    const std::optional<std::vector<double>> values = realValues(params[i].get());
    if (!values || values->size() != static_cast<std::size_t>(p.symbols))
      disagree(block, "parameter " + std::to_string(i + 1) + " (" + p.name +
                          ") is not the vector of " + std::to_string(p.symbols) +
                          " numbers its description names");
    // The values are appended in parameter order, the order in which the shapes function takes
    // them.
    for (double v : *values) {
      whole = whole && v == std::trunc(v);
      symbols.push_back(std::trunc(v));
    }
  }
  // Two numbers, rows and columns, for each port, the inputs' before the outputs': one input and
  // one output take four.
  std::vector<double> shapes(2 * (d.inputs.size() + d.outputs.size()));
  d.shapes(symbols.data(), shapes.data());

  // The position in shapes carries over from one call of shaped to the next, so the inputs have to
  // be shaped before the outputs.
  std::size_t at = 0;
  auto shaped = [&](const char* side, std::span<const Port> ports,
                    const std::vector<sfengine::PortSize>& declared) {
    std::vector<PortShape> list;
    for (std::size_t p = 0; p < ports.size(); ++p, at += 2) {
      const std::string port = std::string(side) + " port " + std::to_string(p + first) + " (" +
                               ports[p].name + ")";
      const double rows = shapes[at], cols = shapes[at + 1];
      // Checked before the casts below, since converting a negative, NaN or too large double to
      // size_t is undefined.
      if (!isCount(rows) || !isCount(cols))
        disagree(block, port + ": its description's matrix is not a whole number of rows and columns");
      PortShape s{ports[p].name, static_cast<std::size_t>(declared[p].width),
                  static_cast<std::size_t>(rows), static_cast<std::size_t>(cols), ports[p].diagonal};
      const std::uint64_t elements = std::uint64_t{s.rows} * s.cols;
      // With fractional dimension values the truncated matrix may have fewer elements than the
      // module declared, so the two are compared only when all values are whole.
      if (whole && elements != s.width)
        disagree(block, port + " is " + std::to_string(s.rows) + "x" + std::to_string(s.cols) +
                            " by its description, " + std::to_string(elements) +
                            " element(s), but the module declares a width of " +
                            std::to_string(s.width));
      list.push_back(std::move(s));
    }
    return list;
  };
  out.inputs = shaped("input", d.inputs, sizes.inputs);
  out.outputs = shaped("output", d.outputs, sizes.outputs);
  return out;
}

}  // namespace lumcat
