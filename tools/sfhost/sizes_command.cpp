// sfhost sizes NAME PARAM...: what mdlInitializeSizes declares.
#include <iostream>
#include <sstream>

#include "command.hpp"
#include "files.hpp"
#include "notes.hpp"
#include "numbers.hpp"
#include "ports.hpp"

namespace sfhost {

namespace {

std::string feedthroughText(bool f) { return f ? "direct feedthrough" : "no direct feedthrough"; }

// " (U, 3x2)" for a port of a described block: its name and the matrix it
// carries; "" for one of a module without a description.
std::string shapeText(const lumcat::PortShape& p) {
  if (p.name.empty()) return "";
  const std::string matrix = std::to_string(p.rows) + "x" + std::to_string(p.cols) +
                             (p.diagonal ? " diagonal" : "");
  // When p.matrix() is false, the text says that the matrix fills only the leading elements of the
  // port: a 3x2 port named U gives " (U, a 3x2 matrix in its first 6 elements)", with 6 taken from
  // rows * cols.
  return " (" + p.name + ", " +
         (p.matrix() ? matrix
                     : "a " + matrix + " matrix in its first " +
                           std::to_string(p.rows * p.cols) + " elements") +
         ")";
}

// Loads the module, runs its size and sample-time initialization on a block built from the
// literals, and prints what the block then reports. No step or output call is made here.
int sizes(const Common& common, const std::string& word, const std::vector<std::string>& texts) {
  const std::string name = moduleName(word);
  Literals literals;
  addLiterals(literals, texts, "parameter");
  mx::ArrayList params = literals.arrays();
  auto module = lumcat::loadModule(name, toSearchPath(searchPath(common.modulePath)));
  sfengine::BlockOptions options;
  // Messages go to standard error, so that they do not mix with the report on standard output.
  options.messages = &std::cerr;
  // params is moved from here and must not be used afterwards; the counts printed below come from
  // the block.
  sfengine::Block block(module, std::move(params), options);
  lumcat::initializeSizes(block);
  block.initializeSampleTimes();
  const sfengine::DeclaredSizes& s = block.sizes();
  const lumcat::Ports ports = lumcat::portsOf(block);
  std::ostringstream o;
  o << "module: " << name << "\n";
  o << "parameters: " << s.expectedParams << " expected, " << s.givenParams << " given\n";
  o << "input ports: " << s.inputs.size() << "\n";
  // ports.inputs is indexed with the port numbers of s.inputs, so both must list the same ports in
  // the same order; the outputs below rely on the same.
  for (std::size_t p = 0; p < s.inputs.size(); ++p)
    o << "  " << p << shapeText(ports.inputs[p]) << ": width " << s.inputs[p].width << ", "
      << feedthroughText(s.inputs[p].directFeedThrough) << "\n";
  o << "output ports: " << s.outputs.size() << "\n";
  for (std::size_t p = 0; p < s.outputs.size(); ++p)
    o << "  " << p << shapeText(ports.outputs[p]) << ": width " << s.outputs[p].width << "\n";
  o << "continuous states: " << s.numContStates << "\n";
  o << "discrete states: " << s.numDiscStates << "\n";
  // Only the first sample time is printed, however many are declared. The value -1 means inherited
  // and is compared exactly, since it is a marker and not a computed period.
  o << "sample times: " << s.numSampleTimes << " declared; entry 0: sample time "
    << formatNumber(s.sampleTime) << (s.sampleTime == -1.0 ? " (inherited)" : "") << ", offset "
    << formatNumber(s.offsetTime) << "\n";
  o << "work vectors: RWork " << s.numRWork << ", IWork " << s.numIWork << ", PWork "
    << s.numPWork << "\n";
  o << "modes: " << s.numModes << "\n";
  o << "nonsampled zero crossings: " << s.numNonsampledZCs << "\n";
  // What the engine allocates for a run, against its allowance per block.
  const std::size_t bytes = block.bufferBytes();
  // SIZE_MAX is taken as a total too large to count, so words replace the number. A total over the
  // allowance is still printed, not refused, at this point.
  o << "buffers: " << (bytes == SIZE_MAX ? std::string("more than 2^64") : std::to_string(bytes))
    << " bytes for a run; the host allows " << block.options().maxBufferBytes
    << " per block\n";
  // The report is gathered in full first, so an exception thrown while building it leaves no
  // partial report on standard output.
  writeStandardOutput(o.str());
  return kOk;
}

}  // namespace

Handler declareSizes(CLI::App& sub) {
  // CLI11 keeps references to these variables and fills them when it parses, after this function
  // has returned. Shared ownership, with copies held by the handler, keeps them alive until then.
  auto name = std::make_shared<std::string>();
  auto params = std::make_shared<std::vector<std::string>>();
  sub.add_option("name", *name, "S-function name of the module")->required();
  // Not required: with no parameters given, the vector stays empty and the block gets an empty
  // list.
  sub.add_option("params", *params, "Dialog parameters, one literal each");
  sub.footer(
      "Examples:\n"
      "  sfhost sizes lumfactor '[4 3]'\n"
      "  sfhost sizes lumpseudo '[3 2]' 1e-6\n"
      "  sfhost sizes lumprod '[11585 11585 1]'   # over the engine's limit of buffers");
  return [name, params](const Common& common) { return sizes(common, *name, *params); };
}

}  // namespace sfhost
