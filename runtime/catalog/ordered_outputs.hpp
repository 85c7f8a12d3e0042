// The options every front end offers on the outputs of a block whose
// description names the factors they act on (lumfactor's [options]):
// descending order, canonical signs and the singular values as a vector,
// applied after each step by the core's order/sign routine
// (core/svd/order.h). The module's own outputs are left as it wrote them;
// the front end gets its copies, reordered.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports.hpp"

namespace lumcat {

struct OutputOptions {
  bool descending = false;
  bool canonicalSigns = false;
  // The values as a k x 1 vector: none; beside the module's outputs, as
  // one more port after them; or instead of the diagonal matrix, in its
  // port's place.
  enum class Vector { none, beside, instead } vector = Vector::none;
  bool any() const { return descending || canonicalSigns || vector != Vector::none; }
};

// An option asked of a block that does not offer it; what() names the
// block and the blocks that offer it.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OrderedOutputs {
 public:
  // Throws OptionError when an option is asked of a block that offers
  // none, naming the block by `who`; sfengine::Error (Protocol) when the
  // description's factors do not fit the ports.
  OrderedOutputs(const Ports& ports, const OutputOptions& options, const std::string& who);

  // The output ports the front end gets.
  const std::vector<PortShape>& outputs() const noexcept { return outputs_; }
  // False when the module's outputs pass as they are.
  bool reorders() const noexcept { return options_.any(); }

  // One step: the module's outputs (its output ports, in order) into the
  // front end's buffers out[p], outputs()[p].width doubles each, reordered
  // as asked. Allocates nothing.
  void apply(std::span<const std::span<const double>> module, double* const* out);

 private:
  OutputOptions options_;
  std::vector<PortShape> outputs_;
  int left_ = -1, values_ = -1, right_ = -1;  // the module's output ports
  int m_ = 0, n_ = 0, k_ = 0;
  std::vector<int> order_;
  std::vector<double> column_;
};

}  // namespace lumcat
