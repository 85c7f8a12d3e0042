// sfhost run NAME PARAM...: runs a block over a signal file or constant
// inputs and writes its outputs as a signal file, one row per step.
//
// Everything the user gave is checked before the module is loaded: the
// options, every literal, the input file (opened) and the output file. A
// regular input file is then read whole once against the block's port
// widths, so that a malformed file stops the run before the first step;
// standard input and other streams are read row by row, and a malformed
// row stops the run there, the rows before it written. Memory does not
// grow with the number of rows.
//
// The output is never a file the run reads (the input, the module, a
// library), and a regular output file is replaced only at the end of a
// run that succeeded (see OutputFile). SIGINT, SIGTERM and SIGHUP stop
// the run between steps, with a message saying how far it came.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "command.hpp"
#include "files.hpp"
#include "literal.hpp"
#include "notes.hpp"
#include "ordered_outputs.hpp"
#include "ports.hpp"
#include "signal_csv.hpp"

namespace sfhost {

namespace {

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
  bool descending = false;
  bool canonicalSigns = false;
  std::string valuesVector;
  // Which options were given at all (an empty value is not an absent one).
  const CLI::Option* inputOption = nullptr;
  const CLI::Option* outputOption = nullptr;
  const CLI::Option* namesOption = nullptr;
  const CLI::Option* vectorOption = nullptr;
};

struct Constant {
  std::size_t port;
  std::string text;  // PORT=LITERAL as given
  std::vector<double> values;
};

// Every --const PORT=LITERAL read, its literal added to `literals`; the
// values are filled in once the literals are arrays, and the ports are
// matched to the block's once its sizes are known.
std::vector<Constant> readConstants(const std::vector<std::string>& given, Literals& literals) {
  std::vector<Constant> out;
  for (const std::string& c : given) {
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
    for (const Constant& k : out)
      if (k.port == port)
        throw InputError{"--const: input port " + std::to_string(port) + " is given twice"};
    literals.add(c.substr(eq + 1), "--const " + portText);
    out.push_back({port, c, {}});
  }
  return out;
}

// The values of the constants, from their arrays.
void fillConstants(std::vector<Constant>& constants, const mx::ArrayList& arrays) {
  for (std::size_t k = 0; k < constants.size(); ++k) {
    std::optional<std::vector<double>> v = lumcat::realValues(arrays[k].get());
    if (!v)
      throw InputError{"--const " + constants[k].text.substr(0, constants[k].text.find('=')) +
                       ": an input must be real, full and numeric"};
    constants[k].values = std::move(*v);
  }
}

// Matches every --const to an input port of the block and checks its
// width: a scalar fills its port.
void checkConstants(const std::vector<Constant>& given,
                    const std::vector<sfengine::PortSize>& ports) {
  std::vector<bool> have(ports.size(), false);
  for (const Constant& c : given) {
    if (c.port >= ports.size())
      throw InputError{"--const " + quotedText(c.text) + ": the block has " +
                       std::to_string(ports.size()) + " input port(s), numbered from 0"};
    const auto width = static_cast<std::size_t>(ports[c.port].width);
    const std::string port = std::to_string(c.port);
    if (c.values.size() != width && c.values.size() != 1)
      throw InputError{"--const " + port + ": input port " + port + " has width " +
                       std::to_string(width) + ", the value has " +
                       std::to_string(c.values.size()) + " element(s)"};
    have[c.port] = true;
  }
  for (std::size_t p = 0; p < ports.size(); ++p)
    if (!have[p])
      throw InputError{"input port " + std::to_string(p) + " has no value: give --const " +
                       std::to_string(p) + "=LITERAL for every input port, or --input FILE"};
}

// The checked constants as the values of every port.
std::vector<std::vector<double>> fillPorts(std::vector<Constant>& given,
                                           const std::vector<sfengine::PortSize>& ports) {
  std::vector<std::vector<double>> out(ports.size());
  for (Constant& c : given) {
    const auto width = static_cast<std::size_t>(ports[c.port].width);
    if (c.values.size() == 1 && width != 1) c.values.assign(width, c.values[0]);
    out[c.port] = std::move(c.values);
  }
  return out;
}

// --descending, --canonical-signs and --values-vector, checked against
// the catalog before the module is loaded: only a block whose description
// names the factors offers them.
lumcat::OutputOptions outputOptions(const RunArgs& args, const std::string& name) {
  lumcat::OutputOptions o;
  o.descending = args.descending;
  o.canonicalSigns = args.canonicalSigns;
  if (args.vectorOption->count() > 0) {
    if (args.valuesVector == "beside")
      o.vector = lumcat::OutputOptions::Vector::beside;
    else if (args.valuesVector == "instead")
      o.vector = lumcat::OutputOptions::Vector::instead;
    else
      throw InputError{"--values-vector takes beside (one more output column after the block's) "
                       "or instead (in the place of the diagonal matrix), not " +
                       quotedText(args.valuesVector)};
  }
  const lumcat::Block* d = lumcat::find(name);
  if (o.any() && (d == nullptr || d->factors == nullptr)) {
    std::string given;
    for (const auto& [on, flag] : {std::pair{o.descending, "--descending"},
                                   std::pair{o.canonicalSigns, "--canonical-signs"},
                                   std::pair{o.vector != lumcat::OutputOptions::Vector::none,
                                             "--values-vector"}})
      if (on) given += (given.empty() ? "" : ", ") + std::string(flag);
    throw InputError{given + ": only the singular value decomposition's outputs are reordered (" +
                     lumcat::blocksWithOptions() + "), and " + quotedText(name) + " has none"};
  }
  return o;
}

// A port's column name by default: its description's name, with the
// matrix it carries where it is one ("U[3x2]", "S[2x2 diagonal]"); y0,
// y1, ... for the ports of a module without a description.
std::string columnName(const lumcat::PortShape& p, std::size_t index) {
  if (p.name.empty()) return "y" + std::to_string(index);
  if (!p.matrix()) return p.name;
  return p.name + "[" + std::to_string(p.rows) + "x" + std::to_string(p.cols) +
         (p.diagonal ? " diagonal]" : "]");
}

// The output column names: from --output-names, each one that can be
// written and read back, or the ports' own.
std::optional<std::vector<std::string>> givenNames(const RunArgs& args) {
  if (args.namesOption->count() == 0) return std::nullopt;
  std::vector<std::string> names;
  try {
    names = splitColumnNames(args.outputNames);
  } catch (const std::invalid_argument& e) {
    throw InputError{"--output-names " + quotedText(args.outputNames) + ": " + e.what()};
  }
  for (const std::string& n : names)
    if (const std::string problem = columnNameProblem(n); !problem.empty())
      throw InputError{"--output-names: the name " + quotedText(n) + " cannot be written in a "
                       "signal file: " + problem};
  return names;
}

// How far a run came, for the message of an interrupted one.
struct Progress {
  std::uint64_t steps = 0;
  std::string output;  // how messages name the output
  bool replaces = false;
};

// The module file that `name` finds on `path`, as a file the run reads.
void addModuleFile(std::vector<ReadFile>& reads, const std::string& name,
                   const sfengine::SearchPath& path) {
  const std::filesystem::path found = sfengine::findModule(name, path).found;
  if (found.empty()) return;
  // Not a FIFO's writer to wait for: the loader refuses anything but a
  // regular file.
  const int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  addReadFile(reads, fd, "the module " + quotedText(name) + " (" + quotedPath(found.string()) + ")");
  ::close(fd);
}

int runBlock(const Common& common, const RunArgs& args, Progress& progress) {
  const bool fromFile = args.inputOption->count() > 0;
  if (fromFile && args.input.empty())
    throw InputError{"--input needs a file name, or - for standard input"};
  if (args.outputOption->count() > 0 && args.output.empty())
    throw InputError{"--output needs a file name, or - for standard output"};
  const std::string name = moduleName(args.name);
  const Steps steps = fromFile ? Steps{} : checkedSteps(args.steps, args.stepSize);
  const lumcat::OutputOptions outputChoice = outputOptions(args, name);
  // One budget for every literal of the command line, the parameters and
  // the constants: all are parsed before any becomes an array.
  Literals literals;
  addLiterals(literals, args.params, "parameter");
  std::vector<Constant> constants = readConstants(args.consts, literals);
  mx::ArrayList params = literals.arrays();
  const mx::ArrayList constantArrays(std::make_move_iterator(params.begin() + args.params.size()),
                                     std::make_move_iterator(params.end()));
  params.resize(args.params.size());
  fillConstants(constants, constantArrays);
  const std::optional<std::vector<std::string>> names = givenNames(args);
  std::optional<InputFile> input;
  if (fromFile) {
    if (args.input == "-") input.emplace();
    else input.emplace(args.input);
  }
  const sfengine::SearchPath modules = toSearchPath(searchPath(common.modulePath));

  // What the run reads, which its output must not be: the input, the
  // module, and every file already loaded; the module's own libraries are
  // checked once it is loaded, still before anything is written.
  std::vector<ReadFile> reads = mappedFiles();
  if (input)
    addReadFile(reads, input->descriptor(),
                args.input == "-" ? std::string("the input (standard input)")
                                  : "the input file " + quotedPath(args.input));
  addModuleFile(reads, name, modules);
  const bool toStdout = args.output.empty() || args.output == "-";
  std::optional<OutputFile> fileOut;
  if (!toStdout) fileOut.emplace(args.output, reads);
  std::optional<OutputFile> stdOut;
  if (toStdout) {
    stdOut.emplace();
    stdOut->refuseIfAmong(reads);
    stdOut->holdStandardOutput();
  }
  OutputFile& out = toStdout ? *stdOut : *fileOut;
  progress.output = out.name();
  progress.replaces = out.replacesAtEnd();

  auto module = lumcat::loadModule(name, modules);
  out.refuseIfAmong(mappedFiles());
  sfengine::BlockOptions options;
  options.checking = !args.noCheck;
  options.scatterInputs = args.scatter;
  options.messages = &std::cerr;
  sfengine::Block block(module, std::move(params), options);
  lumcat::initializeSizes(block);
  block.initializeSampleTimes();
  const std::vector<sfengine::PortSize>& inPorts = block.sizes().inputs;
  // The outputs as the options make them: the module's, reordered into
  // buffers of the run's own, the vector of singular values beside or in
  // the place of S.
  const lumcat::Ports ports = lumcat::portsOf(block);
  lumcat::OrderedOutputs ordered(ports, outputChoice, block.path());
  const std::vector<lumcat::PortShape>& outPorts = ordered.outputs();
  const std::size_t outCount = outPorts.size();

  if (!fromFile) checkConstants(constants, inPorts);
  std::vector<std::string> columnNames;
  if (names) {
    if (names->size() != outCount)
      throw InputError{"--output-names gives " + std::to_string(names->size()) +
                       " name(s); the block has " + std::to_string(outCount) + " output port(s)"};
    columnNames = *names;
  } else {
    for (std::size_t p = 0; p < outCount; ++p) columnNames.push_back(columnName(outPorts[p], p));
  }
  // The file must read back as the input of a block with these widths.
  std::vector<std::size_t> outWidths;
  for (const auto& p : outPorts) outWidths.push_back(p.width);
  if (const std::string problem = headerProblem(columnNames, outWidths); !problem.empty())
    throw InputError{"--output-names: " + problem};

  std::vector<std::size_t> widths;
  for (const auto& p : inPorts) widths.push_back(static_cast<std::size_t>(p.width));
  std::optional<SignalReader> reader;
  if (input) {
    try {
      if (input->seekable()) {
        SignalReader check(*input, input->name(), widths);
        check.checkOnly();
        while (check.next()) stopIfInterrupted();
        input->rewind();
      }
      reader.emplace(*input, input->name(), widths);
      reader->columns();
    } catch (const SignalFileError& e) {
      throw InputError{e.what()};
    }
    input->beforeWaiting([&out] { out.flush(); });
  }

  block.start();
  std::vector<std::vector<double>> constantInputs;
  if (!fromFile) constantInputs = fillPorts(constants, inPorts);
  const std::size_t moduleOutputs = ports.outputs.size();
  std::vector<std::span<const double>> outs(outCount), raw(moduleOutputs);
  std::vector<std::vector<double>> reordered;
  std::vector<double*> into;
  if (ordered.reorders()) {
    for (const auto& p : outPorts) reordered.emplace_back(p.width);
    for (std::size_t p = 0; p < outCount; ++p) {
      into.push_back(reordered[p].data());
      outs[p] = reordered[p];
    }
  }
  auto step = [&](const std::vector<std::vector<double>>& inputs) {
    stopIfInterrupted();
    for (std::size_t p = 0; p < inputs.size(); ++p) block.setInput(static_cast<int>(p), inputs[p]);
    block.outputs();
    if (!ordered.reorders()) {
      for (std::size_t p = 0; p < outCount; ++p) outs[p] = block.output(static_cast<int>(p));
      return;
    }
    for (std::size_t p = 0; p < moduleOutputs; ++p) raw[p] = block.output(static_cast<int>(p));
    ordered.apply(raw, into.data());
  };
  try {
    SignalCsvWriter writer(out, columnNames, outWidths);
    if (reader) {
      for (;;) {
        bool more = false;
        try {
          more = reader->next();
        } catch (const SignalFileError& e) {
          throw InputError{e.what()};
        }
        if (!more) break;
        step(reader->ports());
        writer.writeRow(reader->time(), outs);
        ++progress.steps;
        out.flushIfDue();
      }
    } else {
      for (std::uint64_t k = 0; k < steps.count; ++k) {
        const double time = static_cast<double>(k) * steps.size;
        step(constantInputs);
        writer.writeRow(time, outs);
        ++progress.steps;
        out.flushIfDue();
      }
    }
  } catch (...) {
    // A stream keeps the rows written before the failure; a file that is
    // replaced at the end is left as it was.
    try {
      if (!out.replacesAtEnd()) out.flush();
    } catch (...) {
    }
    throw;
  }
  block.terminate();
  out.close();
  return kOk;
}

int run(const Common& common, const RunArgs& args) {
  catchSignals();
  Progress progress;
  try {
    return runBlock(common, args, progress);
  } catch (const Interrupted& e) {
    // Said once the output is cleaned up, so that it is true.
    std::string message = e.message + " after " + std::to_string(progress.steps) + " step(s)";
    if (!progress.output.empty())
      message += progress.replaces ? "; " + progress.output + " left as it was"
                                   : ", written to " + progress.output;
    throw Interrupted{e.signal, message};
  }
}

}  // namespace

