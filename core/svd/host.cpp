// The core's one tie to its host (svd/detail/host.h).

#include "svd/detail/host.h"

#include "mex.h"

#define LUM_SVD_TEXT(x) #x
#define LUM_SVD_NUMBER(x) LUM_SVD_TEXT(x)

namespace lum_svd::detail {

void print_no_convergence() {
  static const char text[] =
      "No convergence in " LUM_SVD_NUMBER(LUM_SVD_MAX_ITERATIONS) " SVDCMP2 iterations \n";
  mexPrintf("%s", text);
}

}  // namespace lum_svd::detail
