// Runs a fuzz target's entry point on every file of the given files and
// directories, in name order: the committed corpus and every regression
// input, as an ordinary test. A failed check aborts; the handler below
// names the input that did it.
//
// With --expect-failure every input must still fail (each runs in a child
// process): these are open findings, kept so that a fix is noticed. One
// that passes makes the run fail with a note to move it into the corpus.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

char g_current[4096] = "";

void onFatalSignal(int sig) {
  const char* prefix = "replay: crashed on input ";
  [[maybe_unused]] auto w1 = write(2, prefix, std::strlen(prefix));
  [[maybe_unused]] auto w2 = write(2, g_current, std::strlen(g_current));
  [[maybe_unused]] auto w3 = write(2, "\n", 1);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  bool expectFailure = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--expect-failure") == 0) {
      expectFailure = true;
      continue;
    }
    const fs::path p = argv[i];
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(p))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "replay: no such file or directory: %s\n", argv[i]);
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs given (usage: %s FILE|DIR...)\n", argv[0]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, onFatalSignal);

  int fixed = 0;
  for (const auto& f : files) {
    std::snprintf(g_current, sizeof g_current, "%s", f.c_str());
    std::ifstream in(f, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto run = [&] {
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    if (!expectFailure) {
      run();
      continue;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      run();
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
      std::fprintf(stderr, "replay: cannot run %s in a child process\n", f.c_str());
      return 2;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::fprintf(stderr, "replay: %s no longer fails: move it into the corpus\n", f.c_str());
      ++fixed;
    }
  }
  std::printf("replayed %zu inputs%s\n", files.size(),
              expectFailure ? ", each expected to fail" : "");
  return fixed == 0 ? 0 : 1;
}
