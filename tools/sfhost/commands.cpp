/*
 * Pairs each subcommand's name and one-line description with its declare function, in a single
 * constant table handed out by reference.
 */
#include "command.hpp"

namespace sfhost {

const std::vector<Command>& commands() {
  // Built once, on the first call, and kept until exit, so references returned earlier stay valid.
  static const std::vector<Command> table = {
      {"run", "Run a block over a signal and write its outputs as CSV", declareRun},
      {"info",
       "The modules on the search path; with NAME, where it is looked for and found, whether it "
       "loads",
       declareInfo},
      {"sizes", "What mdlInitializeSizes declares for the given parameters", declareSizes},
      {"call", "The command-line call NAME(t, x, u, flag, parameters...) and what it returns",
       declareCall},
      {"plot", "Draw a signal file over time (the plotting command sfhost-plot)", declarePlot},
  };
  return table;
}

}  // namespace sfhost
