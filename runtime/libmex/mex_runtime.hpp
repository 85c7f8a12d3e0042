// The engine's side of the MEX library: what the engine (and tests) use to
// route a module's printing, to name the running module and to catch the
// errors a module raises. Not visible to blocks.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace mexrt {

// Exported from the MEX library, which is built with hidden visibility: the
// engine constructs scopes, and catches these errors across library bounds.
#if defined(_WIN32)
#if defined(LUM_BUILDING_MEX)
#define LUM_MEXRT_API __declspec(dllexport)
#else
#define LUM_MEXRT_API __declspec(dllimport)
#endif
#else
#define LUM_MEXRT_API __attribute__((visibility("default")))
#endif

// Thrown by mexErrMsgTxt / mexErrMsgIdAndTxt; unwinds out of mexFunction
// back to whoever called it.
class LUM_MEXRT_API MexError : public std::runtime_error {
 public:
  MexError(std::string id, const std::string& message)
      : std::runtime_error(message), id_(std::move(id)) {}
  const std::string& id() const noexcept { return id_; }

 private:
  std::string id_;
};

// While alive, on the current thread, mexPrintf and mexWarnMsgTxt write to
// `messages` and mexFunctionName returns `functionName`. Scopes nest; the
// previous context comes back when a scope ends. Outside every scope
// messages go to std::cerr and the name is "".
class LUM_MEXRT_API CallScope {
 public:
  CallScope(const char* functionName, std::ostream* messages) noexcept;
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  void* context_;  // this thread's context, looked up once
  const char* savedName_;
  std::ostream* savedMessages_;
};

}  // namespace mexrt
