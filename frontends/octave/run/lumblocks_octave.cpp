// The driver behind lumblocks_run: runs any S-function module through our
// engine, as sfhost run does, on signals that the interpreter function
// hands over as plain arrays (lumblocks_octave.h). It knows no module.
//
// The interpreter exports array and MEX functions under the names of ours,
// so this library is opened with its own scope first (RTLD_DEEPBIND, by
// __lumblocks_run__), and the engine loads each module the same way
// (SymbolScope::ModuleFirst). No exception leaves this file.
#include "lumblocks_octave.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine.hpp"
#include "flushed_messages.hpp"
#include "mx_classes.hpp"
#include "mx_text.hpp"

#define LUMO_API extern "C" __attribute__((visibility("default")))

namespace {

// A fault of the arguments, found before the engine is asked.
struct UsageError {
  std::string identifier;
  std::string message;
};

// Modules are looked for on LUM_MODULE_PATH, then in modules/ beside this
// library (the build's module folder, or where the package put them).
sfengine::SearchPath modulePath() {
  std::vector<std::filesystem::path> fallback;
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&lumo_start), &self) != 0 && self.dli_fname != nullptr)
    fallback.push_back(std::filesystem::path(self.dli_fname).parent_path() / "modules");
  sfengine::SearchPath path = sfengine::SearchPath::fromEnvironment(std::move(fallback));
  path.howToSet = "the LUM_MODULE_PATH environment variable (setenv (\"LUM_MODULE_PATH\", DIR))";
  return path;
}

// UTF-8 text to UTF-16 code units, by the array library's rules (as
// sfhost reads a char literal; a malformed sequence becomes U+FFFD).
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (const char32_t c : mx::codePointsFromUtf8(s)) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                              mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                              mxINT64_CLASS,  mxUINT64_CLASS};

mx::ArrayPtr checked(mxArray* a) {
  if (a == nullptr) throw std::bad_alloc();
  return mx::ArrayPtr(a);
}

// The array of our library for one parameter.
mx::ArrayPtr toArray(const lumo_value& v, const std::string& where) {
  const std::size_t n = v.rows * v.cols;
  switch (v.cls) {
    case LUMO_CELL: {
      mx::ArrayPtr c = checked(mxCreateCellMatrix(v.rows, v.cols));
      for (std::size_t k = 0; k < n; ++k)
        mxSetCell(c.get(), k,
                  toArray(v.cells[k], where + ", cell " + std::to_string(k + 1)).release());
      return c;
    }
    case LUMO_CHAR: {
      const auto* bytes = static_cast<const char*>(v.re);
      std::vector<std::u16string> rows;
      for (std::size_t i = 0; i < v.rows; ++i) {
        std::string row;
        for (std::size_t j = 0; j < v.cols; ++j) row.push_back(bytes[i + j * v.rows]);
        rows.push_back(utf16(row));
        if (rows.back().size() != rows.front().size())
          throw UsageError{"lumblocks:parameter",
                           where + ": the rows of the text hold different numbers of characters"};
      }
      if (rows.empty()) return checked(mxCreateString(""));
      const std::size_t width = rows.front().size();
      const std::string blank(width, ' ');
      std::vector<const char*> blanks(v.rows, blank.c_str());
      mx::ArrayPtr a = checked(mxCreateCharMatrixFromStrings(v.rows, blanks.data()));
      mxChar* u = mxGetChars(a.get());
      for (std::size_t i = 0; i < v.rows; ++i)
        for (std::size_t j = 0; j < width; ++j) u[i + j * v.rows] = rows[i][j];
      return a;
    }
    case LUMO_LOGICAL: {
      mx::ArrayPtr a = checked(mxCreateLogicalMatrix(v.rows, v.cols));
      if (n != 0) std::memcpy(mxGetLogicals(a.get()), v.re, n);
      return a;
    }
    default:
      break;
  }
  if (v.cls < LUMO_DOUBLE || v.cls > LUMO_UINT64)
    throw UsageError{"lumblocks:parameter", where + ": unknown class"};
  const mxComplexity cx = v.complex ? mxCOMPLEX : mxREAL;
  if (v.sparse) {
    mx::ArrayPtr a = checked(mxCreateSparse(v.rows, v.cols, v.nnz, cx));
    if (v.nnz != 0) {
      std::memcpy(mxGetPr(a.get()), v.re, v.nnz * sizeof(double));
      if (v.complex) std::memcpy(mxGetPi(a.get()), v.im, v.nnz * sizeof(double));
    }
    mwIndex* ir = mxGetIr(a.get());
    mwIndex* jc = mxGetJc(a.get());
    for (std::size_t k = 0; k < v.nnz; ++k) ir[k] = static_cast<mwIndex>(v.ir[k]);
    for (std::size_t j = 0; j <= v.cols; ++j) jc[j] = static_cast<mwIndex>(v.jc[j]);
    return a;
  }
  mx::ArrayPtr a = checked(mxCreateNumericMatrix(v.rows, v.cols, kClasses[v.cls], cx));
  const std::size_t bytes = n * mx::classInfo(kClasses[v.cls]).elementSize;
  if (bytes != 0) {
    std::memcpy(mxGetData(a.get()), v.re, bytes);
    if (v.complex) std::memcpy(mxGetImagData(a.get()), v.im, bytes);
  }
  return a;
}

