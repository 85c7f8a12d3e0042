// Replacing an output file, and the ways a run can end, as a user and an
// attacker meet them: one row per case, each run by bash in a folder of
// its own, with every file's checksum, mode, owner and access list taken
// before and after. A row says which files change and to what; every
// other file must stay as it was, and no temporary file may be left.
//
// Rows that act as another user need root (they use the existing user
// nobody through setpriv); rows that need a bind mount, an append-only
// file or an access list are skipped, saying why, where the system does
// not give them.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

using sfhost_test::checksum;
using sfhost_test::shellQuote;
using sfhost_test::slurp;

// What a file is, as far as who may read it and what it holds.
struct FileState {
  std::string kind;  // "file", "dir", "fifo", "link"
  std::uint64_t sum = 0;
  unsigned mode = 0;
  unsigned uid = 0, gid = 0;
  std::string acl;  // the raw access list, "" when none
  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FileState& f) {
  return os << f.kind << " sum " << f.sum << " mode " << std::oct << f.mode << std::dec << " owner "
            << f.uid << ":" << f.gid << (f.acl.empty() ? "" : " with an access list");
}

// Every entry under `dir` but the harness's own err file.
std::map<std::string, FileState> states(const fs::path& dir) {
  std::map<std::string, FileState> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string name = p.lexically_relative(dir).string();
    if (name == "err") continue;
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) continue;
    FileState f;
    f.kind = S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "dir" : S_ISFIFO(st.st_mode) ? "fifo" : "link";
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    if (S_ISREG(st.st_mode)) f.sum = checksum(slurp(p));
    if (!S_ISLNK(st.st_mode)) {
      char acl[1024];
      const ssize_t n = ::getxattr(p.c_str(), "system.posix_acl_access", acl, sizeof acl);
      if (n > 0) f.acl.assign(acl, static_cast<std::size_t>(n));
    }
    out[name] = f;
  }
  return out;
}

