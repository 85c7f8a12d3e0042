// Finding, loading and registering S-function modules, and the
// command-line call.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "engine.hpp"
#include "mex_runtime.hpp"
#include "simstruc.h"

#ifndef LUM_MODULE_SUFFIX
#error "the build passes LUM_MODULE_SUFFIX, the plug-in extension"
#endif

namespace sfengine {

// Appended to the module name as it stands, with no dot put in between.
const char* const kModuleSuffix = LUM_MODULE_SUFFIX;

// Directories from the environment come ahead of the fallback ones, and findModule takes the first
// match, so the environment can override an installed module. Empty entries are dropped: "/a::/b"
// gives /a and /b, and does not mean the current directory.
SearchPath SearchPath::fromEnvironment(
    std::vector<std::filesystem::path> fallback) {
  SearchPath path;
  if (const char* env = std::getenv("LUM_MODULE_PATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) path.dirs.emplace_back(std::string(dir));
      // The last entry has no colon. Without this exit, npos + 1 would wrap to 0, nothing would be
      // removed and the loop would never end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (auto& dir : fallback) path.dirs.push_back(std::move(dir));
  return path;
}

namespace {

// A module name is a file name without its extension: anything that could
// step into another directory is refused rather than looked up.
void checkModuleName(const std::string& name, const SearchPath& path) {
  const std::string suffix = kModuleSuffix;
  // Throws every time, so each check below can rely on the ones before it.
  auto refuse = [&](const std::string& why) {
    throw Error(ErrorKind::ModuleNotFound,
                "'" + name + "' is not a module name: " + why);
  };
  if (name.empty()) refuse("the name is empty");
  // An embedded NUL would cut the path short once it is passed on as a C string.
  if (name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name == "." || name == "..")
    refuse(
        "give the S-function name alone, without a directory; set where "
        "modules are found with " + path.howToSet);
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    refuse("give the S-function name without the extension " + suffix);
}

std::string notFoundMessage(const ModuleLookup& lookup, const SearchPath& path) {
  std::string msg = "module '" + lookup.name + "' not found: ";
  if (lookup.candidates.empty()) {
    msg += "the module search path is empty";
  } else {
    msg += "looked for";
    for (const auto& c : lookup.candidates) msg += "\n  " + c.string();
  }
  msg += "\nset the search path with " + path.howToSet;
  return msg;
}

}  // namespace

// The first directory that holds the file wins, but the loop runs on so that candidates lists
// every place for the error message. With lstat a dangling link counts as found: the load then
// stops with a message about that link instead of quietly taking a module from a later directory.
ModuleLookup findModule(const std::string& name, const SearchPath& path) {
  checkModuleName(name, path);
  ModuleLookup lookup;
  lookup.name = name;
  const std::string file = name + kModuleSuffix;
  for (const auto& dir : path.dirs) {
    auto candidate = dir / file;
    lookup.candidates.push_back(candidate);
    struct stat st{};
    if (lookup.found.empty() && ::lstat(candidate.c_str(), &st) == 0)
      lookup.found = candidate;
  }
  return lookup;
}

namespace {

// The last return also serves a mode of 0, which the caller passes when fstat failed.
std::string kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The end of the last byte the program headers of the ELF object open on
// `fd` (of `size` bytes) map from the file, or 0 when it is no ELF object
// of this machine; SIZE_MAX when its headers themselves lie past the end.
std::uint64_t mappedExtent(int fd, std::uint64_t size) {
  ElfW(Ehdr) h{};
  // 0 can never exceed the file size, so the caller raises no objection to such a file and leaves
  // the verdict to dlopen.
  if (size < sizeof h || ::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return 0;
  constexpr unsigned char kNativeClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
  // The loop below steps through the table by sizeof(ElfW(Phdr)), so the file's entry size has to
  // agree.
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != kNativeClass ||
      h.e_phentsize != sizeof(ElfW(Phdr)))
    return 0;
  const std::uint64_t tableEnd =
      static_cast<std::uint64_t>(h.e_phoff) + std::uint64_t{h.e_phnum} * sizeof(ElfW(Phdr));
  // e_phoff is tested by itself because a huge value could wrap tableEnd round to a small number.
  if (h.e_phoff > size || tableEnd > size) return SIZE_MAX;
  // For example, a table at offset 64 with two 56-byte entries ends at 176; a PT_LOAD segment at
  // offset 4096 with 512 file bytes then raises the extent to 4608.
  std::uint64_t extent = tableEnd;
  for (ElfW(Half) k = 0; k < h.e_phnum; ++k) {
    ElfW(Phdr) ph{};
    const off_t at = static_cast<off_t>(h.e_phoff + std::uint64_t{k} * sizeof ph);
    if (::pread(fd, &ph, sizeof ph, at) != static_cast<ssize_t>(sizeof ph)) return SIZE_MAX;
    if (ph.p_type != PT_LOAD) continue;
    std::uint64_t end = 0;
    // p_filesz counts here, not p_memsz: the loader fills the remainder with zeros, and the file
    // need not hold it.
    if (__builtin_add_overflow(std::uint64_t{ph.p_offset}, std::uint64_t{ph.p_filesz}, &end))
      return SIZE_MAX;
    extent = std::max(extent, end);
  }
  return extent;
}

}  // namespace

// Returns the reason the file can't be loaded, or "" when none was found; dlopen may still refuse
// it. The length matters because touching a mapped page beyond the end of a file raises SIGBUS,
// which would kill the process instead of returning an error.
std::string moduleFileProblem(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) {
    // Saved at once, since the lstat below may overwrite errno.
    const int error = errno;
    struct stat link{};
    // stat follows links and lstat does not, so ENOENT from the first and success from the second
    // mean a link with a missing target.
    if (error == ENOENT && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::error_code ec;
      const std::filesystem::path to = std::filesystem::read_symlink(file, ec);
      return "it is a symbolic link to '" + to.string() + "', which does not exist";
    }
    return std::strerror(error);
  }
  if (!S_ISREG(st.st_mode)) return "it is " + kindOfFile(st.st_mode) + ", not a module file";
  // The path may have been replaced since the stat; O_NONBLOCK keeps the open from waiting for a
  // writer if it now names a FIFO.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat opened{};
  // Type and size are taken from the descriptor, so they describe the very file whose headers are
  // read.
  const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  const std::uint64_t extent = regular ? mappedExtent(fd, size) : 0;
  ::close(fd);
  if (!regular) return "it is " + kindOfFile(opened.st_mode) + ", not a module file";
  if (extent > size)
    return "it is cut short: " + std::to_string(size) + " bytes, where " +
           (extent == SIZE_MAX ? std::string("its headers need more")
                               : "its segments need " + std::to_string(extent)) +
           " (an interrupted copy?)";
  return "";
}

// The entry and method pointers lead into the loaded object, so they must not be used after this.
Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::shared_ptr<Module> loadModule(const std::string& name,
                                   const SearchPath& path,
                                   const LoadOptions& options) {
  ModuleLookup lookup = findModule(name, path);
  if (lookup.found.empty())
    throw Error(ErrorKind::ModuleNotFound, notFoundMessage(lookup, path));

  if (const std::string problem = moduleFileProblem(lookup.found); !problem.empty())
    throw Error(ErrorKind::ModuleLoad, "cannot load module '" + name + "' from " +
                                           lookup.found.string() + ": " + problem);

  // Owned from here on: any throw below runs ~Module, which closes the handle if dlopen gave one.
  std::shared_ptr<Module> module(new Module);
  module->name_ = name;
  module->file_ = lookup.found;

  // Clears an older error, so that the text read after dlopen belongs to this load.
  dlerror();
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a later call;
  // RTLD_LOCAL keeps each module's symbols, mexFunction among them, from serving other modules.
  int flags = RTLD_NOW | RTLD_LOCAL;
  // With deep binding the module's own symbols and those of its dependencies are searched before
  // the global ones.
  if (options.scope == SymbolScope::ModuleFirst) flags |= RTLD_DEEPBIND;
  module->handle_ = dlopen(lookup.found.c_str(), flags);
  if (module->handle_ == nullptr) {
    const char* why = dlerror();
    throw Error(ErrorKind::ModuleLoad,
                "cannot load module '" + name + "' from " +
                    lookup.found.string() + ": " +
                    (why != nullptr ? why : "unknown loader error"));
  }
  void* entry = dlsym(module->handle_, "mexFunction");
  if (entry == nullptr)
    throw Error(ErrorKind::ModuleLoad,
                lookup.found.string() +
                    " has no entry mexFunction: it is not an S-function "
                    "module");
  module->entry_ = reinterpret_cast<Module::Entry>(entry);
  module->builtVersion_ = builtVersionAt(entry);

  // The wrapper checks the layout and the name we loaded it under, and
  // fills in the method table of this scratch SimStruct.
  SimStruct scratch;
  // Zeroed first, so a method the module doesn't supply stays null for the tests below.
  std::memset(&scratch, 0, sizeof scratch);
  scratch.layoutVersion = SS_LAYOUT_VERSION;
  scratch.layoutSize = sizeof scratch;
  // Registration reuses the ordinary entry: SS_REGISTER_NLHS as the output count marks the call,
  // and the single argument is really the scratch SimStruct.
  const mxArray* arg = reinterpret_cast<const mxArray*>(&scratch);
  try {
    mexrt::CallScope scope(module->name_.c_str(), &std::cerr);
    module->entry_(SS_REGISTER_NLHS, nullptr, 1, &arg);
  } catch (const mexrt::MexError& e) {
    throw Error(ErrorKind::ModuleLoad, e.what());
  } catch (const std::exception& e) {
    throw Error(ErrorKind::ModuleLoad,
                "module '" + name + "' failed to register: " + e.what());
  } catch (...) {
    throw Error(ErrorKind::ModuleLoad,
                "module '" + name + "' failed to register (unknown exception)");
  }
  const ssMethods& m = scratch.methods;
  if (m.initializeSizes == nullptr || m.initializeSampleTimes == nullptr ||
      m.outputs == nullptr || m.terminate == nullptr ||
      scratch.sfunctionLevel != 2)
    throw Error(ErrorKind::ModuleLoad,
                "module '" + name +
                    "' did not register as a level-2 S-function with "
                    "mdlInitializeSizes, mdlInitializeSampleTimes, mdlOutputs "
                    "and mdlTerminate");
  // Copied, because scratch ends with this function.
  module->methods_ = m;
  module->callbacks_.checkParameters = m.checkParameters != nullptr;
  module->callbacks_.start = m.start != nullptr;
  return module;
}

// Returns max(nlhs, 1) entries, so a call with nlhs 0 still yields one, null if the module set
// nothing.
mx::ArrayList Module::call(int nlhs, const std::vector<const mxArray*>& args,
                           std::ostream* messages) const {
  if (nlhs < 0)
    throw Error(ErrorKind::Usage,
                name_ + ": a command-line call asks for 0 or more outputs");
  // The entry takes its argument count as an int.
  if (args.size() > static_cast<std::size_t>(INT_MAX))
    throw Error(ErrorKind::Usage, name_ + ": too many arguments");
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == nullptr)
      throw Error(ErrorKind::Usage,
                  name_ + ": argument " + std::to_string(i + 1) + " is null");

  // As in the interpreter, there is always room for one output.
  std::vector<mxArray*> plhs(nlhs > 0 ? static_cast<std::size_t>(nlhs) : 1,
                             nullptr);
  // Destroys outputs the module had already created before it threw.
  auto release = [&] {
    for (mxArray*& a : plhs) {
      if (a != nullptr) mxDestroyArray(a);
      a = nullptr;
    }
  };
  // A copy, so a module that overwrites its argument array leaves the caller's vector alone.
  std::vector<const mxArray*> prhs(args);
  try {
    mexrt::CallScope scope(name_.c_str(),
                           messages != nullptr ? messages : &std::cerr);
    entry_(nlhs, plhs.data(), static_cast<int>(prhs.size()),
           prhs.empty() ? nullptr : prhs.data());
  } catch (const mexrt::MexError& e) {
    release();
    // An error the module raised itself keeps its own text and kind; any other exception is
    // reported as Protocol.
    throw Error(ErrorKind::BlockStatus, e.what());
  } catch (const std::exception& e) {
    release();
    throw Error(ErrorKind::Protocol,
                name_ + ": the command-line call failed: " + e.what());
  } catch (...) {
    release();
    throw Error(ErrorKind::Protocol,
                name_ + ": the command-line call failed (unknown exception)");
  }
  mx::ArrayList result;
  result.reserve(plhs.size());
  for (mxArray* a : plhs) result.emplace_back(a);
  return result;
}

}  // namespace sfengine
