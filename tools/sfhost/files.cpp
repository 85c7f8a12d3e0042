#include "files.hpp"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "options.hpp"

namespace sfhost {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

std::string reason(int error) { return std::strerror(error); }

// Which of descriptors 0 to 2 were closed when the command started: the
// command reads and writes them as closed (EBADF), not as /dev/null.
bool wasClosed[3] = {false, false, false};

}  // namespace

// ---- signals --------------------------------------------------------------

namespace {

volatile std::sig_atomic_t noted = 0;
// The temporary output file, for the handler of a second signal, which can
// do no more than unlink it.
char tempPath[PATH_MAX + 1];
volatile std::sig_atomic_t haveTemp = 0;

extern "C" void onInterruption(int sig) {
  if (noted == 0) {
    noted = sig;
    return;
  }
  if (haveTemp) ::unlink(tempPath);
  static const char message[] = "sfhost: interrupted again; stopped at once\n";
  ssize_t ignored = ::write(2, message, sizeof message - 1);
  (void)ignored;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void rememberTemp(const std::string& path) {
  haveTemp = 0;
  if (path.empty() || path.size() > PATH_MAX) return;
  std::memcpy(tempPath, path.c_str(), path.size() + 1);
  haveTemp = 1;
}

// What each signal did before fatalSignal took it over.
struct sigaction previous[NSIG];

// Any other signal that ends the command (a module that crashes, SIGPIPE
// from a closed standard error, SIGQUIT, SIGXCPU, ...) removes the
// temporary file first and then ends it as before: the disposition it had
// is put back, and the signal raised again, or, for a fault of an
// instruction, met again when the handler returns to it.
extern "C" void fatalSignal(int sig, siginfo_t* info, void*) {
  if (haveTemp) ::unlink(tempPath);
  haveTemp = 0;
  ::sigaction(sig, &previous[sig], nullptr);
  const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  if (!fault || info == nullptr || info->si_code <= 0) ::raise(sig);
}

// Whether the system's default for `sig` ends the process.
bool endsByDefault(int sig) {
  switch (sig) {
    case SIGKILL: case SIGSTOP:                        // cannot be caught
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:  // ignored
    case SIGTSTP: case SIGTTIN: case SIGTTOU:          // stop
    case SIGTRAP:                                      // a debugger's
      return false;
    default:
      return true;
  }
}

// A stack for the handlers, so that a module that overflows its stack
// still leaves no temporary file.
void ensureSignalStack() {
  stack_t now{};
  if (::sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0) return;
  static char memory[1 << 16];
  stack_t s{};
  s.ss_sp = memory;
  s.ss_size = sizeof memory;
  (void)::sigaltstack(&s, nullptr);
}

}  // namespace

void catchSignals() {
  struct sigaction sa{};
  sa.sa_handler = onInterruption;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a read or write that waits returns EINTR
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // One ignored when the command started (nohup, a background job of a
    // shell without job control) stays ignored.
    struct sigaction was{};
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, reported
  // as any failed write is, rather than end the command by SIGXFSZ.
  ::signal(SIGXFSZ, SIG_IGN);
  ensureSignalStack();
  struct sigaction fatal{};
  fatal.sa_sigaction = fatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGXFSZ || !endsByDefault(sig))
      continue;
    if (::sigaction(sig, nullptr, &previous[sig]) != 0 || previous[sig].sa_handler == SIG_IGN)
      continue;
    ::sigaction(sig, &fatal, nullptr);
  }
}

int interruption() noexcept { return noted; }

void stopIfInterrupted() {
  if (noted != 0) throw Interrupted{noted, "interrupted by " + signalName(noted)};
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

// ---- files a command reads ------------------------------------------------------

void addReadFile(std::vector<ReadFile>& files, int fd, std::string shown) {
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    files.push_back({static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino), std::move(shown)});
}

std::vector<ReadFile> mappedFiles() {
  std::vector<ReadFile> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset major:minor inode path
    std::istringstream fields(line);
    std::string address, perms, offset, device, path;
    unsigned long long inode = 0;
    if (!(fields >> address >> perms >> offset >> device >> inode) || inode == 0) continue;
    std::getline(fields >> std::ws, path);
    const std::size_t colon = device.find(':');
    if (colon == std::string::npos || path.empty() || path[0] != '/') continue;
    const auto major = static_cast<unsigned>(std::stoul(device.substr(0, colon), nullptr, 16));
    const auto minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1), nullptr, 16));
    const unsigned long long dev = makedev(major, minor);
    bool seen = false;
    for (const ReadFile& f : out) seen = seen || (f.device == dev && f.inode == inode);
    if (!seen) out.push_back({dev, inode, quotedPath(path) + ", which this run has loaded"});
  }
  return out;
}

