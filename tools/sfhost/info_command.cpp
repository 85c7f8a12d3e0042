// sfhost info NAME: every place the module is looked for, where it is
// found, whether it loads and which callbacks it has. sfhost info: every
// module the search path offers, the one each name finds.
#include <algorithm>
#include <set>
#include <sstream>

#include "command.hpp"
#include "files.hpp"
#include "notes.hpp"
#include "shown_text.hpp"

#ifndef LUM_VERSION
#error "the build passes LUM_VERSION, the project version"
#endif

namespace fs = std::filesystem;

namespace sfhost {

namespace {

// A --module-path that is no directory makes the answer exit code 2,
// after the list that shows it.
std::string optionProblem(const std::vector<PathEntry>& entries) {
  // The first bad --module-path entry in search order gives the error, so several bad directories
  // still make one message. A problem in an entry of any other origin only shows in the list and
  // leaves the exit code alone.
  for (const PathEntry& e : entries)
    if (e.origin == "--module-path" && !e.problem.empty())
      return modulePathError(e.dir.string(), e.problem);
  // An empty string means no error, and finish tests for exactly that.
  return "";
}

// The report is written before the throw, so the user sees the list as well as the error about the
// option. An option error takes precedence over `code`: a kBadInput passed in is then replaced by
// the exception.
int finish(const std::ostringstream& o, const std::string& optionError, int code) {
  writeStandardOutput(o.str());
  if (optionError.empty()) return code;
  throw InputError{optionError};
}

// A module name the search path offers, and the file a run given that
// name loads; `problem` says why a run refuses it or cannot ask for it.
struct Listed {
  std::string name;
  // Starts as the file met in the directory, and stays that when the lookup throws before it can
  // name another.
  fs::path file;
  std::string problem;
};

int list(const Common& common) {
  const std::vector<PathEntry> entries = searchPath(common.modulePath, false);
  const sfengine::SearchPath path = toSearchPath(entries, /*warn=*/false);
  std::ostringstream o;
  o << "search path:\n";
  std::vector<Listed> found;
  // Stems already listed. Each name gets one row, however many directories hold a file for it.
  std::set<std::string> names;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const PathEntry& e = entries[k];
    o << "  " << k + 1 << ". " << escapedText(e.dir.string()) << "  (" << e.origin << ")"
      << (e.problem.empty() ? "" : ": skipped, " + e.problem) << "\n";
    // A skipped entry still uses up its number, so the numbers match positions in the whole search
    // path.
    if (!e.problem.empty()) continue;
    std::vector<fs::path> here;
    // With the error_code forms a directory that cannot be read ends the loop instead of throwing,
    // and the other entries are still listed.
    std::error_code ec;
    for (fs::directory_iterator it(e.dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == sfengine::kModuleSuffix) here.push_back(it->path());
    // Directory iteration has no defined order; sorting keeps the output the same from run to run.
    std::sort(here.begin(), here.end());
    for (const fs::path& f : here) {
      const std::string stem = f.stem().string();
      if (!names.insert(stem).second) continue;
      // What a run asked for this name would take, or why no run can ask.
      Listed m{stem, f, ""};
      // The lookup goes over the whole path, not just this directory, so the row shows what a run
      // would really take. The catches are inside the loop so that one unusable name costs its own
      // row a note and not the rest of the list.
      try {
        m.file = sfengine::findModule(moduleName(stem), path).found;
        m.problem = sfengine::moduleFileProblem(m.file);
        if (!m.problem.empty()) m.problem = "a run refuses it: " + m.problem;
      } catch (const InputError& x) {
        m.problem = "skipped: " + x.message;
      } catch (const sfengine::Error& x) {
        m.problem = "skipped: " + std::string(x.what());
      }
      found.push_back(std::move(m));
    }
  }
  if (entries.empty()) o << "  (the search path is empty)\n";
  o << "modules found (sfhost info NAME tells whether one loads):\n";
  if (found.empty()) o << "  none\n";
  // Widths are measured on the escaped text, because that is what gets printed. With names "ab"
  // and "abcd" the width is 4, "ab" is followed by 4 blanks, and both files start after 8
  // characters.
  std::size_t width = 0;
  for (const Listed& m : found) width = std::max(width, escapedText(m.name).size());
  for (const Listed& m : found) {
    const std::string name = escapedText(m.name);
    o << "  " << name << std::string(width - name.size() + 2, ' ') << escapedText(m.file.string())
      << "\n";
    // Two leading blanks, the name column and the gap of two make width + 4, which puts the
    // problem right under the file.
    if (!m.problem.empty()) o << std::string(width + 4, ' ') << escapedText(m.problem) << "\n";
  }
  // Modules that a run refuses do not make the listing fail; only a bad --module-path does.
  return finish(o, optionProblem(entries), kOk);
}

int info(const Common& common, const std::string& word) {
  const std::string name = moduleName(word);
  const std::vector<PathEntry> entries = searchPath(common.modulePath, false);
  const std::string optionError = optionProblem(entries);
  std::ostringstream o;
  // Every return below goes through this, so the text gathered so far is written and the option
  // error raised on each way out.
  auto done = [&](int code) { return finish(o, optionError, code); };
  const sfengine::ModuleLookup lookup =
      sfengine::findModule(name, toSearchPath(entries, /*warn=*/false));
  o << "module: " << name << "\n";
  o << "looked for " << name << sfengine::kModuleSuffix << " in:\n";
  if (entries.empty()) o << "  (the search path is empty)\n";
  // Candidates and entries are paired by position; the bounds tests below cover a candidate with
  // no entry.
  for (std::size_t k = 0; k < lookup.candidates.size(); ++k) {
    const fs::path& c = lookup.candidates[k];
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // present.
    const bool exists = fs::exists(fs::symlink_status(c, ec));
    const std::string problem = k < entries.size() ? entries[k].problem : std::string();
    // The order of the tests matters: a skipped entry is reported as skipped even if the file
    // exists, and "present, not used" is left for a file that another candidate was chosen over.
    o << "  " << k + 1 << ". " << escapedText(c.string()) << "  ("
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
         "separated by ':')\n"
      << lumcat::notFound(name, toSearchPath(entries, /*warn=*/false)) << "\n";
    return done(kBadInput);
  }
  o << "found: " << escapedText(lookup.found.string()) << "\n";
  // Finding and loading are separate answers: a file that is found but fails to load still prints
  // its place above, then the reason, and ends with kBadInput.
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
    // Only the optional callbacks are tested; the other four are ones an S-function has to define.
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
  // The option writes into this string when the command line is parsed, after this function has
  // returned. The handler's copy of the pointer keeps the string alive until then.
  auto name = std::make_shared<std::string>();
  CLI::Option* given = sub.add_option(
      "name", *name,
      "S-function name of the module; without it, the modules the search path offers");
  sub.footer(
      "Examples:\n"
      "  sfhost info                                  # the search path and its modules\n"
      "  sfhost info lumfactor                        # where it is found, whether it loads\n"
      "  sfhost --module-path build/dev/modules info lumprod");
  // The count tells a missing name from an empty one: `info ""` goes to info and has its name
  // checked, not to the list.
  return [name, given](const Common& common) {
    return given->count() == 0 ? list(common) : info(common, *name);
  };
}

}  // namespace sfhost
