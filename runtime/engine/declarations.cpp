// What mdlInitializeSizes declared, and the declarations the engine
// cannot serve.
#include "declarations.hpp"

#include <utility>

namespace sfengine::detail {

// Apart from the port counts, values are copied as they stand, negative ones included;
// badDeclaration() judges them from S itself. The sample time and offset in sizes are left
// untouched.
void readDeclaredSizes(const SimStruct& S, DeclaredSizes& sizes) {
  sizes.expectedParams = S.numSFcnParams;
  sizes.givenParams = S.sfcnParamsCount;
  sizes.numContStates = S.numContStates;
  sizes.numDiscStates = S.numDiscStates;
  // Clamping keeps the loops below inside the SimStruct's port arrays, and a count of -3 becomes 0
  // instead of a huge size_t.
  auto clampPorts = [](int n) {
    return n < 0 ? 0 : (n > SS_MAX_PORTS ? SS_MAX_PORTS : n);
  };
  sizes.inputs.assign(static_cast<std::size_t>(clampPorts(S.numInputPorts)),
                      {});
  for (std::size_t i = 0; i < sizes.inputs.size(); ++i) {
    sizes.inputs[i].width = S.inputPorts[i].width;
    sizes.inputs[i].directFeedThrough =
        S.inputPorts[i].directFeedThrough != 0;
  }
  sizes.outputs.assign(static_cast<std::size_t>(clampPorts(S.numOutputPorts)),
                       {});
  for (std::size_t i = 0; i < sizes.outputs.size(); ++i)
    sizes.outputs[i].width = S.outputPorts[i].width;
  sizes.numSampleTimes = S.numSampleTimes;
  sizes.numRWork = S.numRWork;
  sizes.numIWork = S.numIWork;
  sizes.numPWork = S.numPWork;
  sizes.numModes = S.numModes;
  sizes.numNonsampledZCs = S.numNonsampledZCs;
}

// Returns the message for the first bad declaration found, or nullopt when there is none.
std::optional<std::string> badDeclaration(const SimStruct& S, int firstPort) {
  auto count = [](const char* what, int n,
                  int max) -> std::optional<std::string> {
    // Both ends of the range are allowed: 0 and max pass, -1 and max + 1 do not.
    if (n < 0 || n > max)
      return std::string("declared ") + std::to_string(n) + " " + what +
             " (0 to " + std::to_string(max) + " can be served)";
    return std::nullopt;
  };
  // The port counts must be checked first, since the width loops below index the port arrays by
  // the unclamped counts.
  if (auto m = count("input ports", S.numInputPorts, SS_MAX_PORTS)) return m;
  if (auto m = count("output ports", S.numOutputPorts, SS_MAX_PORTS))
    return m;
  if (auto m = count("sample times", S.numSampleTimes, SS_MAX_SAMPLE_TIMES))
    return m;
  // Width 0 is accepted. The message counts from firstPort, so with firstPort 1 the entry at index
  // 0 is called port 1.
  for (int i = 0; i < S.numInputPorts; ++i)
    if (S.inputPorts[i].width < 0)
      return "declared a negative width (" +
             std::to_string(S.inputPorts[i].width) + ") for input port " +
             std::to_string(i + firstPort);
  for (int i = 0; i < S.numOutputPorts; ++i)
    if (S.outputPorts[i].width < 0)
      return "declared a negative width (" +
             std::to_string(S.outputPorts[i].width) + ") for output port " +
             std::to_string(i + firstPort);
  // These have only a lower bound here; a very large length passes. When several are negative, the
  // order of the table decides which one is named.
  const std::pair<const char*, int> counts[] = {
      {"continuous states", S.numContStates},
      {"discrete states", S.numDiscStates},
      {"RWork length", S.numRWork},
      {"IWork length", S.numIWork},
      {"PWork length", S.numPWork},
      {"modes", S.numModes},
      {"nonsampled zero crossings", S.numNonsampledZCs}};
  for (const auto& [what, n] : counts)
    if (n < 0)
      return std::string("declared a negative ") + what + " (" +
             std::to_string(n) + ")";
  return std::nullopt;
}

}  // namespace sfengine::detail