// ---- outputs --------------------------------------------------------------------

OutputFile::OutputFile()
    : fd_(wasClosed[1] ? -1 : 1), name_("standard output"),
      lastFlush_(std::chrono::steady_clock::now()) {
  noteRegularFile();
}

void OutputFile::noteRegularFile() {
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
}

void OutputFile::refuse(const std::string& why) const {
  throw InputError{"cannot write " + name_ + ": " + why};
}

void OutputFile::holdStandardOutput() const {
  if (regular_ && temp_.empty()) (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

namespace {

// The descriptor that `path` names through the system's links to this
// process's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, also
// through symbolic links to them), or -1. Such a path is written through
// the descriptor, as "-" is standard output: resolved to the file it is
// open on, a new file renamed over that one would destroy what the
// descriptor's other writers wrote and are still to write.
int namedDescriptor(const std::string& path) {
  auto descriptorOf = [](const std::string& p) -> int {
    if (p == "/dev/stdin") return 0;
    if (p == "/dev/stdout") return 1;
    if (p == "/dev/stderr") return 2;
    const std::string self = "/proc/" + std::to_string(::getpid());
    for (const std::string& dir : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                   std::string("/proc/thread-self/fd/"), self + "/fd/"}) {
      if (p.compare(0, dir.size(), dir) != 0) continue;
      const std::string n = p.substr(dir.size());
      if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
        return -1;
      return std::stoi(n);
    }
    return -1;
  };
  std::string done;  // resolved so far: absolute, without symbolic links
  std::string rest = path;
  if (rest.empty()) return -1;
  if (rest[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
    done = std::strcmp(cwd, "/") == 0 ? "" : cwd;
  }
  for (int links = 0;;) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return -1;
    const std::size_t end = rest.find('/', start);
    const std::string name = rest.substr(start, end == std::string::npos ? end : end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    if (name == ".") continue;
    if (name == "..") {
      done.erase(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    const std::string next = done + "/" + name;
    const bool last = rest.find_first_not_of('/') == std::string::npos;
    // A descriptor's own link names its file, not a path: it is stopped at.
    if (const int fd = last ? descriptorOf(next) : -1; fd >= 0) return fd;
    struct stat st{};
    if (::lstat(next.c_str(), &st) != 0) return -1;
    if (!S_ISLNK(st.st_mode)) {
      if (last) return -1;
      done = next;
      continue;
    }
    if (++links > 40) return -1;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(next.c_str(), to.data(), to.size());
    if (n <= 0) return -1;
    to.resize(static_cast<std::size_t>(n));
    if (to[0] == '/') done.clear();
    rest = to + rest;
  }
}

std::string userName(uid_t uid) {
  char buffer[4096];
  struct passwd pw{}, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return "user '" + std::string(found->pw_name) + "'";
  return "user " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
  char buffer[4096];
  struct group gr{}, *found = nullptr;
  if (::getgrgid_r(gid, &gr, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return "group '" + std::string(found->gr_name) + "'";
  return "group " + std::to_string(gid);
}

bool amMemberOf(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int k = 0; k < got; ++k)
    if (groups[static_cast<std::size_t>(k)] == gid) return true;
  return false;
}

// The extended attributes that carry who may read or write a file, which
// a file written in its place must get too.
constexpr const char* kAccessAttributes[] = {"system.posix_acl_access", "system.nfs4_acl",
                                             "system.richacl"};

// The value of attribute `name` of `path`; false when it has none.
bool attribute(const std::string& path, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::vector<ReadFile>& reads)
    : owned_(true), given_(path), name_("output file " + quotedPath(path)),
      lastFlush_(std::chrono::steady_clock::now()) {
  fd_ = -1;
  if (const int named = namedDescriptor(path); named >= 0) {
    fd_ = named <= 2 && wasClosed[named] ? -1 : ::fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) refuse(reason(EBADF));
    noteRegularFile();
    refuseIfAmong(reads);
    holdStandardOutput();
    return;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) refuse(reason(errno));
    struct stat link{};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::string to(PATH_MAX, '\0');
      const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
      to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      refuse("it is a symbolic link to " + quotedPath(to) + ", which does not exist");
    }
    createTemp(path, nullptr);
    return;
  }
  if (S_ISDIR(st.st_mode)) refuse("it is a directory");
  if (S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  refuseIfAmong(reads);
  if (!S_ISREG(st.st_mode)) {
    // A pipe, a terminal or a device: written as it comes. Opening a FIFO
    // waits for its reader, and a signal ends the wait as it ends a run.
    while ((fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR)
      stopIfInterrupted();
    if (fd_ < 0) refuse(reason(errno));
    return;
  }
  // Replaced where the file is, also through a symbolic link.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) refuse(reason(errno));
  const std::string target = real;
  std::free(real);
  refuseUnreplaceable(path, target, st);
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (locked) refuse("another run is writing it (it holds a lock on it)");
  }
  createTemp(target, &st);
}

void OutputFile::refuseUnreplaceable(const std::string& path, const std::string& target,
                                     const struct stat& st) const {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  const std::string inPlace = "write it through standard output (> " + quotedPath(path) + ")";
  struct statx file{}, folder{};
  const bool haveFile = ::statx(AT_FDCWD, target.c_str(), 0, STATX_BASIC_STATS, &file) == 0;
  const bool haveFolder = ::statx(AT_FDCWD, dir.c_str(), 0, STATX_BASIC_STATS, &folder) == 0;
  const auto held = haveFile ? file.stx_attributes & file.stx_attributes_mask : 0;
  if (held & STATX_ATTR_IMMUTABLE) refuse("it is immutable (chattr +i): it cannot be written");
  if (held & STATX_ATTR_APPEND)
    refuse("it is append-only (chattr +a): it can only grow, not be replaced; add to it through "
           "standard output (>> " + quotedPath(path) + ")");
  // A file mounted on another (a bind mount) cannot be renamed over. (Its
  // device is no sign: on an overlay file system files and folders may
  // tell different devices.)
  if (held & STATX_ATTR_MOUNT_ROOT)
    refuse("it is a mount point (a file is mounted on it), which cannot be replaced; " + inPlace);
  const auto folderHeld = haveFolder ? folder.stx_attributes & folder.stx_attributes_mask : 0;
  if (folderHeld & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE))
    refuse("its folder " + quotedPath(dir) + " is " +
           (folderHeld & STATX_ATTR_IMMUTABLE ? "immutable (chattr +i)"
                                              : "append-only (chattr +a)") +
           ": nothing in it can be replaced; " + inPlace);
  // A file it could not open for writing stays as it is.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) refuse(reason(errno));
  // Only root can give a file to another owner, or to a group it is not
  // in; the file written in its place would be this user's.
  const uid_t me = ::geteuid();
  if (me == 0) return;
  if (st.st_uid != me) {
    if (haveFolder && (folder.stx_mode & S_ISVTX) != 0 && folder.stx_uid != me)
      refuse("it belongs to " + userName(st.st_uid) + ", and in the sticky folder " +
             quotedPath(dir) + " only its owner may replace it; " + inPlace +
             " or choose another output file");
    refuse("it belongs to " + userName(st.st_uid) + ", and a file written in its place would "
           "belong to you; " + inPlace + " to keep its owner, or remove it first");
  }
  if (!amMemberOf(st.st_gid))
    refuse("its group is " + groupName(st.st_gid) + ", which is not one of yours, and a file "
           "written in its place would lose it; " + inPlace + " to keep its group");
}

void OutputFile::createTemp(const std::string& target, const struct stat* replaced) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Short enough for any file-name limit.
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 128);
  std::uint64_t salt = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    salt = salt * 6364136223846793005ull + 1442695040888963407ull + static_cast<unsigned>(::getpid());
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".sfhost-%d-%06llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(salt >> 40));
    const std::string temp = dir + "." + base + suffix;
    // A new file gets 0666 less the umask, as the file itself would. One
    // that replaces another is this user's alone until it has the old
    // one's owner, group, access list and mode: nobody who could not read
    // the old file can open the new one meanwhile.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replaced != nullptr ? 0600 : 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 && errno == ENOENT) throw InputError{"cannot write " + name_ + ": " + reason(errno)};
    // The file may be writable where its folder is not.
    if (fd < 0)
      throw InputError{"cannot write " + name_ + ": cannot make a temporary file in its folder " +
                       quotedPath(dir.empty() ? "." : dir) + ": " + reason(errno)};
    fd_ = fd;
    temp_ = temp;
    target_ = target;
    rememberTemp(temp_);
    // Another run that is given this file refuses it.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    if (replaced != nullptr) takeAccessOf(*replaced);
    return;
  }
  throw InputError{"cannot write " + name_ + ": no free name for a temporary file beside it"};
}

