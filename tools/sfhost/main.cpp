// sfhost: runs S-function modules from the command line through the
// engine, as a checking host.
//
// Exit codes: 0 success; 1 the block could not be run to the end (it
// reported an error, a parameter-count mismatch, a guard violation, or its
// buffers could not be had: over the per-block limit or out of memory);
// 2 bad usage or bad input (bad option value, bad literal, bad signal
// file, module not found or not loadable).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "array_text.hpp"
#include "engine.hpp"
#include "literal.hpp"
#include "numbers.hpp"
#include "shown_text.hpp"
#include "signal_csv.hpp"

#ifndef LUM_VERSION
#error "the build passes LUM_VERSION, the project version"
#endif
#ifndef LUM_SFHOST_MODULE_DIR
#error "the build passes LUM_SFHOST_MODULE_DIR, the module directory relative to sfhost"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0;
constexpr int kBlockError = 1;
constexpr int kBadInput = 2;

// Bad usage or bad input: reported, exit code 2.
struct InputError {
  std::string message;
};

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
      return kBlockError;
    default:
      return kBlockError;
  }
}

// User text quoted in a message: escaped, and cut when long.
std::string quotedText(std::string_view s) { return "'" + sfhost::excerpt(s, 60) + "'"; }

// A path quoted in a message: escaped, but whole.
std::string quotedPath(std::string_view s) { return "'" + sfhost::escapedText(s) + "'"; }

// Counts and port numbers are plain decimal digits, "0" to `max`: no sign,
// no blanks, no "0x".
std::optional<std::uint64_t> parseCount(std::string_view text, std::uint64_t max) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
  if (ec != std::errc() || ptr != end || v > max) return std::nullopt;
  return v;
}

// The largest --steps: up to 2^53 every step number k is exact as a
// double, so that with H = 1 the times are distinct integers.
constexpr std::uint64_t kMaxSteps = std::uint64_t{1} << 53;

// The directory holding the running executable.
fs::path executableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

struct PathEntry {
  fs::path dir;
  std::string origin;
  std::string problem;  // why the entry is no directory; "" when it is one
};

// "" for a directory, else what it is instead.
std::string directoryProblem(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (fs::is_directory(st)) return "";
  if (st.type() == fs::file_type::not_found) return "no such directory";
  if (ec) return "cannot be read: " + ec.message();
  return "not a directory";
}

// The search path in order: --module-path, then LUM_MODULE_PATH, then the
// build's module directory next to this executable. A --module-path that
// is no directory is refused, as it was typed for this run; `info` lists
// it (refuseBadOption false) and refuses it after the list.
std::string modulePathError(const std::string& dir, const std::string& problem) {
  return "--module-path " + quotedPath(dir) + ": " + problem;
}

std::vector<PathEntry> searchPath(const std::vector<std::string>& cliDirs,
                                  bool refuseBadOption = true) {
  std::vector<PathEntry> out;
  for (const std::string& d : cliDirs) {
    std::string problem = directoryProblem(d);
    if (refuseBadOption && !problem.empty()) throw InputError{modulePathError(d, problem)};
    out.push_back({d, "--module-path", std::move(problem)});
  }
  for (fs::path& d : sfengine::SearchPath::fromEnvironment({}).dirs) {
    std::string problem = directoryProblem(d);
    out.push_back({std::move(d), "LUM_MODULE_PATH", std::move(problem)});
  }
  const fs::path exe = executableDir();
  if (!exe.empty()) {
    std::error_code ec;
    fs::path def = fs::weakly_canonical(exe / LUM_SFHOST_MODULE_DIR, ec);
    out.push_back({ec ? exe / LUM_SFHOST_MODULE_DIR : def, "default, next to sfhost", ""});
  }
  return out;
}

// The engine's search path, with a warning for every LUM_MODULE_PATH
// entry that is no directory (the lookup passes over it).
sfengine::SearchPath toSearchPath(const std::vector<PathEntry>& entries, bool warn = true) {
  sfengine::SearchPath p;
  for (const PathEntry& e : entries) {
    if (warn && !e.problem.empty())
      std::cerr << "sfhost: warning: " << e.origin << " entry " << quotedPath(e.dir.string())
                << ": " << e.problem << "; skipped\n";
    p.dirs.push_back(e.dir);
  }
  return p;
}

