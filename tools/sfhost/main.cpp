// sfhost: runs S-function modules from the command line through the
// checking engine. The subcommands are the table in
// commands.cpp, each in its own file.
//
// Exit codes: 0 success; 1 the block could not be run to the end (it
// reported an error, a parameter-count mismatch, a guard violation, or its
// buffers could not be had: over the per-block limit or out of memory), or
// an output could not be written; 2 bad usage or bad input (bad option
// value, bad literal, bad signal file, module not found or not loadable).
#include <csignal>
#include <iostream>
#include <set>
#include <sstream>

#include "command.hpp"
#include "files.hpp"

#ifndef LUM_VERSION
#error "the build passes LUM_VERSION, the project version"
#endif

namespace {

using namespace sfhost;

int exitCodeOf(const sfengine::Error& e) {
  switch (e.kind()) {
    case sfengine::ErrorKind::ModuleNotFound:
    case sfengine::ErrorKind::ModuleLoad:
    case sfengine::ErrorKind::Usage:
      return kBadInput;
    // Buffers the block asked for but cannot have, over the host's
    // per-block limit or beyond the memory there is, stop the run as the
    // block's own errors do: the block accepted its parameters, the input
    // was well formed.
    case sfengine::ErrorKind::Allocation:
    default:
      return kBlockError;
  }
}

// The words of the command line as the option parser is to see them.
//
// Literals such as -Inf look like options to the option parser, and one in
// brackets like a list of values that it would unpack. After the
// subcommand, a word that starts with a single '-' (other than -h), '[' or
// '{' gets a leading blank, which makes it a plain positional word; the
// literal parser skips the blank. A "--" after the subcommand ends the
// options: it is dropped, and every later word is a literal (one that
// starts with '-' gets the blank too, so that none is taken for an option).
std::vector<std::string> protectLiterals(int argc, char** argv,
                                         const std::set<std::string>& subcommands,
                                         const std::set<std::string>& valued) {
  std::vector<std::string> out;
  bool sawSubcommand = false, afterSeparator = false, optionValue = false;
  for (int k = 1; k < argc; ++k) {
    std::string w = argv[k];
    const bool bracket = !w.empty() && (w[0] == '[' || w[0] == '{');
    if (afterSeparator) {
      if (bracket || (!w.empty() && w[0] == '-')) w.insert(0, " ");
      out.push_back(std::move(w));
      continue;
    }
    const bool isValue = optionValue;
    optionValue = valued.count(w) > 0;
    if (sawSubcommand && !isValue && w == "--") {
      afterSeparator = true;
      continue;
    }
    const bool singleDash = w.size() > 1 && w[0] == '-' && w[1] != '-' && w != "-h";
    if (sawSubcommand && !isValue && (singleDash || bracket)) w.insert(0, " ");
    if (!sawSubcommand && !isValue && subcommands.count(w) > 0) sawSubcommand = true;
    out.push_back(std::move(w));
  }
  return out;
}

// The first word that is neither an option nor an option's value, when it
// names no subcommand; "" otherwise.
std::string unknownSubcommand(const std::vector<std::string>& words,
                              const std::set<std::string>& subcommands,
                              const std::set<std::string>& valued) {
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (valued.count(w) > 0) {
      ++k;
      continue;
    }
    if (!w.empty() && w[0] == '-') continue;
    if (subcommands.count(w) > 0) return "";
    return w;
  }
  return "";
}

// The long names of every option that takes a value, on the tool and on
// each subcommand.
void collectValued(const CLI::App& app, std::set<std::string>& valued) {
  for (const CLI::Option* o : app.get_options())
    if (o->get_items_expected_max() > 0)
      for (const std::string& n : o->get_lnames()) valued.insert("--" + n);
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    collectValued(*sub, valued);
}

std::string subcommandList() {
  std::string list;
  const auto& table = commands();
  for (std::size_t k = 0; k < table.size(); ++k)
    list += (k == 0 ? "" : k + 1 == table.size() ? " or " : ", ") + std::string(table[k].name);
  return list;
}

// A broken pipe ends sfhost the way it ends the other programs of a
// pipeline: by the signal, with no message; so does an interruption, after
// its message, so that a shell loop around sfhost stops too.
[[noreturn]] void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard error must not become
  // the output file, and take its messages.
  openStandardDescriptors();
  CLI::App app{
      "sfhost: runs S-function blocks through the checking engine.\n"
      "Dialog parameters are literals such as '[2 3 4]', 5, -0, Inf, 'text',\n"
      "int32([3 2]), sparse(...), complex(re, im), {a, b}.\n"
      "Exit codes: 0 success, 1 the block reported an error, its buffers could not be\n"
      "allocated or an output could not be written, 2 bad usage or input.",
      "sfhost"};
  // The manual page made from this help has its own examples.
  app.footer("Run 'sfhost SUBCOMMAND --help' for the options and examples of each.");
  app.require_subcommand(1);
  app.set_version_flag("--version", "sfhost " LUM_VERSION, "Print the version and exit");
  app.fallthrough();
  Common common;
  app.add_option("--module-path", common.modulePath,
                 "Directory to look for modules in, before LUM_MODULE_PATH and the default "
                 "(repeatable)")
      ->type_name("DIR")
      ->allow_extra_args(false);

  std::vector<std::pair<CLI::App*, Handler>> handlers;
  std::set<std::string> subcommands;
  for (const Command& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.name, c.summary);
    handlers.emplace_back(sub, c.declare(*sub));
    subcommands.insert(c.name);
  }
  std::set<std::string> valued;
  collectValued(app, valued);

  try {
    std::vector<std::string> words = protectLiterals(argc, argv, subcommands, valued);
    if (const std::string bad = unknownSubcommand(words, subcommands, valued); !bad.empty()) {
      std::cerr << "sfhost: unknown subcommand " << quotedText(bad) << ": use "
                << subcommandList() << "\nRun 'sfhost --help' for usage.\n";
      return kBadInput;
    }
    std::reverse(words.begin(), words.end());  // CLI11 takes them reversed
    try {
      app.parse(words);
    } catch (const CLI::ParseError& e) {
      // Help and the version go to standard output, checked like every
      // answer.
      std::ostringstream out, err;
      const int code = app.exit(e, out, err);
      writeStandardOutput(out.str());
      if (code == 0) return kOk;
      std::cerr << "sfhost: " << e.what() << "\nRun 'sfhost --help' for usage.\n";
      return kBadInput;
    }
    for (const auto& [sub, handler] : handlers)
      if (*sub) return handler(common);
  } catch (const InputError& e) {
    std::cerr << "sfhost: " << e.message << "\n";
    return kBadInput;
  } catch (const OutputError& e) {
    std::cerr << "sfhost: " << e.message << "\n";
    return kBlockError;
  } catch (const BrokenPipe&) {
    endBySignal(SIGPIPE);
  } catch (const Interrupted& e) {
    std::cerr << "sfhost: " << e.message << "\n";
    endBySignal(e.signal);
  } catch (const sfengine::Error& e) {
    std::cerr << "sfhost: " << e.userMessage() << "\n";
    return exitCodeOf(e);
  } catch (const std::bad_alloc&) {
    std::cerr << "sfhost: out of memory\n";
    return kBlockError;
  } catch (const std::exception& e) {
    std::cerr << "sfhost: " << e.what() << "\n";
    return kBlockError;
  }
  return kBadInput;
}