// As user nobody, opens every file created in a folder whose name starts
// with a prefix, as a user watching the folder would to read another's
// results. Only system calls run in the watching process.
class Watcher {
 public:
  Watcher(const fs::path& dir, const std::string& prefix) {
    int ready[2], stop[2], result[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(result) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char opened = 0;
      if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0) {
        const int in = ::inotify_init1(0);
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (in >= 0 && dirFd >= 0 && ::inotify_add_watch(in, dir.c_str(), IN_CREATE) >= 0) {
          (void)!::write(ready[1], "r", 1);
          pollfd fds[2] = {{in, POLLIN, 0}, {stop[0], POLLIN, 0}};
          alignas(inotify_event) char buffer[8192];
          while (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
              const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
              if (e->len > 0 && std::strncmp(e->name, prefix.c_str(), prefix.size()) == 0) {
                const int fd = ::openat(dirFd, e->name, O_RDONLY | O_NONBLOCK);
                if (fd >= 0) {
                  opened = 1;
                  ::close(fd);
                }
              }
              at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
          }
        }
      }
      (void)!::write(result[1], &opened, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ready_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    stop_ = stop[1];
    result_ = result[0];
    ::close(stop[0]);
    ::close(result[1]);
  }
  bool ready() const { return ready_; }
  // Stops watching; true when any file could be opened.
  bool openedAny() {
    (void)!::write(stop_, "s", 1);
    char opened = 0;
    (void)!::read(result_, &opened, 1);
    ::waitpid(pid_, nullptr, 0);
    ::close(stop_);
    ::close(result_);
    return opened != 0;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  int stop_ = -1, result_ = -1;
};

struct Case {
  const char* label;
  // bash, run first in the folder; exit status 77 skips the row, saying
  // what its standard error says.
  std::string setup;
  // bash: the command, with $S for sfhost, $F for the folder of the
  // engine's faulty modules and $AS_NOBODY to run as user nobody; its
  // standard error goes to the file err.
  std::string command;
  int status;
  std::string err;  // all of standard error
  // The files that change, and what each then holds; every other file
  // keeps its checksum, mode, owner and access list.
  std::map<std::string, std::string> changed;
  bool asRoot = false;      // needs root: acts as another user or mounts
  bool watched = false;     // a user nobody watches the folder meanwhile
  std::string cleanup = "";  // bash, run after the checks
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// lumprod [1 1 1] on constants: one row, 1 * 2.
const std::string kRun = "\"$S\" run lumprod '[1 1 1]' --const 0=1 --const 1=2";
const std::string kRows = "time,Z[1x1]\n0,2\n";
const std::string kProduct = "\"$S\" --module-path \"$F\" run faulty_prints --const 0=1 --const 1=2";

const Case kCases[] = {
    // Twenty runs replace a file that only its owner may read, while
    // another user opens every temporary file the moment it appears.
    {"private_file_watched", "echo secret > out.csv && chmod 600 out.csv",
     "for k in $(seq 20); do " + kRun + " --output out.csv || exit; done", 0, "", {{"out.csv", kRows}},
     true, true},
    // The named user keeps read access; the owning group gains none.
    {"access_list_kept",
     "echo secret > acl.csv && chmod 600 acl.csv && { setfacl -m u:nobody:r,g::- acl.csv 2>&1 || "
     "{ echo 'setfacl: the folder takes no access list (or acl is not installed)' >&2; exit 77; }; }",
     kRun + " --output acl.csv", 0, "", {{"acl.csv", kRows}}},
    {"dev_stdout_appended", "echo earlier > log.csv", kRun + " --output /dev/stdout >> log.csv", 0, "",
     {{"log.csv", "earlier\n" + kRows}}},
    {"descriptor_between_writes", "",
     "{ echo header; " + kRun + " --output /proc/self/fd/1; echo footer; } > report.txt", 0, "",
     {{"report.txt", "header\n" + kRows + "footer\n"}}},
    {"link_to_a_descriptor", "ln -s /dev/fd/1 out.csv && echo earlier > log.csv",
     kRun + " --output out.csv >> log.csv", 0, "", {{"log.csv", "earlier\n" + kRows}}},
    // Refused before the module is loaded: the module prints at its start.
    {"sticky_folder_other_owner",
     "mkdir -m 1777 sticky && echo shared > sticky/shared.csv && chmod 666 sticky/shared.csv",
     "$AS_NOBODY " + kProduct + " --steps 3000000 --output sticky/shared.csv", 2,
     "sfhost: cannot write output file 'sticky/shared.csv': it belongs to user 'root', and in the "
     "sticky folder '$DIR/sticky' only its owner may replace it; write it through standard output "
     "(> 'sticky/shared.csv') or choose another output file\n",
     {}, true},
    {"other_owner_open_folder",
     "mkdir -m 777 open && echo theirs > open/theirs.csv && chmod 666 open/theirs.csv",
     "$AS_NOBODY " + kProduct + " --output open/theirs.csv", 2,
     "sfhost: cannot write output file 'open/theirs.csv': it belongs to user 'root', and a file "
     "written in its place would belong to you; write it through standard output "
     "(> 'open/theirs.csv') to keep its owner, or remove it first\n",
     {}, true},
    // Root keeps the owner, group and mode of the file it replaces.
    {"root_replaces_keeping_owner", "echo theirs > theirs.csv && chown 65534:65534 theirs.csv && chmod 640 theirs.csv",
     kRun + " --output theirs.csv", 0, "", {{"theirs.csv", kRows}}, true},
    // The other name keeps the old content: nothing is lost.
    {"hard_link_keeps_old_content", "echo old > one.csv && ln one.csv two.csv", kRun + " --output one.csv",
     0, "", {{"one.csv", kRows}}},
    {"bind_mount_target",
     "echo mounted > src && echo target > target.csv && { mount --bind src target.csv 2>&1 || "
     "{ echo 'mount --bind is not allowed here' >&2; exit 77; }; }",
     kProduct + " --output target.csv", 2,
     "sfhost: cannot write output file 'target.csv': it is a mount point (a file is mounted on it), "
     "which cannot be replaced; write it through standard output (> 'target.csv')\n",
     {}, true, false, "umount target.csv"},
    {"append_only_file",
     "echo log > log.csv && { chattr +a log.csv 2>&1 || "
     "{ echo 'chattr +a is not allowed on this folder' >&2; exit 77; }; }",
     kProduct + " --output log.csv", 2,
     "sfhost: cannot write output file 'log.csv': it is append-only (chattr +a): it can only grow, "
     "not be replaced; add to it through standard output (>> 'log.csv')\n",
     {}, true, false, "chattr -a log.csv"},
    // A file-size limit is a failed write (exit 1), not death by SIGXFSZ.
    {"file_size_limit", "echo old > a.csv", "ulimit -f 64; " + kRun + " --steps 100000 --output a.csv", 1,
     "sfhost: cannot write output file 'a.csv': File too large\n", {}},
    // A module printing into a standard error whose reader has gone.
    {"closed_stderr_pipe", "echo old > b.csv",
     kProduct + " --steps 1000000 --output b.csv 2>&1 | true; exit ${PIPESTATUS[0]}", 141, "", {}},
    // Any other signal that ends a run once it has written rows: SIGXCPU,
    // as a CPU-time limit (ulimit -t) sends it.
    {"cpu_limit_signal_mid_run", "echo old > q.csv",
     kRun + " --steps 9007199254740992 --output q.csv & p=$!; "
     "until [ -n \"$(find . -name '.q.csv.sfhost-*' -size +0c)\" ]; do sleep 0.02; done; "
     "kill -XCPU $p; wait $p 2>/dev/null",
     128 + SIGXCPU, "", {}},
    {"signal_opening_fifo_output", "mkfifo fifo",
     kRun + " --output fifo & p=$!; sleep 0.3; kill -TERM $p; wait $p", 143,
     "sfhost: interrupted by SIGTERM after 0 step(s)\n", {}},
    {"signal_opening_fifo_input", "mkfifo fifo",
     "\"$S\" run lumprod '[1 1 1]' --input fifo & p=$!; sleep 0.3; kill -TERM $p; wait $p", 143,
     "sfhost: interrupted by SIGTERM after 0 step(s)\n", {}},
    // Nothing but blank lines, as fast as they can come.
    {"signal_in_blank_lines", "echo old > out.csv",
     "\"$S\" run lumprod '[1 1 1]' --input - --output out.csv < <(yes '') & p=$!; sleep 0.3; "
     "kill -TERM $p; wait $p",
     143, "sfhost: interrupted by SIGTERM after 0 step(s); output file 'out.csv' left as it was\n", {}},
};

class Replace : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sfhost_output_" + std::to_string(::getpid()) + "_" + GetParam().label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Another user may come in and read what the modes let it.
    fs::permissions(dir_, fs::perms(0755));
  }
  void TearDown() override {
    if (!GetParam().cleanup.empty()) bash(GetParam().cleanup);
    fs::remove_all(dir_);
  }
  int bash(const std::string& script) const {
    const std::string run =
        "S=" + shellQuote(SFHOST_BINARY) + "\nF=" + shellQuote(FAULTY_MODULE_DIR) +
        "\nAS_NOBODY='setpriv --reuid=65534 --regid=65534 --clear-groups'\nexec 2>err\n" + script;
    const int status = std::system(("cd " + shellQuote(dir_.string()) + " && timeout 60 bash -c " +
                                    shellQuote(run)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir_;
};

TEST_P(Replace, Files) {
  const Case& c = GetParam();
  if (c.asRoot && ::geteuid() != 0) GTEST_SKIP() << "acting as another user, or mounting, needs root";
  if (c.asRoot && bash("$AS_NOBODY \"$S\" --version >/dev/null") != 0)
    GTEST_SKIP() << "user nobody cannot run " << SFHOST_BINARY << " (a folder on its way is closed to it)";
  if (!c.setup.empty()) {
    const int status = bash(c.setup);
    if (status == 77) GTEST_SKIP() << slurp(dir_ / "err");
    ASSERT_EQ(status, 0) << slurp(dir_ / "err");
  }
  const auto before = states(dir_);
  std::optional<Watcher> watcher;
  if (c.watched) {
    watcher.emplace(dir_, "." + c.changed.begin()->first + ".sfhost-");
    ASSERT_TRUE(watcher->ready()) << "the watcher did not start";
  }
  EXPECT_EQ(bash(c.command), c.status);
  std::string err = c.err;
  for (std::size_t at; (at = err.find("$DIR")) != std::string::npos;) err.replace(at, 4, dir_.string());
  EXPECT_EQ(slurp(dir_ / "err"), err);
  if (watcher) {
    EXPECT_FALSE(watcher->openedAny()) << "another user opened a temporary file";
  }

  auto expected = before;
  const auto after = states(dir_);
  for (const auto& [name, content] : c.changed) {
    // A file the command makes is as the shell makes it; only what it
    // holds is checked.
    if (before.count(name) == 0 && after.count(name) != 0) expected[name] = after.at(name);
    expected[name].sum = checksum(content);
  }
  for (const auto& [name, state] : after) {
    const auto was = expected.find(name);
    if (was == expected.end()) {
      ADD_FAILURE() << name << " was made (" << state << ")";
      continue;
    }
    EXPECT_EQ(state, was->second) << name << " changed: " << slurp(dir_ / name);
  }
  for (const auto& [name, state] : expected)
    if (after.count(name) == 0) ADD_FAILURE() << name << " is gone (was " << state << ")";
}

INSTANTIATE_TEST_SUITE_P(Output, Replace, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
