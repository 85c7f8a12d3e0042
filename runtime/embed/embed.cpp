// The embedding layer (lumblocks_embed.h): the engine behind a C interface
// of plain arrays. It knows no module and no front end: the parameters come
// as lumblocks_value arrays and become arrays of our array library, errors
// leave as a kind and a message. No exception leaves this file.
#include "lumblocks_embed.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine.hpp"
#include "flushed_messages.hpp"
#include "mx_classes.hpp"
#include "mx_text.hpp"
#include "notes.hpp"
#include "ordered_outputs.hpp"
#include "ports.hpp"

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define LUMBLOCKS_API extern "C" __attribute__((visibility("default")))

namespace {

// A parameter that cannot become an array, found before the engine is
// asked.
struct ConversionError {
  // Names the parameter, and within a cell array the cell; guarded passes it on as
  // LUMBLOCKS_PARAMETER.
  std::string message;
};

// Modules are looked for on LUM_MODULE_PATH, then in the front end's
// folder beside the library that holds this file.
sfengine::SearchPath modulePath(const lumblocks_options& options) {
  // Stays empty when no folder is given or the library's own file cannot be determined. The
  // address of lumblocks_open leads dladdr to this library rather than to the host program: a
  // library in app/bin with the folder "../blocks" gives app/blocks.
  std::vector<std::filesystem::path> fallback;
  Dl_info self;
  if (options.module_folder != nullptr &&
      dladdr(reinterpret_cast<void*>(&lumblocks_open), &self) != 0 && self.dli_fname != nullptr)
    fallback.push_back(
        (std::filesystem::path(self.dli_fname).parent_path() / options.module_folder)
            .lexically_normal());
  sfengine::SearchPath path = sfengine::SearchPath::fromEnvironment(std::move(fallback));
  if (options.path_hint != nullptr) path.howToSet = options.path_hint;
  return path;
}

// Every module is loaded once per process, by the file the lookup finds:
// a later open of the same file reuses it, one that finds another file (a
// changed LUM_MODULE_PATH) loads that one.
std::shared_ptr<const sfengine::Module> loadOnce(const std::string& name,
                                                 const sfengine::SearchPath& path,
                                                 bool ownSymbolsFirst) {
  // Held while loading as well, so two threads that open the same module at once do not both load
  // it.
  static std::mutex mutex;
  // The symbol scope is part of the key because it is fixed at loading: one file asked for in both
  // scopes has two entries. The map's shared pointers keep a module loaded after its last block is
  // closed.
  static std::map<std::pair<std::filesystem::path, bool>,
                  std::shared_ptr<const sfengine::Module>>
      loaded;
  const sfengine::ModuleLookup lookup = sfengine::findModule(name, path);
  const std::lock_guard<std::mutex> lock(mutex);
  // A failed lookup is not reported here; it falls through to lumcat::loadModule, which throws the
  // error with the closest name and the list of blocks.
  if (!lookup.found.empty()) {
    const auto it = loaded.find({lookup.found, ownSymbolsFirst});
    if (it != loaded.end()) return it->second;
  }
  const sfengine::LoadOptions options{ownSymbolsFirst ? sfengine::SymbolScope::ModuleFirst
                                                      : sfengine::SymbolScope::Process};
  std::shared_ptr<const sfengine::Module> module = lumcat::loadModule(name, path, options);
  // Reached only after a successful load, so a failed one leaves no entry and the next open tries
  // again.
  loaded[{module->file(), ownSymbolsFirst}] = module;
  return module;
}

// UTF-8 text to UTF-16 code units, by the array library's rules (as
// sfhost reads a char literal; a malformed sequence becomes U+FFFD).
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (const char32_t c : mx::codePointsFromUtf8(s)) {
    // Code points above U+FFFF take a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
    // ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Indexed directly by lumblocks_value's cls, so the order here must follow the LUMBLOCKS_ class
// constants from DOUBLE to UINT64.
const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                              mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                              mxINT64_CLASS,  mxUINT64_CLASS};

// Takes ownership of a new array. A null result becomes bad_alloc, which guarded reports as
// LUMBLOCKS_ALLOCATION.
mx::ArrayPtr checked(mxArray* a) {
  if (a == nullptr) throw std::bad_alloc();
  return mx::ArrayPtr(a);
}

// The array of our library for one parameter.
mx::ArrayPtr toArray(const lumblocks_value& v, const std::string& where) {
  const std::size_t n = v.rows * v.cols;
  switch (v.cls) {
    case LUMBLOCKS_CELL: {
      mx::ArrayPtr c = checked(mxCreateCellMatrix(v.rows, v.cols));
      // Cells may hold cells, hence the recursion. release hands each element to the cell array,
      // which owns it from then on; messages gain the position, as in "parameter 2, cell 3".
      for (std::size_t k = 0; k < n; ++k)
        mxSetCell(c.get(), k,
                  toArray(v.cells[k], where + ", cell " + std::to_string(k + 1)).release());
      return c;
    }
    case LUMBLOCKS_CHAR: {
      // The bytes are stored by columns, so row i is gathered from i, i + rows and so on. A whole
      // row is needed before decoding, as one UTF-8 character can spread over several columns.
      const auto* bytes = static_cast<const char*>(v.re);
      std::vector<std::u16string> rows;
      for (std::size_t i = 0; i < v.rows; ++i) {
        std::string row;
        for (std::size_t j = 0; j < v.cols; ++j) row.push_back(bytes[i + j * v.rows]);
        rows.push_back(utf16(row));
        // Rows of equal byte length can still differ in characters: two bytes hold "ab" or a
        // single accented letter.
        if (rows.back().size() != rows.front().size())
          throw ConversionError{where + ": the rows of the text hold different numbers of characters"};
      }
      // With no rows there is no front() to take the width from.
      if (rows.empty()) return checked(mxCreateString(""));
      const std::size_t width = rows.front().size();
      const std::string blank(width, ' ');
      // The blank strings only give the new matrix its size; its characters are then written one
      // by one as UTF-16 units, by columns.
      std::vector<const char*> blanks(v.rows, blank.c_str());
      mx::ArrayPtr a = checked(mxCreateCharMatrixFromStrings(v.rows, blanks.data()));
      mxChar* u = mxGetChars(a.get());
      for (std::size_t i = 0; i < v.rows; ++i)
        for (std::size_t j = 0; j < width; ++j) u[i + j * v.rows] = rows[i][j];
      return a;
    }
    case LUMBLOCKS_LOGICAL: {
      mx::ArrayPtr a = checked(mxCreateLogicalMatrix(v.rows, v.cols));
      // Copies one byte per element; for an empty array v.re is not touched and may be null.
      if (n != 0) std::memcpy(mxGetLogicals(a.get()), v.re, n);
      return a;
    }
    default:
      break;
  }
  // The classes with a case of their own have returned by now. The check has to come before cls is
  // used as an index into kClasses.
  if (v.cls < LUMBLOCKS_DOUBLE || v.cls > LUMBLOCKS_UINT64)
    throw ConversionError{where + ": unknown class"};
  const mxComplexity cx = v.complex ? mxCOMPLEX : mxREAL;
  // Sparse values are doubles whatever numeric class is named, so re, and im for complex ones,
  // must hold nnz doubles.
  if (v.sparse) {
    mx::ArrayPtr a = checked(mxCreateSparse(v.rows, v.cols, v.nnz, cx));
    if (v.nnz != 0) {
      std::memcpy(mxGetPr(a.get()), v.re, v.nnz * sizeof(double));
      if (v.complex) std::memcpy(mxGetPi(a.get()), v.im, v.nnz * sizeof(double));
    }
    mwIndex* ir = mxGetIr(a.get());
    mwIndex* jc = mxGetJc(a.get());
    for (std::size_t k = 0; k < v.nnz; ++k) ir[k] = static_cast<mwIndex>(v.ir[k]);
    // jc has one entry more than there are columns, the last being the count of nonzeros: columns
    // with 1, 0 and 2 of them give 0, 1, 1, 3.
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

// The kind of an engine error: what sort of thing went wrong.
int kindOf(const sfengine::Error& e) {
  using K = sfengine::ErrorKind;
  // There is no default label: a kind without a case ends as LUMBLOCKS_PROTOCOL, like Protocol and
  // Usage.
  switch (e.kind()) {
    case K::ModuleNotFound:
      return LUMBLOCKS_MODULE_NOT_FOUND;
    case K::ModuleLoad:
      return LUMBLOCKS_MODULE_LOAD;
    case K::BlockStatus:
      // A refusal while the block sizes itself is a refused parameter.
      return e.callback() == "mdlInitializeSizes" || e.callback() == "mdlCheckParameters"
                 ? LUMBLOCKS_PARAMETER
                 : LUMBLOCKS_BLOCK;
    case K::ParameterCount:
      return LUMBLOCKS_PARAMETER_COUNT;
    case K::MissingCallback:
      return LUMBLOCKS_MISSING_CALLBACK;
    case K::GuardViolation:
      return LUMBLOCKS_GUARD;
    case K::Allocation:
      return LUMBLOCKS_ALLOCATION;
    case K::Protocol:
    case K::Usage:
      break;
  }
  return LUMBLOCKS_PROTOCOL;
}

// error may be null, and the details are then dropped. snprintf cuts a long text to the field and
// still terminates it, and the "%s" keeps percent signs in a message from being read as a format.
void fill(lumblocks_error* error, int kind, const std::string& message, const std::string& text) {
  if (error == nullptr) return;
  error->kind = kind;
  std::snprintf(error->message, sizeof error->message, "%s", message.c_str());
  std::snprintf(error->text, sizeof error->text, "%s", text.c_str());
}

// Runs f, turning every exception into *error; false when one was thrown.
// `who` names the block where the engine's message does not.
template <typename F>
bool guarded(lumblocks_error* error, const std::string& who, F&& f) {
  try {
    f();
    // Success overwrites the struct too, so a caller that reuses it does not see an earlier error.
    fill(error, LUMBLOCKS_OK, "", "");
    return true;
  } catch (const sfengine::Error& e) {
    // message gets the wording meant for the user, text the engine's plain what(). The handlers
    // for OptionError and bad_alloc must stay above that for std::exception, their base, or their
    // kinds would be lost.
    fill(error, kindOf(e), e.userMessage(), e.what());
  } catch (const ConversionError& e) {
    fill(error, LUMBLOCKS_PARAMETER, e.message, e.message);
  } catch (const lumcat::OptionError& e) {
    fill(error, LUMBLOCKS_OPTION, e.what(), e.what());
  } catch (const std::bad_alloc&) {
    fill(error, LUMBLOCKS_ALLOCATION, who + ": out of memory", "out of memory");
  } catch (const std::exception& e) {
    fill(error, LUMBLOCKS_PROTOCOL, e.what(), e.what());
  } catch (...) {
    fill(error, LUMBLOCKS_PROTOCOL, "unknown error", "unknown error");
  }
  return false;
}

// declared may be shorter than shapes; ports beyond its end get a feedthrough flag of 0, as all
// outputs do, for which an empty list is passed.
std::vector<lumblocks_port> portsOf(const std::vector<lumcat::PortShape>& shapes,
                                    const std::vector<sfengine::PortSize>& declared) {
  std::vector<lumblocks_port> ports;
  for (std::size_t p = 0; p < shapes.size(); ++p)
    ports.push_back({shapes[p].width, shapes[p].rows, shapes[p].cols,
                     p < declared.size() && declared[p].directFeedThrough ? 1 : 0});
  return ports;
}

// An unknown vector value would silently count as none here, so lumblocks_open rejects it
// beforehand.
lumcat::OutputOptions outputOptions(const lumblocks_options& o) {
  lumcat::OutputOptions out;
  out.descending = o.descending != 0;
  out.canonicalSigns = o.canonical_signs != 0;
  if (o.vector == LUMBLOCKS_VECTOR_BESIDE) out.vector = lumcat::OutputOptions::Vector::beside;
  if (o.vector == LUMBLOCKS_VECTOR_INSTEAD) out.vector = lumcat::OutputOptions::Vector::instead;
  return out;
}

}  // namespace

struct lumblocks_block {
  // Declared before block, and so destroyed after it: the block holds a pointer to this stream and
  // may need it until its own end.
  std::unique_ptr<sfengine::FlushedMessages> messages;
  std::unique_ptr<sfengine::Block> block;
  std::vector<lumblocks_port> inputs, outputs;
  std::unique_ptr<lumcat::OrderedOutputs> ordered;
  std::vector<std::span<const double>> moduleOutputs;  // of each step
  // Stays false for a block opened for its sizes only, which lumblocks_step then refuses.
  bool started = false;
};

// Converts the parameters, loads the module, sizes the block and, unless only sizes are wanted,
// starts it. A failure at any point returns null with *error filled, and what was built so far is
// destroyed with b. On success the caller owns the block and gives it back to lumblocks_close.
LUMBLOCKS_API lumblocks_block* lumblocks_open(const char* name, const lumblocks_value* params,
                                              size_t count, const lumblocks_options* options,
                                              lumblocks_error* error) {
  std::unique_ptr<lumblocks_block> b;
  // Null options count as all zeros: no print function, no output options, ports numbered from 1,
  // and the block is started.
  const lumblocks_options none{};
  const lumblocks_options& o = options != nullptr ? *options : none;
  const std::string module = name != nullptr ? name : "";
  const bool ok = guarded(error, module, [&] {
    b = std::make_unique<lumblocks_block>();
    mx::ArrayList list;
    for (std::size_t i = 0; i < count; ++i)
      list.push_back(toArray(params[i], module + ": parameter " + std::to_string(i + 1)));
    // Captured by value because the callback outlives this call, while the options struct need
    // not. The context itself has to stay valid until the block is closed.
    const lumblocks_print print = o.print;
    void* const context = o.print_context;
    b->messages = std::make_unique<sfengine::FlushedMessages>([print, context](const std::string& text) {
      if (print != nullptr) print(context, text.data(), text.size());
    });
    sfengine::BlockOptions bo;
    if (o.label != nullptr) bo.path = o.label;
    bo.checking = o.checking != 0;
    bo.messages = &b->messages->stream();
    bo.firstPort = o.ports_from_zero != 0 ? 0 : 1;
    if (o.vector < LUMBLOCKS_VECTOR_NONE || o.vector > LUMBLOCKS_VECTOR_INSTEAD)
      throw lumcat::OptionError((o.label != nullptr ? o.label : module) + ": vector " +
                                std::to_string(o.vector) + " is none of LUMBLOCKS_VECTOR_*");
    b->block = std::make_unique<sfengine::Block>(
        loadOnce(module, modulePath(o), o.own_symbols_first != 0), std::move(list), bo);
    // Must come before portsOf, which reads the sizes the module declares in this call.
    lumcat::initializeSizes(*b->block);
    const lumcat::Ports ports = lumcat::portsOf(*b->block);
    b->ordered = std::make_unique<lumcat::OrderedOutputs>(ports, outputOptions(o), b->block->path());
    b->inputs = portsOf(ports.inputs, b->block->sizes().inputs);
    // Taken from ordered, so the caller sees the vector of values when it asked for one;
    // moduleOutputs below keeps the module's own count, which can be one less.
    b->outputs = portsOf(b->ordered->outputs(), {});
    b->moduleOutputs.resize(ports.outputs.size());
    if (o.sizes_only == 0) {
      b->block->initializeSampleTimes();
      b->block->start();
      b->started = true;
    }
  });
  return ok ? b.release() : nullptr;
}

// The ports belong to the block, and the pointer is good until it is closed.
LUMBLOCKS_API size_t lumblocks_inputs(const lumblocks_block* block, const lumblocks_port** ports) {
  *ports = block->inputs.data();
  return block->inputs.size();
}

// A caller needs this many buffers for a step, each of its port's width, including the vector's
// when it was asked for beside the matrix.
LUMBLOCKS_API size_t lumblocks_outputs(const lumblocks_block* block, const lumblocks_port** ports) {
  *ports = block->outputs.data();
  return block->outputs.size();
}

// Returns 0 on success and 1 on failure. The caller's output buffers are written only after the
// module's outputs call has succeeded.
LUMBLOCKS_API int lumblocks_step(lumblocks_block* block, const double* const* inputs,
                                 double* const* outputs, lumblocks_error* error) {
  const bool ok = guarded(error, block->block->path(), [&] {
    if (!block->started)
      throw sfengine::Error(sfengine::ErrorKind::Usage,
                            block->block->path() + ": the block was opened for its sizes only");
    sfengine::Block& b = *block->block;
    // Each inputs[p] must hold as many doubles as lumblocks_inputs gives for that port's width.
    for (std::size_t p = 0; p < block->inputs.size(); ++p)
      b.setInput(static_cast<int>(p), {inputs[p], block->inputs[p].width});
    b.outputs();
    // Fetched anew at each step, into a list sized when the block was opened.
    for (std::size_t p = 0; p < block->moduleOutputs.size(); ++p)
      block->moduleOutputs[p] = b.output(static_cast<int>(p));
    block->ordered->apply(block->moduleOutputs, outputs);
  });
  return ok ? 0 : 1;
}

// Frees the block even when terminate fails, so the pointer must not be used again whatever is
// returned. A null block is accepted and counts as success.
LUMBLOCKS_API int lumblocks_close(lumblocks_block* block, lumblocks_error* error) {
  std::unique_ptr<lumblocks_block> owned(block);
  if (!owned) {
    fill(error, LUMBLOCKS_OK, "", "");
    return 0;
  }
  const bool ok = guarded(error, owned->block->path(), [&] {
    owned->block->terminate();
    // Comes after terminate so that text the module prints on its way out still reaches the print
    // function.
    owned->messages->stream().flush();
  });
  return ok ? 0 : 1;
}
