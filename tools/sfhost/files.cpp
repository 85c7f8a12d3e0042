/*
 * Buffers output to a file or standard output, and reads input from a file or standard input. An
 * existing output file keeps its contents until start runs, which the first write does by itself.
 * Writers must finish with close, which sends the buffered rest and reports errors; the destructor
 * does neither. Input notes its starting position when it can seek, so that rewind can return
 * there.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "options.hpp"

namespace sfhost {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

OutputFile::OutputFile()
    : name_("standard output"), lastFlush_(std::chrono::steady_clock::now()) {
  // Marks the stream as begun, so start returns at once and never truncates what standard output
  // is redirected to.
  started_ = true;
}

OutputFile::OutputFile(const std::string& path)
    : owned_(true), path_(path), name_("output file " + quotedPath(path)),
      lastFlush_(std::chrono::steady_clock::now()) {
  // O_EXCL shows whether this call made the file, and only such a file may be removed by the
  // destructor. One that exists is opened without truncation.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd_ < 0) throw InputError{"cannot write " + name_ + ": " + reason(errno)};
}

OutputFile::~OutputFile() {
  if (!owned_ || fd_ < 0) return;
  ::close(fd_);
  // Removes the new, empty file left when work fails before any output. After close, fd_ is -1 and
  // this is not reached.
  if (created_ && !started_) ::unlink(path_.c_str());
}

void OutputFile::start() {
  if (started_) return;
  started_ = true;
  struct stat st{};
  // Pipes and devices have no length to cut, so only a regular file is truncated.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) failed(errno);
}

void OutputFile::failed(int error) const {
  if (error == EPIPE) throw BrokenPipe{};
  throw OutputError{"cannot write " + name_ + ": " + reason(error)};
}

void OutputFile::writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed(errno);
    // A write that takes nothing counts as an I/O error; otherwise the loop could go on forever.
    if (n == 0) failed(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::write(std::string_view bytes) {
  start();
  // The buffer holds 65536 bytes. With 60000 held, 6000 more do not fit: the 60000 are flushed
  // first, which keeps the order, and the 6000 start the next buffer. A piece larger than the
  // whole buffer is written directly.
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
  const int fd = fd_;
  // Cleared before closing, so that if failed throws, the destructor does not close the same
  // number again.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) failed(errno);
}

void writeStandardOutput(std::string_view text) {
  OutputFile out;
  out.write(text);
  out.close();
}

InputFile::InputFile() : name_("<stdin>") { checkKind("standard input"); }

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
  // Input that cannot seek, such as a pipe or terminal, may block, so the callback, if set, runs
  // before each such read.
  if (!seekable_ && beforeWaiting_) beforeWaiting_();
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    // Zero means the end of input. A read broken off by a signal is tried again.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw std::runtime_error(reason(errno));
  }
}

}  // namespace sfhost