void OutputFile::takeAccessOf(const struct stat& replaced) {
  auto refuseRemoving = [&](const std::string& why) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
    rememberTemp("");
    refuse(why + "; write it through standard output (> " + quotedPath(given_) + ") to keep it");
  };
  struct stat now{};
  if (::fstat(fd_, &now) != 0) refuseRemoving(reason(errno));
  if ((now.st_uid != replaced.st_uid || now.st_gid != replaced.st_gid) &&
      ::fchown(fd_, replaced.st_uid, replaced.st_gid) != 0)
    refuseRemoving("the file written in its place cannot have its owner and group (" +
                   reason(errno) + ")");
  for (const char* name : kAccessAttributes) {
    std::string value;
    if (!attribute(target_, name, value)) {
      // Not one inherited from the folder's default list either.
      (void)::fremovexattr(fd_, name);
      continue;
    }
    if (::fsetxattr(fd_, name, value.data(), value.size(), 0) != 0)
      refuseRemoving("the file written in its place cannot have its access control list (" +
                     reason(errno) + ")");
  }
  if (::fchmod(fd_, replaced.st_mode & 07777) != 0)
    refuseRemoving("the file written in its place cannot have its permissions (" +
                   reason(errno) + ")");
}

OutputFile::~OutputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    rememberTemp("");
  }
}