// Parses literals; `what` names them in messages ("parameter", "argument").
mx::ArrayList parseLiterals(const std::vector<std::string>& texts, const std::string& what) {
  mx::ArrayList out;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // Drop the blank that protectLiterals put in front, so that columns in
    // messages count in the text as the user wrote it.
    std::string_view text = texts[k];
    if (text.size() > 1 && text[0] == ' ' && (text[1] == '-' || text[1] == '[' || text[1] == '{'))
      text.remove_prefix(1);
    try {
      out.push_back(sfhost::parseLiteral(text));
    } catch (const sfhost::LiteralError& e) {
      throw InputError{what + " " + std::to_string(k + 1) + ": " +
                       sfhost::showLiteralError(text, e)};
    }
  }
  return out;
}

// The values of a real, full numeric or logical array, as doubles.
std::optional<std::vector<double>> realValues(const mxArray* a) {
  if (mxIsComplex(a) || mxIsSparse(a) || !(mxIsNumeric(a) || mxIsLogical(a))) return std::nullopt;
  const std::size_t n = mxGetNumberOfElements(a);
  std::vector<double> v(n);
  const void* d = mxGetData(a);
  for (std::size_t k = 0; k < n; ++k) {
    switch (mxGetClassID(a)) {
      case mxDOUBLE_CLASS: v[k] = static_cast<const double*>(d)[k]; break;
      case mxSINGLE_CLASS: v[k] = static_cast<const float*>(d)[k]; break;
      case mxINT8_CLASS: v[k] = static_cast<const int8_t*>(d)[k]; break;
      case mxUINT8_CLASS: v[k] = static_cast<const uint8_t*>(d)[k]; break;
      case mxINT16_CLASS: v[k] = static_cast<const int16_t*>(d)[k]; break;
      case mxUINT16_CLASS: v[k] = static_cast<const uint16_t*>(d)[k]; break;
      case mxINT32_CLASS: v[k] = static_cast<const int32_t*>(d)[k]; break;
      case mxUINT32_CLASS: v[k] = static_cast<const uint32_t*>(d)[k]; break;
      case mxINT64_CLASS: v[k] = static_cast<double>(static_cast<const int64_t*>(d)[k]); break;
      case mxUINT64_CLASS: v[k] = static_cast<double>(static_cast<const uint64_t*>(d)[k]); break;
      case mxLOGICAL_CLASS: v[k] = static_cast<const mxLogical*>(d)[k] ? 1.0 : 0.0; break;
      default: return std::nullopt;
    }
  }
  return v;
}

struct Common {
  std::vector<std::string> modulePath;
};

struct RunArgs {
  std::string name;
  std::vector<std::string> params;
  std::string input;
  std::vector<std::string> consts;
  std::string steps = "1";
  std::string stepSize = "1";
  std::string output;
  std::string outputNames;
  bool scatter = false;
  bool noCheck = false;
};

