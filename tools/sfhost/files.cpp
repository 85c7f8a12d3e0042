#include "files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

}  // namespace

void catchInterruptions() {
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
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
}

void OutputFile::holdStandardOutput() const {
  if (regular_ && temp_.empty()) (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

OutputFile::OutputFile(const std::string& path, const std::vector<ReadFile>& reads)
    : owned_(true), name_("output file " + quotedPath(path)),
      lastFlush_(std::chrono::steady_clock::now()) {
  fd_ = -1;
  auto refuse = [&](const std::string& why) { throw InputError{"cannot write " + name_ + ": " + why}; };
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
    // A pipe, a terminal or a device: written as it comes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) refuse(reason(errno));
    return;
  }
  // A file it could not open for writing stays as it is.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) refuse(reason(errno));
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (locked) refuse("another run is writing it (it holds a lock on it)");
  }
  // Replaced where the file is, also through a symbolic link.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) refuse(reason(errno));
  const std::string target = real;
  std::free(real);
  createTemp(target, &st);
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
    // New files get 0666 less the umask, as the file itself would.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    if (replaced != nullptr) {
      if (::fchown(fd_, replaced->st_uid, replaced->st_gid) != 0)
        (void)!::fchown(fd_, static_cast<uid_t>(-1), replaced->st_gid);
      (void)::fchmod(fd_, replaced->st_mode & 07777);
    }
    return;
  }
  throw InputError{"cannot write " + name_ + ": no free name for a temporary file beside it"};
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
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  if (!seekable_ && beforeWaiting_) beforeWaiting_();
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw std::runtime_error(reason(errno));
    stopIfInterrupted();
  }
}

}  // namespace sfhost