void OutputFile::refuseIfAmong(const std::vector<ReadFile>& reads) const {
  if (!regular_) return;
  for (const ReadFile& f : reads)
    if (f.device == device_ && f.inode == inode_)
      throw InputError{name_ + " is " + f.shown + ": writing it would destroy what the run "
                       "reads; choose another output file"};
}

void OutputFile::failed(int error) const {
  if (error == EPIPE) throw BrokenPipe{};
  throw OutputError{"cannot write " + name_ + ": " + reason(error)};
}

void OutputFile::writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      stopIfInterrupted();
      continue;
    }
    if (n < 0) failed(errno);
    if (n == 0) failed(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() <= kBufferBytes) {
    buffer_.append(bytes);
    if (buffer_.size() == kBufferBytes) flush();
    return;
  }
  flush();
  if (bytes.size() >= kBufferBytes) {
    writeOut(bytes);
    lastFlush_ = std::chrono::steady_clock::now();
  } else {
    buffer_.assign(bytes);
  }
}

void OutputFile::flush() {
  if (buffer_.empty()) return;
  // Emptied first: after a failure the same bytes are not offered again.
  std::string pending;
  pending.swap(buffer_);
  buffer_.reserve(kBufferBytes);
  writeOut(pending);
  lastFlush_ = std::chrono::steady_clock::now();
}

// There is no timer: buffered bytes go out after a second only if the caller keeps calling this.
void OutputFile::flushIfDue() {
  if (buffer_.empty()) return;
  if (std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::seconds(1)) flush();
}

void OutputFile::close() {
  flush();
  if (!owned_ || fd_ < 0) return;
  if (!temp_.empty() && ::fsync(fd_) != 0) failed(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) failed(errno);
  if (temp_.empty()) return;
  // A run stopped at its very end does not replace the file either.
  stopIfInterrupted();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) failed(errno);
  temp_.clear();
  rememberTemp("");
}

void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    wasClosed[fd] = true;
    // The lowest free descriptor is this one.
    const int got = ::open("/dev/null", O_RDWR);
    if (got != fd) std::_Exit(kBadInput);
  }
}

void writeStandardOutput(std::string_view text) {
  OutputFile out;
  out.write(text);
  out.close();
}

InputFile::InputFile() : fd_(wasClosed[0] ? -1 : 0), name_("<stdin>") {
  checkKind("standard input");
}

InputFile::InputFile(const std::string& path) : owned_(true), name_(path) {
  // Opening a FIFO waits for its writer; a signal ends the wait.
  while ((fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
    stopIfInterrupted();
  if (fd_ < 0) throw InputError{"cannot open input file " + quotedPath(path) + ": " + reason(errno)};
  checkKind("input file " + quotedPath(path));
}

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void InputFile::checkKind(const std::string& shown) {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) throw InputError{"cannot read " + shown + ": " + reason(errno)};
  if (S_ISDIR(st.st_mode)) throw InputError{shown + " is a directory, not a signal file"};
  if (S_ISREG(st.st_mode)) {
    // Redirected standard input may already be partly read, so the current position, not 0, is
    // what rewind goes back to.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = at >= 0;
    startOffset_ = at;
  }
}

void InputFile::rewind() {
  if (::lseek(fd_, static_cast<off_t>(startOffset_), SEEK_SET) < 0)
    throw InputError{"cannot read " + name_ + " again: " + reason(errno)};
}

std::size_t InputFile::read(char* buffer, std::size_t n) {
  // Also where no row comes of what is read (a stream of blank lines) and
  // a read never waits.
  stopIfInterrupted();
  if (!seekable_ && beforeWaiting_) beforeWaiting_();
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw std::runtime_error(reason(errno));
    stopIfInterrupted();
  }
}

}  // namespace sfhost