std::vector<std::string> splitNames(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// One constant input per port: PORT=LITERAL, the literal's elements (or a
// scalar repeated) filling the port.
std::vector<std::vector<double>> constantInputs(const RunArgs& args,
                                                const std::vector<sfengine::PortSize>& ports) {
  std::vector<std::optional<std::vector<double>>> given(ports.size());
  for (const std::string& c : args.consts) {
    const std::size_t eq = c.find('=');
    if (eq == std::string::npos || eq == 0)
      throw InputError{"--const " + quotedText(c) +
                       ": write PORT=LITERAL, e.g. --const 0='[1 2; 3 4]'"};
    const std::string portText = c.substr(0, eq);
    const std::optional<std::uint64_t> number = parseCount(portText, SIZE_MAX);
    if (!number)
      throw InputError{"--const " + quotedText(c) + ": " + quotedText(portText) +
                       " is not a port number"};
    const auto port = static_cast<std::size_t>(*number);
    if (port >= ports.size())
      throw InputError{"--const " + quotedText(c) + ": the block has " +
                       std::to_string(ports.size()) + " input port(s), numbered from 0"};
    if (given[port])
      throw InputError{"--const: input port " + std::to_string(port) + " is given twice"};
    const std::string literal = c.substr(eq + 1);
    mx::ArrayPtr a;
    try {
      a = sfhost::parseLiteral(literal);
    } catch (const sfhost::LiteralError& e) {
      throw InputError{"--const " + portText + ": " + sfhost::showLiteralError(literal, e)};
    }
    std::optional<std::vector<double>> v = realValues(a.get());
    if (!v) throw InputError{"--const " + portText + ": an input must be real, full and numeric"};
    const std::size_t width = static_cast<std::size_t>(ports[port].width);
    if (v->size() == 1 && width != 1) v->assign(width, (*v)[0]);
    if (v->size() != width)
      throw InputError{"--const " + portText + ": input port " + portText + " has width " +
                       std::to_string(width) + ", the value has " + std::to_string(v->size()) +
                       " element(s)"};
    given[port] = std::move(v);
  }
  std::vector<std::vector<double>> out;
  for (std::size_t p = 0; p < ports.size(); ++p) {
    if (!given[p])
      throw InputError{"input port " + std::to_string(p) + " has no value: give --const " +
                       std::to_string(p) + "=LITERAL for every input port, or --input FILE"};
    out.push_back(std::move(*given[p]));
  }
  return out;
}

// The number of steps and the step size of a run with constant inputs,
// checked before anything runs: every time k*H written must be finite.
struct Steps {
  std::uint64_t count = 1;
  double size = 1.0;
};

Steps checkedSteps(const RunArgs& args) {
  Steps s;
  const std::optional<std::uint64_t> count = parseCount(args.steps, kMaxSteps);
  if (!count)
    throw InputError{"--steps takes a whole number from 0 to " + std::to_string(kMaxSteps) +
                     ", in decimal digits; not " + quotedText(args.steps)};
  s.count = *count;
  const std::optional<double> size = sfhost::parseNumber(args.stepSize);
  if (!size || !std::isfinite(*size) || *size <= 0)
    throw InputError{"--step-size must be a positive finite number, not " +
                     quotedText(args.stepSize)};
  s.size = *size;
  if (s.count > 0) {
    const double last = static_cast<double>(s.count - 1) * s.size;
    if (!std::isfinite(last))
      throw InputError{"--steps " + std::to_string(s.count) + " with --step-size " +
                       sfhost::formatNumber(s.size) + ": the time of the last step, " +
                       std::to_string(s.count - 1) + " * " + sfhost::formatNumber(s.size) +
                       ", is not a finite number"};
  }
  return s;
}

int runCommand(const Common& common, const RunArgs& args) {
  const Steps steps = args.input.empty() ? checkedSteps(args) : Steps{};
  mx::ArrayList params = parseLiterals(args.params, "parameter");
  auto module = sfengine::loadModule(args.name, toSearchPath(searchPath(common.modulePath)));
  sfengine::BlockOptions options;
  options.checking = !args.noCheck;
  options.scatterInputs = args.scatter;
  options.messages = &std::cerr;
  sfengine::Block block(module, std::move(params), options);
  block.initialize();
  const std::vector<sfengine::PortSize>& inPorts = block.sizes().inputs;
  const std::size_t outCount = block.sizes().outputs.size();

  // Every input is read and checked before the first step runs.
  sfhost::SignalTable table;
  std::vector<std::vector<double>> constants;
  if (!args.input.empty()) {
    std::ifstream file;
    if (args.input != "-") {
      file.open(args.input, std::ios::binary);
      if (!file) throw InputError{"cannot open input file " + quotedPath(args.input)};
    }
    std::istream& in = args.input == "-" ? std::cin : file;
    std::vector<std::size_t> widths;
    for (const auto& p : inPorts) widths.push_back(static_cast<std::size_t>(p.width));
    try {
      table = sfhost::readSignalCsv(in, args.input == "-" ? "<stdin>" : args.input, widths);
    } catch (const sfhost::SignalFileError& e) {
      throw InputError{e.what()};
    }
  } else {
    constants = constantInputs(args, inPorts);
  }

  std::vector<std::string> names;
  if (!args.outputNames.empty()) {
    names = splitNames(args.outputNames);
    if (names.size() != outCount)
      throw InputError{"--output-names gives " + std::to_string(names.size()) +
                       " name(s); the block has " + std::to_string(outCount) + " output port(s)"};
  } else {
    for (std::size_t p = 0; p < outCount; ++p) names.push_back("y" + std::to_string(p));
  }

  const bool toStdout = args.output.empty() || args.output == "-";
  std::ofstream file;
  if (!toStdout) {
    file.open(args.output, std::ios::binary | std::ios::trunc);
    if (!file) throw InputError{"cannot write output file " + quotedPath(args.output)};
  }
  std::ostream& out = toStdout ? std::cout : file;
  sfhost::SignalCsvWriter writer(out, names);
  auto step = [&](double time, const std::vector<std::vector<double>>& inputs) {
    for (std::size_t p = 0; p < inputs.size(); ++p)
      block.setInput(static_cast<int>(p), inputs[p]);
    block.outputs();
    std::vector<std::span<const double>> outs;
    for (std::size_t p = 0; p < outCount; ++p) outs.push_back(block.output(static_cast<int>(p)));
    writer.writeRow(time, outs);
  };
  if (!args.input.empty()) {
    for (const sfhost::SignalRow& row : table.rows) step(row.time, row.ports);
  } else {
    for (std::uint64_t k = 0; k < steps.count; ++k)
      step(static_cast<double>(k) * steps.size, constants);
  }
  block.terminate();
  out.flush();
  if (!out) throw InputError{"writing the output failed"};
  return kOk;
}

int infoCommand(const Common& common, const std::string& name) {
  const std::vector<PathEntry> entries = searchPath(common.modulePath, false);
  // A --module-path that is no directory makes the answer exit code 2,
  // after the list that shows it.
  std::string optionError;
  for (const PathEntry& e : entries)
    if (optionError.empty() && e.origin == "--module-path" && !e.problem.empty())
      optionError = modulePathError(e.dir.string(), e.problem);
  auto done = [&](int code) {
    if (optionError.empty()) return code;
    std::cerr << "sfhost: " << optionError << "\n";
    return kBadInput;
  };
  const sfengine::ModuleLookup lookup =
      sfengine::findModule(name, toSearchPath(entries, /*warn=*/false));
  std::cout << "module: " << name << "\n";
  std::cout << "looked for " << name << sfengine::kModuleSuffix << " in:\n";
  if (entries.empty()) std::cout << "  (the search path is empty)\n";
  for (std::size_t k = 0; k < lookup.candidates.size(); ++k) {
    const fs::path& c = lookup.candidates[k];
    std::error_code ec;
    const bool exists = fs::exists(c, ec);
    const std::string problem = k < entries.size() ? entries[k].problem : std::string();
    std::cout << "  " << k + 1 << ". " << c.string() << "  ("
              << (k < entries.size() ? entries[k].origin : std::string("search path")) << "): "
              << (!problem.empty()        ? "skipped, " + problem
                  : c == lookup.found     ? std::string("found")
                  : exists                ? std::string("present, not used")
                                          : std::string("not there"))
              << "\n";
  }
  if (lookup.found.empty()) {
    std::cout << "found: no\n"
              << "set the search path with --module-path DIR or LUM_MODULE_PATH (directories "
                 "separated by ':')\n";
    return done(kBadInput);
  }
  std::cout << "found: " << lookup.found.string() << "\n";
  try {
    auto module = sfengine::loadModule(name, toSearchPath(entries, /*warn=*/false));
    std::cout << "loads: yes\n";
    // A module of another version is used all the same; this says so.
    const std::string& built = module->builtVersion();
    std::cout << "version: "
              << (built.empty()           ? std::string("unknown (the module carries no version)")
                  : built == LUM_VERSION  ? built
                                          : built + " (this sfhost is " LUM_VERSION
                                                    "; the module is used all the same)")
              << "\n";
    std::cout << "callbacks: mdlInitializeSizes";
    if (module->callbacks().checkParameters) std::cout << ", mdlCheckParameters";
    std::cout << ", mdlInitializeSampleTimes";
    if (module->callbacks().start) std::cout << ", mdlStart";
    std::cout << ", mdlOutputs, mdlTerminate\n";
  } catch (const sfengine::Error& e) {
    std::cout << "loads: no\n  " << e.userMessage() << "\n";
    return done(kBadInput);
  }
  return done(kOk);
}

std::string feedthroughText(bool f) { return f ? "direct feedthrough" : "no direct feedthrough"; }

int sizesCommand(const Common& common, const std::string& name,
                 const std::vector<std::string>& paramTexts) {
  mx::ArrayList params = parseLiterals(paramTexts, "parameter");
  auto module = sfengine::loadModule(name, toSearchPath(searchPath(common.modulePath)));
  sfengine::BlockOptions options;
  options.messages = &std::cerr;
  sfengine::Block block(module, std::move(params), options);
  block.initializeSizes();
  block.initializeSampleTimes();
  const sfengine::DeclaredSizes& s = block.sizes();
  std::ostream& o = std::cout;
  o << "module: " << name << "\n";
  o << "parameters: " << s.expectedParams << " expected, " << s.givenParams << " given\n";
  o << "input ports: " << s.inputs.size() << "\n";
  for (std::size_t p = 0; p < s.inputs.size(); ++p)
    o << "  " << p << ": width " << s.inputs[p].width << ", "
      << feedthroughText(s.inputs[p].directFeedThrough) << "\n";
  o << "output ports: " << s.outputs.size() << "\n";
  for (std::size_t p = 0; p < s.outputs.size(); ++p)
    o << "  " << p << ": width " << s.outputs[p].width << "\n";
  o << "continuous states: " << s.numContStates << "\n";
  o << "discrete states: " << s.numDiscStates << "\n";
  o << "sample times: " << s.numSampleTimes << " declared; entry 0: sample time "
    << sfhost::formatNumber(s.sampleTime) << (s.sampleTime == -1.0 ? " (inherited)" : "")
    << ", offset " << sfhost::formatNumber(s.offsetTime) << "\n";
  o << "work vectors: RWork " << s.numRWork << ", IWork " << s.numIWork << ", PWork "
    << s.numPWork << "\n";
  o << "modes: " << s.numModes << "\n";
  o << "nonsampled zero crossings: " << s.numNonsampledZCs << "\n";
  return kOk;
}

int callCommand(const Common& common, const std::string& name,
                const std::vector<std::string>& argTexts, const std::string& nlhsText) {
  constexpr std::uint64_t kMaxNlhs = 64;
  const std::optional<std::uint64_t> nlhs = parseCount(nlhsText, kMaxNlhs);
  if (!nlhs)
    throw InputError{"--nlhs takes a whole number from 0 to " + std::to_string(kMaxNlhs) +
                     ", in decimal digits; not " + quotedText(nlhsText)};
  mx::ArrayList args = parseLiterals(argTexts, "argument");
  auto module = sfengine::loadModule(name, toSearchPath(searchPath(common.modulePath)));
  std::vector<const mxArray*> raw;
  for (const auto& a : args) raw.push_back(a.get());
  const mx::ArrayList result = module->call(static_cast<int>(*nlhs), raw, &std::cerr);
  for (std::size_t k = 0; k < result.size(); ++k) {
    std::cout << "output " << k + 1 << ": ";
    const std::string text = sfhost::describeArray(result[k].get());
    std::cout << text;
  }
  return kOk;
}

// Literals such as -Inf look like options to the option parser, and one in
// brackets like a list of values that it would unpack. After the
// subcommand, a word that starts with a single '-' (other than -h), '[' or
// '{' gets a leading blank, which makes it a plain positional word; the
// literal parser skips the blank. A "--" after the subcommand ends the
// options: it is dropped, and every later word is a literal (one that
// starts with '-' gets the blank too, so that none is taken for an option).
std::vector<std::string> protectLiterals(int argc, char** argv) {
  static const char* const kValued[] = {"--module-path", "--input",       "--output", "--const",
                                        "--steps",       "--step-size",   "--output-names", "--nlhs"};
  auto takesValue = [](const std::string& w) {
    for (const char* o : kValued)
      if (w == o) return true;
    return false;
  };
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
    optionValue = takesValue(w);
    if (sawSubcommand && !isValue && w == "--") {
      afterSeparator = true;
      continue;
    }
    const bool singleDash = w.size() > 1 && w[0] == '-' && w[1] != '-' && w != "-h";
    if (sawSubcommand && !isValue && (singleDash || bracket)) w.insert(0, " ");
    if (!sawSubcommand && !isValue && (w == "run" || w == "info" || w == "sizes" || w == "call"))
      sawSubcommand = true;
    out.push_back(std::move(w));
  }
  return out;
}

