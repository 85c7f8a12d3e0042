// The files sfhost reads and writes, over the system's descriptors so that
// every failure is seen with its reason: a failed or short write stops the
// command at once, and nothing is reported as written that was not.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "signal_csv.hpp"

namespace sfhost {

// A write that failed: the input was fine, the output was not. Exit code 1.
struct OutputError {
  std::string message;
};

// Standard output or an output file whose reader has gone (a pipe into
// `head`): the command ends quietly, as a broken pipe ends a pipeline.
struct BrokenPipe {};

// A run stopped by SIGINT, SIGTERM or SIGHUP: main prints `message` and
// ends by the signal, once every output has been cleaned up.
struct Interrupted {
  int signal;
  std::string message;
};

// From now on SIGINT, SIGTERM and SIGHUP are noted, not fatal: the run
// stops at its next step, or at a read, a write or an open that waits. A
// second one ends the command at once, removing the output's temporary
// file. Every other signal that ends a process (SIGPIPE, SIGQUIT, a
// module's crash, ...) still ends it, but removes that file first; a
// file-size limit fails the write that passes it (EFBIG) instead of
// ending the command by SIGXFSZ.
void catchSignals();
// The signal noted, or 0.
int interruption() noexcept;
// Throws Interrupted when a signal was noted.
void stopIfInterrupted();
// "SIGINT", "SIGTERM", ...
std::string signalName(int signal);

// A file a command reads, which an output must not be: its device and
// inode, and how a message names it ("the input file 'in.csv'").
struct ReadFile {
  unsigned long long device, inode;
  std::string shown;
};

// The regular file open on `fd`, if it is one, as a ReadFile.
void addReadFile(std::vector<ReadFile>& files, int fd, std::string shown);
// Every file mapped into this process (the executable, its libraries and
// every module loaded), read from /proc/self/maps.
std::vector<ReadFile> mappedFiles();

// An output: standard output or a file, written through a buffer that is
// passed on when full, on flush(), and by flushIfDue() once a second.
//
// A regular output file is written to a temporary file beside it, which
// close() renames into place, so that a command that fails or is stopped
// leaves the file as it was and a reader never sees half a run; the new
// file has the owner, group, access control list and mode of the one it
// replaces (one that it could not give them is refused before the run),
// and nobody else can open it before it has them. A pipe, a terminal, a
// device or a path that names a descriptor (/dev/stdout, /dev/fd/N) is
// written as it comes, as standard output is.
class OutputFile : public ByteSink {
 public:
  // Standard output.
  OutputFile();
  // Opens the output `path`; refuses (InputError, with the reason) a path
  // that names one of `reads`, a dangling symbolic link, a directory, a
  // file that is not writable, that another run is writing or that cannot
  // be replaced (see refuseUnreplaceable).
  OutputFile(const std::string& path, const std::vector<ReadFile>& reads);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Refuses (InputError) an output that is one of `reads`.
  void refuseIfAmong(const std::vector<ReadFile>& reads) const;
  // Locks a regular standard output while the command writes it, so that
  // another run refuses to replace it (another holder may have it already).
  void holdStandardOutput() const;
  // True when the output goes to a temporary file renamed at the end.
  bool replacesAtEnd() const noexcept { return !temp_.empty(); }
  // How messages name the output: "output file 'out.csv'", "standard output".
  const std::string& name() const noexcept { return name_; }
  // Buffered; throws OutputError or BrokenPipe.
  void write(std::string_view bytes) override;
  void flush();
  // Flushes when a second has passed since the last flush.
  void flushIfDue();
  // Flushes and closes, reporting a failure of either; a temporary file is
  // then renamed into place, unless a signal was noted.
  void close();

 private:
  void writeOut(std::string_view bytes);
  // Notes whether fd_ is open on a regular file, and which.
  void noteRegularFile();
  // Throws InputError: "cannot write NAME: why".
  [[noreturn]] void refuse(const std::string& why) const;
  // Refuses (InputError, naming the reason) a regular file that is not
  // writable, or that a file renamed over it could not replace, or not
  // with its owner and group.
  void refuseUnreplaceable(const std::string& path, const std::string& target,
                           const struct stat& st) const;
  void createTemp(const std::string& target, const struct stat* replaced);
  // Gives the temporary file the owner, group, access list and mode of the
  // file it replaces, or removes it and refuses (InputError).
  void takeAccessOf(const struct stat& replaced);
  [[noreturn]] void failed(int error) const;

  int fd_ = 1;
  bool owned_ = false;
  bool regular_ = false;  // a regular file, which device_ and inode_ name
  unsigned long long device_ = 0, inode_ = 0;
  std::string given_;                          // the path as given
  std::string target_, temp_;                  // the file and its stand-in
  std::string name_;                           // as messages show it
  std::string buffer_;
  std::chrono::steady_clock::time_point lastFlush_;
};

// An input: standard input or a file.
class InputFile : public ByteSource {
 public:
  // Standard input; "<stdin>" in messages.
  InputFile();
  // Opens `path` for reading. Throws InputError naming a directory, a
  // missing or unreadable file, with the system's reason.
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& name() const noexcept { return name_; }
  // True for a regular file, which can be read twice: checked whole first.
  bool seekable() const noexcept { return seekable_; }
  // The descriptor read from.
  int descriptor() const noexcept { return fd_; }
  // Back to where reading started.
  void rewind();
  // Called before a read that may wait for more input (a pipe or a
  // terminal), so that what has been written so far is seen meanwhile.
  void beforeWaiting(std::function<void()> f) { beforeWaiting_ = std::move(f); }

  std::size_t read(char* buffer, std::size_t n) override;

 private:
  void checkKind(const std::string& shown);
  int fd_ = 0;
  bool owned_ = false, seekable_ = false;
  long long startOffset_ = 0;
  std::string name_;
  std::function<void()> beforeWaiting_;
};

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file the command opens takes its place (and gets its messages).
void openStandardDescriptors();

// Writes a command's whole text answer to standard output, checked.
void writeStandardOutput(std::string_view text);

}  // namespace sfhost
