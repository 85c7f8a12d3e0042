/*
 * Copies a module's step outputs into the caller's buffers and reorders the copies as the options
 * ask. The constructor checks the options against the description and the port shapes, then fixes
 * the dimensions, the work space and the list of ports the caller sees. apply relies on those
 * checks at every step and does not repeat them, so its buffers must match outputs().
 */
#include "ordered_outputs.hpp"

#include <algorithm>
#include <cstring>

#include "notes.hpp"
#include "svd/order.h"

namespace lumcat {

namespace {

// memcpy must not be given a null pointer even for zero bytes, and an empty port may have one.
void copy(double* to, const double* from, std::size_t n) {
  if (n != 0) std::memcpy(to, from, n * sizeof(double));
}

}  // namespace

OrderedOutputs::OrderedOutputs(const Ports& ports, const OutputOptions& options,
                               const std::string& who)
    : options_(options), outputs_(ports.outputs) {
  // left_, values_ and right_ stay -1 here; apply returns before it would use them as indices.
  if (!options.any()) return;
  const Factors* f = ports.description != nullptr ? ports.description->factors : nullptr;
  if (f == nullptr)
    throw OptionError(who + ": the block offers no descending order, canonical signs or vector "
                            "of singular values; " + blocksWithOptions() + " does");
  left_ = f->left;
  values_ = f->values;
  right_ = f->right;
  const PortShape &u = ports.outputs[static_cast<std::size_t>(left_)],
                  &s = ports.outputs[static_cast<std::size_t>(values_)],
                  &v = ports.outputs[static_cast<std::size_t>(right_)];
  // The matrices lie at the ports' starts; with dimension values that are
  // not whole the widths may hold more.
  const bool fits = s.rows == u.cols && s.cols == u.cols && v.cols == u.cols &&
                    u.rows * u.cols <= u.width && s.rows * s.cols <= s.width &&
                    v.rows * v.cols <= v.width;
  if (!fits)
    throw sfengine::Error(sfengine::ErrorKind::Protocol,
                          who + ": the ports " + u.name + ", " + s.name + " and " + v.name +
                              " hold no factorisation that the options could reorder");
  m_ = static_cast<int>(u.rows);
  n_ = static_cast<int>(v.rows);
  k_ = static_cast<int>(u.cols);
  // Sized once for all steps; column_ has room for a column of either factor or for k numbers.
  order_.resize(2 * static_cast<std::size_t>(k_));
  column_.resize(std::max({u.rows, v.rows, u.cols, std::size_t{1}}));
  const PortShape vector{f->vector, u.cols, u.cols, 1, false};
  // Replacing the port in place keeps the numbers of the others; the vector beside them goes last
  // for the same reason.
  if (options.vector == OutputOptions::Vector::instead)
    outputs_[static_cast<std::size_t>(values_)] = vector;
  else if (options.vector == OutputOptions::Vector::beside)
    outputs_.push_back(vector);
}

void OrderedOutputs::apply(std::span<const std::span<const double>> module, double* const* out) {
  const bool instead = options_.vector == OutputOptions::Vector::instead;
  // With the vector instead of the matrix, the caller's buffer holds k doubles, and copying the k
  // x k matrix would overrun it.
  for (std::size_t p = 0; p < module.size(); ++p)
    if (!(instead && static_cast<int>(p) == values_)) copy(out[p], module[p].data(), module[p].size());
  if (!options_.any()) return;
  const auto k = static_cast<std::size_t>(k_);
  double* w = out[values_];
  // In a column-major k x k matrix the diagonal's elements lie k + 1 apart: 0, 4 and 8 for k = 3.
  int stride = k_ + 1;
  if (instead) {
    // The diagonal alone, bit for bit.
    const double* diagonal = module[static_cast<std::size_t>(values_)].data();
    for (std::size_t j = 0; j < k; ++j) copy(w + j, diagonal + j * (k + 1), 1);
    stride = 1;
  }
  if (options_.descending)
    lum::svd_sort_descending(out[left_], m_, out[right_], n_, w, stride, k_, order_.data(),
                             column_.data());
  if (options_.canonicalSigns) lum::svd_canonical_signs(out[left_], m_, out[right_], n_, k_);
  // Read from w after the sort, so the extra vector has the same order as the matrix beside it.
  if (options_.vector == OutputOptions::Vector::beside)
    for (std::size_t j = 0; j < k; ++j) copy(out[module.size()] + j, w + j * (k + 1), 1);
}

}  // namespace lumcat
