// The memory of `sfhost run` does not grow with the number of rows: it is
// measured (resident, not timed) for signal files of 10^6 and 10^7 rows
// and for a pipe that does not end. Literals past the budget are refused
// within a small address space and CPU allowance.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#ifndef SFHOST_SANITIZED

// A signal of `rows` rows of lumprod '[1 1 1]' inputs.
fs::path signalFile(const std::string& name, long rows) {
  const fs::path p = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".csv");
  std::ofstream out(p, std::ios::binary);
  out << "time,X,Y\n";
  const std::string block = [] {
    std::string b;
    for (int k = 0; k < 10000; ++k) b += "0,1,1\n";
    return b;
  }();
  for (long k = 0; k < rows / 10000; ++k) out << block;
  return p;
}

// The peak resident memory, in KiB, of sfhost running lumprod over `input`.
long peakKiB(const fs::path& input) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::execl(SFHOST_BINARY, "sfhost", "run", "lumprod", "[1 1 1]", "--input", input.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return usage.ru_maxrss;
}

// VmRSS of a running process, in KiB.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

#endif

TEST(Memory, FlatInTheRowsOfAFile) {
#ifdef SFHOST_SANITIZED
  GTEST_SKIP() << "the sanitizers hold freed memory back";
#else
  const fs::path small = signalFile("rows_1e6", 1000000);
  const fs::path large = signalFile("rows_1e7", 10000000);
  const long a = peakKiB(small), b = peakKiB(large);
  fs::remove(small);
  fs::remove(large);
  EXPECT_LT(b - a, 512) << "10^6 rows: " << a << " KiB, 10^7 rows: " << b << " KiB";
#endif
}

// (echo time,X,Y; yes 0,1,1) | sfhost run lumprod '[1 1 1]' --input -
// writes its first row at once and holds its memory while rows flow.
TEST(Memory, FlatAndFlowingOnAnEndlessPipe) {
#ifdef SFHOST_SANITIZED
  GTEST_SKIP() << "the sanitizers hold freed memory back";
#else
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t feeder = ::fork();
  if (feeder == 0) {
    ::dup2(in[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    ::execl("/bin/sh", "sh", "-c", "echo time,X,Y; exec yes 0,1,1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const pid_t host = ::fork();
  if (host == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    ::execl(SFHOST_BINARY, "sfhost", "run", "lumprod", "[1 1 1]", "--input", "-",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int fd : {in[0], in[1], out[1]}) ::close(fd);

  const auto start = std::chrono::steady_clock::now();
  std::string head;
  std::size_t bytes = 0;
  auto firstRow = std::chrono::steady_clock::duration::max();
  long early = -1, late = -1;
  char buf[1 << 16];
  // Reads for three seconds; notes when the first row came and the
  // resident memory at one second and at three.
  for (;;) {
    const auto now = std::chrono::steady_clock::now() - start;
    if (early < 0 && now >= 1s) early = residentKiB(host);
    if (now >= 3s) {
      late = residentKiB(host);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    bytes += static_cast<std::size_t>(n);
    if (head.size() < 64) head.append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 64)));
    if (firstRow == std::chrono::steady_clock::duration::max() && head.find("\n0,1\n") != std::string::npos)
      firstRow = std::chrono::steady_clock::now() - start;
  }
  ::kill(host, SIGKILL);
  ::kill(feeder, SIGKILL);
  ::close(out[0]);
  ::waitpid(host, nullptr, 0);
  ::waitpid(feeder, nullptr, 0);

  EXPECT_EQ(head.substr(0, 16), "time,Z[1x1]\n0,1\n");
  EXPECT_LT(firstRow, 1s) << "no row within a second";
  EXPECT_GT(bytes, std::size_t{4} << 20) << "rows stopped flowing";
  ASSERT_GT(early, 0);
  EXPECT_LT(late - early, 512) << "at one second " << early << " KiB, at three " << late << " KiB";
#endif
}

#ifndef SFHOST_SANITIZED

struct Bounded {
  int status = -1;
  std::string err;
  long peakKiB = 0;
};

// sfhost with `args`, in an address space of `addressBytes` and with
// `cpuSeconds` of CPU (SIGXCPU past it): its exit status, standard error
// and peak resident memory.
Bounded runBounded(const std::vector<std::string>& args, rlim_t addressBytes, rlim_t cpuSeconds) {
  int err[2];
  if (::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit as{addressBytes, addressBytes}, cpu{cpuSeconds, cpuSeconds};
    if (::setrlimit(RLIMIT_AS, &as) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(126);
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>("sfhost")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(SFHOST_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  Bounded r;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  rusage usage{};
  ::wait4(pid, &r.status, 0, &usage);
  r.peakKiB = usage.ru_maxrss;
  return r;
}

#endif

// Each literal was once accepted at a cost of gigabytes, an endless loop
// or a wrong message; each is refused at once, naming the limit.
TEST(LiteralBudget, RefusedInSmallMemoryAndCpu) {
#ifdef SFHOST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the bound";
#else
  struct Case {
    const char* literal;
    const char* message;
  } const cases[] = {
      {"sparse(0,1e9)", "sparse takes sizes of at most 67108864, the literal's budget (column 10)"},
      {"sparse(9e15,0)'", "sparse takes sizes of at most 67108864, the literal's budget (column 8)"},
      {"char(zeros(0,9e15))", "zeros takes sizes of at most 67108864, the literal's budget (column 14)"},
      {"zeros(0,1e300)", "zeros takes sizes of at most 67108864, the literal's budget (column 9)"},
  };
  for (const Case& c : cases) {
    const Bounded r = runBounded({"call", "lumprod", "[]", "[]", "[]", "0", c.literal}, rlim_t{512} << 20, 5);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2)
        << c.literal << ": status " << r.status << ", " << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("sfhost: argument 5: ") + c.message)
        << c.literal;
    EXPECT_LT(r.peakKiB, 64 * 1024) << c.literal;
  }
#endif
}

// The literals of a command line share the budget: four zeros(8192),
// 2 GiB of doubles, are refused at the second within 1 GiB of address
// space, and so is a --const past what the parameters left.
TEST(LiteralBudget, OneForTheWholeCommandLine) {
#ifdef SFHOST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the bound";
#else
  const std::string beyond =
      "with the literals before it (67108864 elements), the literals of the command need more than "
      "67108864 elements in all, their budget (column 1)";
  const std::string z = "zeros(8192)";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"sizes", "lumprod", z, z, z, z}, "sfhost: parameter 2: " + beyond},
      {{"run", "lumprod", z, "--const", "0=" + z, "--const", "1=1"}, "sfhost: --const 0: " + beyond},
      {{"call", "lumprod", z, "[]", z, "0", "[1 1 1]"}, "sfhost: argument 3: " + beyond},
  };
  for (const auto& c : cases) {
    const Bounded r = runBounded(c.args, rlim_t{1} << 30, 20);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2)
        << c.args[0] << ": status " << r.status << ", " << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << c.args[0];
    EXPECT_LT(r.peakKiB, 700 * 1024) << c.args[0];
  }
#endif
}

}  // namespace
