// Signals as CSV files: a header row of column names, then one row per
// time step. The first column is `time`, non-decreasing; each further
// column is one port, and each of its cells holds that port's elements in
// column-major order, separated by blanks:
//
//   time,X,Y
//   0,1 2 3 4,5 6
//   0.5,0x1p-1 -Inf NaN 1e300,0 -0
//
// Numbers are decimals, hexadecimal floats, Inf, -Inf or NaN. A cell may be
// wrapped in double quotes. Blank lines are skipped; CRLF line ends and a
// leading byte-order mark are accepted. The file is UTF-8 text: a NUL
// byte, a byte that is not UTF-8 or a line longer than kMaxSignalLineBytes
// is refused.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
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

struct SignalRow {
  double time = 0.0;
  std::vector<std::vector<double>> ports;  // one vector per port
  std::size_t line = 0;                    // where the row stands in the file
};

struct SignalTable {
  std::vector<std::string> columns;  // the header, "time" first
  std::vector<SignalRow> rows;
};

// The longest line a signal file may have, in bytes (without its line end):
// a stream with no line break is refused once it passes this, instead of
// being read into memory whole.
inline constexpr std::size_t kMaxSignalLineBytes = std::size_t{16} << 20;

// Reads a whole signal file whose ports have the given widths (one column
// per entry). `fileName` is used in messages only. Throws SignalFileError.
SignalTable readSignalCsv(std::istream& in, const std::string& fileName,
                          const std::vector<std::size_t>& widths);

// Writes a signal file row by row. Every number is written in the
// shortest decimal form that reads back to the same double.
class SignalCsvWriter {
 public:
  // Writes the header: `time`, then the port names.
  SignalCsvWriter(std::ostream& out, const std::vector<std::string>& portNames);
  // One row; `ports` must have one entry per port name.
  void writeRow(double time, const std::vector<std::span<const double>>& ports);

 private:
  std::ostream& out_;
  std::size_t ports_;
};

}  // namespace sfhost
