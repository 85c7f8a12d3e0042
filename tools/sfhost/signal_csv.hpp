// Signals as CSV files: a header row of column names, then one row per
// time step. The first column is `time`, non-decreasing; each further
// column is one port, and each of its cells holds that port's elements in
// column-major order, separated by blanks:
//
//   time,X,Y
//   0,1 2 3 4,5 6
//   0.5,0x1p-1 -Inf NaN 1e300,"0,-0"
//
// Numbers are decimals, hexadecimal floats, Inf, -Inf or NaN. A cell may be
// in double quotes, as CSV quotes cells: inside the quotes a comma is part
// of the cell (in a cell of numbers it separates elements, as a blank
// does) and "" stands for one quote. Blank lines are skipped; CRLF line
// ends and a leading byte-order mark are accepted. The file is UTF-8 text:
// a NUL byte, a byte that is not UTF-8 or a line longer than the port
// widths can need (signalLineLimit) is refused.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sfhost {

// A malformed signal file. what() is "FILE:LINE:COLUMN: problem", with
// line and column counted from 1.
class SignalFileError : public std::runtime_error {
 public:
  SignalFileError(const std::string& file, std::size_t line, std::size_t column,
                  const std::string& problem);
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }
  const std::string& problem() const noexcept { return problem_; }

 private:
  std::size_t line_, column_;
  std::string problem_;
};

// Where a signal is read from. read() fills up to `n` bytes and returns how
// many, 0 at the end; it throws std::runtime_error with the system's
// reason when reading fails.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
};

// Where a signal is written to. write() takes all of `bytes` or throws.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The longest line a signal file for ports of these widths may have, in
// bytes (without its line end): room for the time and for every element
// written at its longest, so that any row the widths can need is
// accepted, while a stream with no line break is refused once it passes
// this instead of being read into memory whole.
std::size_t signalLineLimit(const std::vector<std::size_t>& widths);

// Reads a signal file one row at a time, in memory that depends on the
// port widths only. `fileName` is used in messages. Throws SignalFileError.
class SignalReader {
 public:
  SignalReader(ByteSource& in, std::string fileName, std::vector<std::size_t> widths);
  ~SignalReader();
  SignalReader(const SignalReader&) = delete;
  SignalReader& operator=(const SignalReader&) = delete;

  // The header, "time" first; reads it when it has not been read yet.
  const std::vector<std::string>& columns();
  // Reads the next row; false at the end of the file.
  bool next();
  // From now on next() checks each row as fully as before, its time
  // included, but does not compute the values of the ports, and ports()
  // is not to be used: for a first pass over a file that is read again.
  void checkOnly() noexcept;
  // The row last read: its time, one vector per port, its line number.
  double time() const noexcept;
  const std::vector<std::vector<double>>& ports() const noexcept;
  std::size_t line() const noexcept;
  // How many rows have been read.
  std::size_t rows() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

struct SignalRow {
  double time = 0.0;
  std::vector<std::vector<double>> ports;  // one vector per port
  std::size_t line = 0;                    // where the row stands in the file
};

struct SignalTable {
  std::vector<std::string> columns;  // the header, "time" first
  std::vector<SignalRow> rows;
};

// Reads a whole signal file into memory (for small files and tests).
SignalTable readSignalCsv(std::istream& in, const std::string& fileName,
                          const std::vector<std::size_t>& widths);

// Why `name` cannot be a column name, or "" when it can: a line break, a
// NUL byte or a byte that is not UTF-8 (a signal file is UTF-8 text, one
// row a line).
std::string columnNameProblem(std::string_view name);

// Why a header of these port names, for ports of these widths, could not
// be read back, or "" when it can: a name columnNameProblem refuses, or a
// header line longer than signalLineLimit(widths), which a reader for
// these widths would refuse.
std::string headerProblem(const std::vector<std::string>& portNames,
                          const std::vector<std::size_t>& widths);

// Splits a list of names written as a CSV header row ("a,b" or "\"a,b\",c")
// into the names; throws std::invalid_argument with the problem.
std::vector<std::string> splitColumnNames(std::string_view text);

// Writes a signal file row by row. Every number is written in the
// shortest decimal form that reads back to the same double; a name that
// holds a comma, a quote, a carriage return or blanks at either end is
// quoted, so that the file reads back to the same names.
class SignalCsvWriter {
 public:
  // Writes the header: `time`, then the port names, for ports of these
  // widths. A header for which headerProblem is not empty throws
  // std::invalid_argument.
  SignalCsvWriter(ByteSink& out, const std::vector<std::string>& portNames,
                  const std::vector<std::size_t>& widths);
  SignalCsvWriter(std::ostream& out, const std::vector<std::string>& portNames,
                  const std::vector<std::size_t>& widths);
  ~SignalCsvWriter();
  // One row; `ports` must have one entry per port name.
  void writeRow(double time, const std::vector<std::span<const double>>& ports);

 private:
  void writeHeader(const std::vector<std::string>& portNames,
                   const std::vector<std::size_t>& widths);
  std::unique_ptr<ByteSink> owned_;
  ByteSink& out_;
  std::size_t ports_;
  std::string line_;
};

}  // namespace sfhost