// The identifier of an engine error: what kind of thing went wrong.
std::string identifier(const sfengine::Error& e) {
  using K = sfengine::ErrorKind;
  switch (e.kind()) {
    case K::ModuleNotFound:
      return "lumblocks:moduleNotFound";
    case K::ModuleLoad:
      return "lumblocks:moduleLoad";
    case K::BlockStatus:
      // A refusal while the block sizes itself is a refused parameter.
      return e.callback() == "mdlInitializeSizes" || e.callback() == "mdlCheckParameters"
                 ? "lumblocks:parameter"
                 : "lumblocks:block";
    case K::ParameterCount:
      return "lumblocks:parameterCount";
    case K::MissingCallback:
      return "lumblocks:missingCallback";
    case K::GuardViolation:
      return "lumblocks:guard";
    case K::Allocation:
      return "lumblocks:allocation";
    case K::Protocol:
    case K::Usage:
      break;
  }
  return "lumblocks:protocol";
}

void fill(lumo_error* error, const std::string& id, const std::string& message) {
  if (error == nullptr) return;
  std::snprintf(error->identifier, sizeof error->identifier, "%s", id.c_str());
  std::snprintf(error->message, sizeof error->message, "%s", message.c_str());
}

// Runs f, turning every exception into *error; false when one was thrown.
template <typename F>
bool guarded(lumo_error* error, F&& f) {
  try {
    f();
    return true;
  } catch (const sfengine::Error& e) {
    fill(error, identifier(e), e.userMessage());
  } catch (const UsageError& e) {
    fill(error, e.identifier, e.message);
  } catch (const std::bad_alloc&) {
    fill(error, "lumblocks:allocation", "lumblocks_run: out of memory");
  } catch (const std::exception& e) {
    fill(error, "lumblocks:protocol", e.what());
  } catch (...) {
    fill(error, "lumblocks:protocol", "lumblocks_run: unknown error");
  }
  return false;
}

}  // namespace

struct lumo_run {
  std::unique_ptr<sfengine::FlushedMessages> messages;
  std::unique_ptr<sfengine::Block> block;
  std::vector<std::size_t> inWidths, outWidths;
};

LUMO_API lumo_run* lumo_start(const char* name, const lumo_value* params, size_t count,
                              lumo_print print, lumo_error* error) {
  std::unique_ptr<lumo_run> run;
  const bool ok = guarded(error, [&] {
    run = std::make_unique<lumo_run>();
    mx::ArrayList list;
    for (std::size_t i = 0; i < count; ++i)
      list.push_back(
          toArray(params[i], std::string(name) + ": parameter " + std::to_string(i + 1)));
    run->messages = std::make_unique<sfengine::FlushedMessages>(
        [print](const std::string& text) { if (print != nullptr) print(text.data(), text.size()); });
    // The options of sfhost run: a checking engine, contiguous inputs.
    sfengine::BlockOptions options;
    options.messages = &run->messages->stream();
    run->block = std::make_unique<sfengine::Block>(sfengine::loadModule(name, modulePath(), {sfengine::SymbolScope::ModuleFirst}), std::move(list), options);
    run->block->initialize();
    for (const auto& p : run->block->sizes().inputs)
      run->inWidths.push_back(static_cast<std::size_t>(p.width));
    for (const auto& p : run->block->sizes().outputs)
      run->outWidths.push_back(static_cast<std::size_t>(p.width));
  });
  return ok ? run.release() : nullptr;
}

LUMO_API size_t lumo_inputs(const lumo_run* run, const size_t** widths) {
  *widths = run->inWidths.data();
  return run->inWidths.size();
}

LUMO_API size_t lumo_outputs(const lumo_run* run, const size_t** widths) {
  *widths = run->outWidths.data();
  return run->outWidths.size();
}

LUMO_API int lumo_step(lumo_run* run, const double* const* inputs, double* const* outputs,
                       lumo_error* error) {
  const bool ok = guarded(error, [&] {
    sfengine::Block& block = *run->block;
    for (std::size_t p = 0; p < run->inWidths.size(); ++p)
      block.setInput(static_cast<int>(p), {inputs[p], run->inWidths[p]});
    block.outputs();
    for (std::size_t p = 0; p < run->outWidths.size(); ++p) {
      std::span<const double> out = block.output(static_cast<int>(p));
      if (!out.empty()) std::memcpy(outputs[p], out.data(), out.size() * sizeof(double));
    }
  });
  return ok ? 0 : 1;
}

LUMO_API int lumo_finish(lumo_run* run, lumo_error* error) {
  std::unique_ptr<lumo_run> owned(run);
  if (!owned) return 0;
  const bool ok = guarded(error, [&] {
    owned->block->terminate();
    owned->messages->stream().flush();
  });
  return ok ? 0 : 1;
}
