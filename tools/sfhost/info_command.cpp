// sfhost info NAME: every place the module is looked for, where it is
// found, whether it loads and which callbacks it has.
#include <sstream>

#include "command.hpp"
#include "files.hpp"

#ifndef LUM_VERSION
#error "the build passes LUM_VERSION, the project version"
#endif

namespace fs = std::filesystem;

namespace sfhost {

namespace {

int info(const Common& common, const std::string& word) {
  const std::string name = moduleName(word);
  const std::vector<PathEntry> entries = searchPath(common.modulePath, false);
  // A --module-path that is no directory makes the answer exit code 2,
  // after the list that shows it.
  std::string optionError;
  for (const PathEntry& e : entries)
    if (optionError.empty() && e.origin == "--module-path" && !e.problem.empty())
      optionError = modulePathError(e.dir.string(), e.problem);
  std::ostringstream o;
  auto done = [&](int code) {
    writeStandardOutput(o.str());
    if (optionError.empty()) return code;
    throw InputError{optionError};
  };
  const sfengine::ModuleLookup lookup =
      sfengine::findModule(name, toSearchPath(entries, /*warn=*/false));
  o << "module: " << name << "\n";
  o << "looked for " << name << sfengine::kModuleSuffix << " in:\n";
  if (entries.empty()) o << "  (the search path is empty)\n";
  for (std::size_t k = 0; k < lookup.candidates.size(); ++k) {
    const fs::path& c = lookup.candidates[k];
    std::error_code ec;
    const bool exists = fs::exists(c, ec);
    const std::string problem = k < entries.size() ? entries[k].problem : std::string();
    o << "  " << k + 1 << ". " << c.string() << "  ("
      << (k < entries.size() ? entries[k].origin : std::string("search path")) << "): "
      << (!problem.empty()        ? "skipped, " + problem
          : c == lookup.found     ? std::string("found")
          : exists                ? std::string("present, not used")
                                  : std::string("not there"))
      << "\n";
  }
  if (lookup.found.empty()) {
    o << "found: no\n"
      << "set the search path with --module-path DIR or LUM_MODULE_PATH (directories "
         "separated by ':')\n";
    return done(kBadInput);
  }
  o << "found: " << lookup.found.string() << "\n";
  try {
    auto module = sfengine::loadModule(name, toSearchPath(entries, /*warn=*/false));
    o << "loads: yes\n";
    // A module of another version is used all the same; this says so.
    const std::string& built = module->builtVersion();
    o << "version: "
      << (built.empty()           ? std::string("unknown (the module carries no version)")
          : built == LUM_VERSION  ? built
                                  : built + " (this sfhost is " LUM_VERSION
                                            "; the module is used all the same)")
      << "\n";
    o << "callbacks: mdlInitializeSizes";
    if (module->callbacks().checkParameters) o << ", mdlCheckParameters";
    o << ", mdlInitializeSampleTimes";
    if (module->callbacks().start) o << ", mdlStart";
    o << ", mdlOutputs, mdlTerminate\n";
  } catch (const sfengine::Error& e) {
    o << "loads: no\n  " << e.userMessage() << "\n";
    return done(kBadInput);
  }
  return done(kOk);
}

}  // namespace

Handler declareInfo(CLI::App& sub) {
  auto name = std::make_shared<std::string>();
  sub.add_option("name", *name, "S-function name of the module")->required();
  return [name](const Common& common) { return info(common, *name); };
}

}  // namespace sfhost