// The first word that is neither an option nor an option's value, when it
// names no subcommand; "" otherwise.
std::string unknownSubcommand(const std::vector<std::string>& words) {
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (w == "--module-path") {
      ++k;
      continue;
    }
    if (!w.empty() && w[0] == '-') continue;
    if (w == "run" || w == "info" || w == "sizes" || w == "call") return "";
    return w;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "sfhost: runs S-function blocks through the engine, as a checking host.\n"
      "Dialog parameters are literals such as '[2 3 4]', 5, -0, Inf, 'text',\n"
      "int32([3 2]), sparse(...), complex(re, im), {a, b}.\n"
      "Exit codes: 0 success, 1 the block reported an error or its buffers could not be\n"
      "allocated, 2 bad usage or input.",
      "sfhost"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "sfhost " LUM_VERSION, "Print the version and exit");
  app.fallthrough();
  Common common;
  app.add_option("--module-path", common.modulePath,
                 "Directory to look for modules in, before LUM_MODULE_PATH and the default "
                 "(repeatable)")
      ->type_name("DIR")
      ->allow_extra_args(false);

  RunArgs run;
  CLI::App* runCmd = app.add_subcommand("run", "Run a block over a signal and write its outputs as CSV");
  runCmd->add_option("name", run.name, "S-function name of the module")->required();
  runCmd->add_option("params", run.params, "Dialog parameters, one literal each");
  CLI::Option* inputOpt =
      runCmd->add_option("--input", run.input, "CSV file of inputs: time, then one column per input port (- for standard input)")
          ->type_name("FILE");
  CLI::Option* constOpt =
      runCmd->add_option("--const", run.consts, "Constant input PORT=LITERAL (ports from 0; repeatable)")
          ->type_name("PORT=LITERAL")
          ->allow_extra_args(false);
  CLI::Option* stepsOpt =
      runCmd->add_option("--steps", run.steps,
                         "Number of steps with --const: 0 to 2^53, in decimal digits (default 1)")
          ->type_name("N");
  CLI::Option* stepSizeOpt =
      runCmd->add_option("--step-size", run.stepSize,
                         "Time between steps with --const, positive and finite (default 1)")
          ->type_name("H");
  runCmd->add_option("--output", run.output, "Write the CSV here instead of standard output (- for standard output)")
      ->type_name("FILE");
  runCmd->add_option("--output-names", run.outputNames, "Column names of the output ports, comma-separated")
      ->type_name("A,B,...");
  runCmd->add_flag("--scatter", run.scatter, "Hand input pointers in a scattered order");
  runCmd->add_flag("--no-check", run.noCheck, "Skip the guard and input checks after each callback");
  inputOpt->excludes(constOpt)->excludes(stepsOpt)->excludes(stepSizeOpt);

  std::string infoName;
  CLI::App* infoCmd = app.add_subcommand("info", "Where a module is looked for and found, its callbacks, whether it loads");
  infoCmd->add_option("name", infoName, "S-function name of the module")->required();

  std::string sizesName;
  std::vector<std::string> sizesParams;
  CLI::App* sizesCmd = app.add_subcommand("sizes", "What mdlInitializeSizes declares for the given parameters");
  sizesCmd->add_option("name", sizesName, "S-function name of the module")->required();
  sizesCmd->add_option("params", sizesParams, "Dialog parameters, one literal each");

  std::string callName;
  std::vector<std::string> callArgs;
  std::string nlhs = "4";
  CLI::App* callCmd = app.add_subcommand(
      "call", "The command-line call NAME(t, x, u, flag, parameters...) and what it returns");
  callCmd->add_option("name", callName, "S-function name of the module")->required();
  callCmd->add_option("args", callArgs, "Arguments, one literal each: t, x, u, flag, then parameters");
  callCmd->add_option("--nlhs", nlhs, "Number of outputs asked for: 0 to 64 (default 4)")
      ->type_name("N");

  std::vector<std::string> words = protectLiterals(argc, argv);
  if (const std::string bad = unknownSubcommand(words); !bad.empty()) {
    std::cerr << "sfhost: unknown subcommand " << quotedText(bad)
              << ": use run, info, sizes or call\nRun 'sfhost --help' for usage.\n";
    return kBadInput;
  }
  std::reverse(words.begin(), words.end());  // CLI11 takes them reversed
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "sfhost: " << e.what() << "\nRun 'sfhost --help' for usage.\n";
    return kBadInput;
  }

  try {
    if (*runCmd) {
      return runCommand(common, run);
    }
    if (*infoCmd) return infoCommand(common, infoName);
    if (*sizesCmd) return sizesCommand(common, sizesName, sizesParams);
    if (*callCmd) return callCommand(common, callName, callArgs, nlhs);
  } catch (const InputError& e) {
    std::cerr << "sfhost: " << e.message << "\n";
    return kBadInput;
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
