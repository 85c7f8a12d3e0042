// The same measurements for LAPACK's dgesvd, used as a black box: what the
// trusted library scores on the same matrices, for comparison.
#pragma once

#include "runners.hpp"

namespace accuracy {

FactorResult runLapackFactor(const TestMatrix& t);
// V diag(r) U^T from dgesvd's factors, with the blocks' cut-off rule
// ((tolerance * sigma_max) * max(m, n)) * 2^-52.
PinvResult runLapackPseudo(const TestMatrix& t, double tolerance = 1.0);

}  // namespace accuracy
