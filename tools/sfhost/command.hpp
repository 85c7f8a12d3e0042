// The subcommands of sfhost as one table: each entry is a name, a line of
// help, and a function that declares the subcommand's arguments and
// options and returns what runs it. A new subcommand is a new file with
// its declare function and one entry in commands.cpp.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "literal.hpp"
#include "mx_ptr.hpp"
#include "options.hpp"

namespace sfhost {

// Options that stand before the subcommand and apply to every one.
struct Common {
  std::vector<std::string> modulePath;
};

// Runs a parsed subcommand; returns the exit code. Throws InputError,
// sfengine::Error or OutputError, which main turns into messages.
using Handler = std::function<int(const Common&)>;

struct Command {
  const char* name;
  const char* summary;
  Handler (*declare)(CLI::App& sub);
};

// Every subcommand, in the order the help lists them.
const std::vector<Command>& commands();

Handler declareRun(CLI::App& sub);
Handler declareInfo(CLI::App& sub);
Handler declareSizes(CLI::App& sub);
Handler declareCall(CLI::App& sub);
Handler declarePlot(CLI::App& sub);

// ---- shared by the subcommands --------------------------------------------

// The directory holding the running executable; empty when unknown.
std::filesystem::path executableDir();

// One place a module is looked for, where that place came from, and why
// it is no directory ("" when it is one).
struct PathEntry {
  std::filesystem::path dir;
  std::string origin;
  std::string problem;
};

// The search path in order: --module-path, then LUM_MODULE_PATH, then the
// build's module directory next to this executable. A --module-path that
// is no directory is refused (InputError) unless `refuseBadOption` is
// false, as for `info`, which lists it and refuses it after the list.
std::vector<PathEntry> searchPath(const std::vector<std::string>& cliDirs,
                                  bool refuseBadOption = true);
std::string modulePathError(const std::string& dir, const std::string& problem);

// The engine's search path, with a warning for every entry that is no
// directory (the lookup passes over it) when `warn`.
sfengine::SearchPath toSearchPath(const std::vector<PathEntry>& entries, bool warn = true);

// A word of the command line as typed, without the blank main puts before
// a word that starts with '-', '[' or '{'.
std::string typedWord(std::string word);

// The module name given on the command line: the word as typed; refused
// (InputError) when it holds a control character or a byte that is not
// UTF-8, which no module file name has.
std::string moduleName(const std::string& word);

// The literals of a command line, under the one budget they share: each
// is parsed as it is added, and all become arrays at once, after the last
// has been parsed (see ParsedLiteral). Messages name each literal by its
// label ("parameter 2", "--const 0") and show it as given.
class Literals {
 public:
  // Throws InputError for a literal that does not parse.
  void add(std::string text, std::string label);
  // Every literal added, in order; throws InputError when memory runs out.
  mx::ArrayList arrays();

 private:
  LiteralBudget budget_;
  std::vector<ParsedLiteral> parsed_;
  std::vector<std::string> texts_, labels_;
};

// Adds each word (as typed, see typedWord) as literal "WHAT K", K from 1:
// "parameter", "argument".
void addLiterals(Literals& literals, const std::vector<std::string>& words,
                 const std::string& what);

}  // namespace sfhost
