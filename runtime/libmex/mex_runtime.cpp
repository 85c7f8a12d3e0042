// The MEX library: module printing and errors, routed through the
// per-thread call context that the engine sets up with mexrt::CallScope.
#include "mex_runtime.hpp"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>

#include "mex.h"

namespace {

// The context of the current thread. Each thread that runs a module has
// its own, so modules on different threads print to their own streams.
// The library may be loaded with the program (the engine links it) or
// later by dlopen (a front end's embedding layer loaded into another program), so the
// variable keeps the default dynamic TLS model, which loads either way;
// the initial-exec model would need static TLS space that a library
// opened late may not find. Both fields sit in one variable, so a scope
// looks its address up once and keeps it for the restore.
struct Context {
  const char* name;
  std::ostream* messages;
};
thread_local Context current{"", nullptr};

std::ostream& messages() {
  std::ostream* out = current.messages;
  return out != nullptr ? *out : std::cerr;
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
    : context_(&current),
      savedName_(static_cast<Context*>(context_)->name),
      savedMessages_(static_cast<Context*>(context_)->messages) {
  Context& c = *static_cast<Context*>(context_);
  c.name = functionName != nullptr ? functionName : "";
  c.messages = stream;
}

CallScope::~CallScope() {
  Context& c = *static_cast<Context*>(context_);
  c.name = savedName_;
  c.messages = savedMessages_;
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

const char* mexFunctionName(void) { return current.name; }

}  // extern "C"
