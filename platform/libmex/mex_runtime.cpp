// The MEX library: module printing and errors, routed through the
// per-thread call context that the host sets up with mexrt::CallScope.
#include "mex_runtime.hpp"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>

#include "mex.h"

namespace {

// The context of the current thread. Each thread that runs a module has
// its own, so modules on different threads print to their own streams.
// The library is loaded with the program (the engine links it), so the
// initial-exec model applies: it makes a CallScope, entered on every
// callback, a few plain loads instead of two TLS lookups through calls.
#define LUM_TLS thread_local __attribute__((tls_model("initial-exec")))
LUM_TLS const char* currentName = "";
LUM_TLS std::ostream* currentMessages = nullptr;
#undef LUM_TLS

std::ostream& messages() {
  return currentMessages != nullptr ? *currentMessages : std::cerr;
}

// printf-style formatting into a string; an invalid format gives "".
std::string vformat(const char* fmt, va_list args) {
  if (fmt == nullptr) return {};
  va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  std::string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace

namespace mexrt {

CallScope::CallScope(const char* functionName, std::ostream* stream) noexcept
    : savedName_(currentName), savedMessages_(currentMessages) {
  currentName = functionName != nullptr ? functionName : "";
  currentMessages = stream;
}

CallScope::~CallScope() {
  currentName = savedName_;
  currentMessages = savedMessages_;
}

}  // namespace mexrt

extern "C" {

int mexPrintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text;
  try {
    text = vformat(fmt, args);
  } catch (...) {
    va_end(args);
    return 0;
  }
  va_end(args);
  std::ostream& out = messages();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return static_cast<int>(text.size());
}

void mexErrMsgTxt(const char* msg) {
  throw mexrt::MexError("", msg != nullptr ? msg : "");
}

void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  throw mexrt::MexError(id != nullptr ? id : "", text);
}

void mexWarnMsgTxt(const char* msg) {
  std::ostream& out = messages();
  out << "Warning: " << (msg != nullptr ? msg : "") << '\n';
  out.flush();
}

const char* mexFunctionName(void) { return currentName; }

}  // extern "C"
