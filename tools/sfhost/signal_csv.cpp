#include "signal_csv.hpp"

#include <cmath>
#include <ios>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "numbers.hpp"
#include "shown_text.hpp"

namespace sfhost {

SignalFileError::SignalFileError(const std::string& file, std::size_t line,
                                 std::size_t column, const std::string& problem)
    : std::runtime_error(file + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": " + problem),
      line_(line),
      column_(column),
      problem_(problem) {}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct Cell {
  std::string_view text;  // without surrounding blanks and quotes
  std::size_t column;     // 1-based column of `text` (or of the cell when empty)
};

// Splits a line at commas; `end` is the column just past the line.
std::vector<Cell> splitCells(std::string_view line) {
  std::vector<Cell> cells;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) comma = line.size();
    std::size_t b = start, e = comma;
    while (b < e && isBlank(line[b])) ++b;
    while (e > b && isBlank(line[e - 1])) --e;
    if (e - b >= 2 && line[b] == '"' && line[e - 1] == '"') ++b, --e;
    cells.push_back({line.substr(b, e - b), (b < e ? b : start) + 1});
    if (comma == line.size()) break;
    start = comma + 1;
  }
  return cells;
}

struct Token {
  std::string_view text;
  std::size_t column;
};

std::vector<Token> splitTokens(const Cell& cell) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::string_view t = cell.text;
  while (i < t.size()) {
    while (i < t.size() && isBlank(t[i])) ++i;
    const std::size_t b = i;
    while (i < t.size() && !isBlank(t[i])) ++i;
    if (i > b) tokens.push_back({t.substr(b, i - b), cell.column + b});
  }
  return tokens;
}

std::string quoted(std::string_view s) { return "'" + excerpt(s, 40) + "'"; }

enum class LineRead { Line, End, TooLong };

// Reads up to the next '\n' (dropped) into `line`, stopping once the line
// would pass `limit` bytes. A failing read throws std::ios_base::failure.
LineRead readLine(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr) throw std::ios_base::failure("no stream buffer");
  for (bool any = false;; any = true) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any ? LineRead::Line : LineRead::End;
    }
    if (c == '\n') return LineRead::Line;
    if (line.size() == limit) return LineRead::TooLong;
    line.push_back(static_cast<char>(c));
  }
}

// The first byte of `line` that makes it no UTF-8 text, with what is wrong.
std::optional<std::pair<std::size_t, std::string>> notText(std::string_view line) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0) return std::pair{i, std::string("NUL byte; a signal file is text")};
    const std::size_t n = utf8SequenceAt(line, i);
    if (n == 0)
      return std::pair{i, std::string("invalid UTF-8 byte 0x") + kHex[c >> 4] + kHex[c & 15] +
                              "; a signal file is UTF-8 text"};
    i += n;
  }
  return std::nullopt;
}

}  // namespace

SignalTable readSignalCsv(std::istream& in, const std::string& fileName,
                          const std::vector<std::size_t>& widths) {
  SignalTable table;
  auto fail = [&](std::size_t line, std::size_t column, const std::string& problem) {
    throw SignalFileError(fileName, line, column, problem);
  };
  const std::size_t expectedColumns = widths.size() + 1;
  std::string line;
  std::size_t lineNo = 0;
  bool haveHeader = false;
  double lastTime = -INFINITY;
  for (;;) {
    LineRead got = LineRead::End;
    try {
      got = readLine(in, line, kMaxSignalLineBytes);
    } catch (const std::ios_base::failure&) {
      fail(lineNo + 1, 1, "read error");
    }
    if (got == LineRead::End) break;
    ++lineNo;
    if (got == LineRead::TooLong)
      fail(lineNo, 1, "line longer than " + std::to_string(kMaxSignalLineBytes) + " bytes");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (const auto bad = notText(line)) fail(lineNo, bad->first + 1, bad->second);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::vector<Cell> cells = splitCells(line);
    const std::size_t endColumn = line.size() + 1;

    if (!haveHeader) {
      haveHeader = true;
      if (cells[0].text != "time")
        fail(lineNo, cells[0].column,
             "the header must start with the column 'time', not " + quoted(cells[0].text));
      if (cells.size() != expectedColumns)
        fail(lineNo, cells.size() > expectedColumns ? cells[expectedColumns].column : endColumn,
             "the header has " + std::to_string(cells.size()) +
                 " column(s); expected 'time' and one column per input port (" +
                 std::to_string(widths.size()) + ")");
      for (const Cell& c : cells) table.columns.emplace_back(c.text);
      continue;
    }

    if (cells.size() != expectedColumns)
      fail(lineNo, cells.size() > expectedColumns ? cells[expectedColumns].column : endColumn,
           "the row has " + std::to_string(cells.size()) + " column(s), the header " +
               std::to_string(expectedColumns));

    SignalRow row;
    row.line = lineNo;
    auto number = [&](const Token& t) {
      const std::optional<double> v = parseNumber(t.text);
      if (!v) fail(lineNo, t.column, quoted(t.text) + " is not a number");
      return *v;
    };

    const std::vector<Token> timeTokens = splitTokens(cells[0]);
    if (timeTokens.size() != 1)
      fail(lineNo, cells[0].column,
           "the time cell holds " + std::to_string(timeTokens.size()) +
               " value(s); expected one");
    row.time = number(timeTokens[0]);
    if (!std::isfinite(row.time))
      fail(lineNo, timeTokens[0].column, "time must be finite, not " + formatNumber(row.time));
    if (row.time < lastTime)
      fail(lineNo, timeTokens[0].column,
           "time going backwards: " + formatNumber(row.time) + " after " + formatNumber(lastTime));
    lastTime = row.time;

    for (std::size_t p = 0; p < widths.size(); ++p) {
      const Cell& cell = cells[p + 1];
      const std::vector<Token> tokens = splitTokens(cell);
      if (tokens.size() != widths[p])
        fail(lineNo, cell.column,
             "column " + quoted(table.columns[p + 1]) + " holds " + std::to_string(tokens.size()) +
                 " value(s); input port " + std::to_string(p) + " has width " +
                 std::to_string(widths[p]));
      std::vector<double> values;
      values.reserve(tokens.size());
      for (const Token& t : tokens) values.push_back(number(t));
      row.ports.push_back(std::move(values));
    }
    table.rows.push_back(std::move(row));
  }
  if (in.bad()) fail(lineNo + 1, 1, "read error");
  if (!haveHeader)
    fail(1, 1, "the file is empty; expected a header row starting with 'time'");
  return table;
}

SignalCsvWriter::SignalCsvWriter(std::ostream& out, const std::vector<std::string>& portNames)
    : out_(out), ports_(portNames.size()) {
  out_ << "time";
  for (const std::string& name : portNames) out_ << ',' << name;
  out_ << '\n';
}

void SignalCsvWriter::writeRow(double time, const std::vector<std::span<const double>>& ports) {
  std::string line = formatNumber(time);
  for (std::size_t p = 0; p < ports_; ++p) {
    line += ',';
    if (p >= ports.size()) continue;
    bool first = true;
    for (double v : ports[p]) {
      if (!first) line += ' ';
      line += formatNumber(v);
      first = false;
    }
  }
  line += '\n';
  out_ << line;
}

}  // namespace sfhost
