// The message of svd/convergence.h, through the MEX interface's mexPrintf,
// which the module's own MEX library resolves.

#include "svd/convergence.h"

#include "mex.h"

#define LUM_SVD_TEXT(x) #x
#define LUM_SVD_NUMBER(x) LUM_SVD_TEXT(x)

namespace lum {

void print_no_convergence() {
  static const char text[] =
      "No convergence in " LUM_SVD_NUMBER(LUM_SVD_MAX_ITERATIONS) " SVDCMP2 iterations \n";
  mexPrintf("%s", text);
}

}  // namespace lum