Handler declareRun(CLI::App& sub) {
  auto a = std::make_shared<RunArgs>();
  sub.add_option("name", a->name, "S-function name of the module")->required();
  sub.add_option("params", a->params, "Dialog parameters, one literal each");
  CLI::Option* input =
      sub.add_option("--input", a->input,
                     "CSV file of inputs: time, then one column per input port (- for standard "
                     "input)")
          ->type_name("FILE");
  CLI::Option* constant =
      sub.add_option("--const", a->consts, "Constant input PORT=LITERAL (ports from 0; repeatable)")
          ->type_name("PORT=LITERAL")
          ->allow_extra_args(false);
  CLI::Option* steps =
      sub.add_option("--steps", a->steps,
                     "Number of steps with --const: 0 to 2^53, in decimal digits (default 1)")
          ->type_name("N");
  CLI::Option* stepSize =
      sub.add_option("--step-size", a->stepSize,
                     "Time between steps with --const, positive and finite (default 1)")
          ->type_name("H");
  a->outputOption =
      sub.add_option("--output", a->output,
                     "Write the CSV here instead of standard output (- for standard output)")
          ->type_name("FILE");
  a->namesOption = sub.add_option("--output-names", a->outputNames,
                                  "Column names of the output ports, comma-separated (a name "
                                  "with a comma in double quotes)")
                       ->type_name("A,B,...");
  sub.add_flag("--descending", a->descending,
               "lumfactor: the singular values in descending order, the columns of U and V with "
               "them (equal values in the block's order)");
  sub.add_flag("--canonical-signs", a->canonicalSigns,
               "lumfactor: each pair U(:,j), V(:,j) negated where needed so that the entry of "
               "largest magnitude in U(:,j) is positive");
  a->vectorOption = sub.add_option("--values-vector", a->valuesVector,
                                   "lumfactor: the singular values as a k x 1 column s, beside "
                                   "(after V) or instead (in the place of S)")
                        ->type_name("beside|instead");
  sub.add_flag("--scatter", a->scatter, "Hand input pointers in a scattered order");
  sub.add_flag("--no-check", a->noCheck, "Skip the guard and input checks after each callback");
  input->excludes(constant)->excludes(steps)->excludes(stepSize);
  a->inputOption = input;
  sub.footer(
      "Output columns are named after the block's ports, with the matrices they carry\n"
      "(U[3x2], S[2x2 diagonal]); ports are counted from 0.\n\n"
      "Examples:\n"
      "  sfhost run lumprod '[2 3 2]' --input examples/product.csv\n"
      "  sfhost run lumprod '[2 2 2]' --const 0='[1 2 3 4]' --const 1='[1 0 0 1]' --steps 3\n"
      "  sfhost run lumpseudo '[3 2]' 1 --input examples/matrix3x2.csv --output p.csv\n"
      "  sfhost run lumfactor '[2 2]' --input examples/rotation.csv --descending \\\n"
      "      --canonical-signs --values-vector beside --output sv.csv\n"
      "  sfhost run lumfactor '[3 2]' --const 0='[1 2 3 4 5 6]' --values-vector instead\n"
      "  sfhost run lumprod '[1 1 1]' --input - --output-names Z < in.csv");
  return [a](const Common& common) { return run(common, *a); };
}

}  // namespace sfhost
