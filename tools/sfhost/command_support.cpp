/*
 * Turns words of the command line into what the subcommands work with: a module search path, a
 * module name and arrays. The path is built in two steps. searchPath collects directories with
 * their origin and any problem, and toSearchPath warns about the problems and hands the
 * directories to the engine. Literals likewise works in two steps, parsing every word before
 * making arrays, and keeps texts and labels so that errors from either step can name the word.
 */
#include <iostream>

#include "command.hpp"
#include "literal.hpp"
#include "shown_text.hpp"

#ifndef LUM_SFHOST_MODULE_DIR
#error "the build passes LUM_SFHOST_MODULE_DIR, the module directory relative to sfhost"
#endif

namespace fs = std::filesystem;

namespace sfhost {

// Follows the Linux link /proc/self/exe. On failure the result is empty, and searchPath then
// leaves out the default directory.
fs::path executableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

namespace {

// "" for a directory, else what it is instead.
std::string directoryProblem(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (fs::is_directory(st)) return "";
  // Tested before ec, because a missing path may set the error code as well and would then be
  // reported as unreadable.
  if (st.type() == fs::file_type::not_found) return "no such directory";
  if (ec) return "cannot be read: " + ec.message();
  return "not a directory";
}

}  // namespace

std::string modulePathError(const std::string& dir, const std::string& problem) {
  return "--module-path " + quotedPath(dir) + ": " + problem;
}

std::vector<PathEntry> searchPath(const std::vector<std::string>& cliDirs, bool refuseBadOption) {
  std::vector<PathEntry> out;
  for (const std::string& d : cliDirs) {
    std::string problem = directoryProblem(d);
    // The first bad option ends the search. With refuseBadOption false the problem is stored in
    // the entry instead.
    if (refuseBadOption && !problem.empty()) throw InputError{modulePathError(d, problem)};
    out.push_back({d, "--module-path", std::move(problem)});
  }
  // A bad directory from the environment is recorded but does not throw here, unlike one from the
  // option.
  for (fs::path& d : sfengine::SearchPath::fromEnvironment({}).dirs) {
    std::string problem = directoryProblem(d);
    out.push_back({std::move(d), "LUM_MODULE_PATH", std::move(problem)});
  }
  const fs::path exe = executableDir();
  if (!exe.empty()) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist. If it fails, the plain
    // joined path is used.
    fs::path def = fs::weakly_canonical(exe / LUM_SFHOST_MODULE_DIR, ec);
    out.push_back({ec ? exe / LUM_SFHOST_MODULE_DIR : def, "default, next to sfhost", ""});
  }
  return out;
}

sfengine::SearchPath toSearchPath(const std::vector<PathEntry>& entries, bool warn) {
  sfengine::SearchPath p;
  p.howToSet =
      "--module-path DIR or the LUM_MODULE_PATH environment variable (directories separated "
      "by ':')";
  for (const PathEntry& e : entries) {
    if (warn && !e.problem.empty())
      std::cerr << "sfhost: warning: " << e.origin << " entry " << quotedPath(e.dir.string())
                << ": " << e.problem << "; skipped\n";
    p.dirs.push_back(e.dir);
  }
  return p;
}

std::string typedWord(std::string word) {
  // Removes a single blank, and only before these characters: " -1" becomes "-1", while " x" stays
  // as it is.
  if (word.size() > 1 && word[0] == ' ' && (word[1] == '-' || word[1] == '[' || word[1] == '{'))
    word.erase(0, 1);
  return word;
}

std::string moduleName(const std::string& word) {
  std::string name = typedWord(word);
  // Escaping changes a name only if it holds something that has to be escaped, so a difference
  // means refusal.
  if (escapedText(name) != name)
    throw InputError{quotedText(name) + " is not a module name: it holds a control character or "
                     "a byte that is not UTF-8"};
  return name;
}

void Literals::add(std::string text, std::string label) {
  try {
    parsed_.push_back(parseLiteral(text, budget_));
  } catch (const LiteralError& e) {
    throw InputError{label + ": " + showLiteralError(text, e)};
  }
  // Text and label are stored only after parsing succeeds, so the three vectors stay the same
  // length and index k means the same literal in each. The text is moved last because the error
  // message above still needs it.
  texts_.push_back(std::move(text));
  labels_.push_back(std::move(label));
}

mx::ArrayList Literals::arrays() {
  mx::ArrayList out;
  for (std::size_t k = 0; k < parsed_.size(); ++k) {
    try {
      out.push_back(parsed_[k].toArray());
    } catch (const LiteralError& e) {
      throw InputError{labels_[k] + ": " + showLiteralError(texts_[k], e)};
    }
  }
  return out;
}

void addLiterals(Literals& literals, const std::vector<std::string>& words, const std::string& what) {
  // Columns in messages count in the text as typed.
  for (std::size_t k = 0; k < words.size(); ++k)
    literals.add(typedWord(words[k]), what + " " + std::to_string(k + 1));
}

}  // namespace sfhost
