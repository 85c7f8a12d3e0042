// The files sfhost reads and writes, over the system's descriptors so that
// every failure is seen with its reason: a failed or short write stops the
// command at once, and nothing is reported as written that was not.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "signal_csv.hpp"

namespace sfhost {

// A write that failed: the input was fine, the output was not. Exit code 1.
struct OutputError {
  std::string message;
};

// Standard output or an output file whose reader has gone (a pipe into
// `head`): the command ends quietly, as a broken pipe ends a pipeline.
struct BrokenPipe {};

// An output: standard output or a file, written through a buffer that is
// passed on when full, on flush(), and by flushIfDue() once a second.
class OutputFile : public ByteSink {
 public:
  // Standard output.
  OutputFile();
  // Opens `path` for writing, creating it but leaving what it holds until
  // start(), so that a command that stops before its first row leaves an
  // existing file as it was (and removes one it created). Throws
  // InputError with the system's reason.
  explicit OutputFile(const std::string& path);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Empties a regular file; called before the first byte is written.
  void start();
  // Buffered; throws OutputError or BrokenPipe.
  void write(std::string_view bytes) override;
  void flush();
  // Flushes when a second has passed since the last flush.
  void flushIfDue();
  // Flushes and closes, reporting a failure of either.
  void close();

 private:
  void writeOut(std::string_view bytes);
  [[noreturn]] void failed(int error) const;

  int fd_ = 1;
  bool owned_ = false, created_ = false, started_ = false;
  std::string path_, name_;  // name_ as messages show it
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

// Writes a command's whole text answer to standard output, checked.
void writeStandardOutput(std::string_view text);

}  // namespace sfhost
