// sfhost plot FILE.csv --output FILE.svg|FILE.png [...]: runs the plotting
// command sfhost-plot, which stands beside sfhost, on the same words; its
// options, messages and exit code are its own.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command.hpp"

namespace sfhost {

Handler declarePlot(CLI::App& sub) {
  // Every word after "plot", --help included, is sfhost-plot's.
  sub.prefix_command();
  sub.fallthrough(false);
  sub.set_help_flag();
  return [&sub](const Common&) -> int {
    const std::filesystem::path plot = executableDir() / "sfhost-plot";
    std::vector<std::string> words{plot.string()};
    // Its help names it as it was called.
    ::setenv("_SFHOST_PLOT_PROG", "sfhost plot", 1);
    for (const std::string& w : sub.remaining()) words.push_back(typedWord(w));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    throw InputError{"cannot run the plotting command " + quotedPath(plot.string()) + ": " +
                     std::strerror(errno)};
  };
}

}  // namespace sfhost
