// mexPrintf for the stand-alone digest builds, which link no MEX library.
#include <cstdarg>
#include <cstdio>

#include "mex.h"

extern "C" int mexPrintf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int written = std::vprintf(fmt, args);
  va_end(args);
  return written;
}
