#include "signal_csv.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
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

std::string quoted(std::string_view s) { return "'" + excerpt(s, 40) + "'"; }

constexpr char kHex[] = "0123456789ABCDEF";

std::string hexByte(unsigned char c) { return std::string("0x") + kHex[c >> 4] + kHex[c & 15]; }

// The first byte of `line` that makes it no UTF-8 text, with what is wrong.
std::optional<std::pair<std::size_t, std::string>> notText(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    // Eight bytes at a time while they are ASCII and none is NUL.
    if (line.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, line.data() + i, 8);
      constexpr std::uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
      if (((w | ((w - kLow) & ~w)) & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0) return std::pair{i, std::string("NUL byte; a signal file is text")};
    const std::size_t n = utf8SequenceAt(line, i);
    if (n == 0)
      return std::pair{i, "invalid UTF-8 byte " + hexByte(c) + "; a signal file is UTF-8 text"};
    i += n;
  }
  return std::nullopt;
}

// A token that does not read as a number; a character beyond ASCII in it
// is named, as it may be invisible (a no-break space looks like a blank).
std::string notANumber(std::string_view token) {
  std::string problem = quoted(token) + " is not a number";
  for (std::size_t i = 0; i < token.size(); ++i)
    if (static_cast<unsigned char>(token[i]) >= 0x80) {
      problem += ": it holds " + describeCharacter(token, i);
      break;
    }
  return problem;
}

// Which bytes separate the numbers of a cell: blanks, and in a quoted
// cell commas too (one table per case, looked up once a byte).
constexpr auto kSeparates = [] {
  std::array<std::array<bool, 256>, 2> t{};
  for (int quoted = 0; quoted < 2; ++quoted) {
    t[quoted][' '] = t[quoted]['\t'] = true;
    t[quoted][','] = quoted == 1;
  }
  return t;
}();

struct DecimalAt {
  double value;
  std::size_t end;  // where the decimal ends in the text
};

// The decimal number (with an optional sign) that starts at `b` in `t`,
// when a separator or the end of `t` follows it; nullopt for anything else
// (a hexadecimal float, Inf, NaN, a value out of the double range, or text
// that runs on), which the token-by-token reading then takes.
std::optional<DecimalAt> decimalAt(std::string_view t, std::size_t b, const bool* separator) {
  std::size_t p = b;
  bool negative = false;
  if (p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
  if (p >= t.size() || !((t[p] >= '0' && t[p] <= '9') || t[p] == '.')) return std::nullopt;
  double value = 0.0;
  const char* const end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data() + p, end, value, std::chars_format::general);
  if (ec != std::errc() || (ptr != end && !separator[static_cast<unsigned char>(*ptr)]))
    return std::nullopt;
  return DecimalAt{negative ? -value : value, static_cast<std::size_t>(ptr - t.data())};
}

// Where the decimal number that starts at `b` in `t` ends, when it is one
// that decimalAt reads or that is out of the double range, and a separator
// or the end of `t` follows it: the same text that parseNumber takes as a
// decimal, found without computing its value.
std::optional<std::size_t> decimalEndAt(std::string_view t, std::size_t b, const bool* separator) {
  const std::size_t n = t.size();
  auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
  std::size_t p = b;
  if (p < n && (t[p] == '-' || t[p] == '+')) ++p;
  const std::size_t start = p;
  while (digit(p)) ++p;
  std::size_t digits = p - start;
  if (p < n && t[p] == '.') {
    const std::size_t fraction = ++p;
    while (digit(p)) ++p;
    digits += p - fraction;
  }
  if (digits == 0) return std::nullopt;
  if (p < n && (t[p] == 'e' || t[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < n && (t[q] == '-' || t[q] == '+')) ++q;
    if (!digit(q)) return std::nullopt;
    while (digit(q)) ++q;
    p = q;
  }
  if (p < n && !separator[static_cast<unsigned char>(t[p])]) return std::nullopt;
  return p;
}

struct Cell {
  std::string_view text;  // without surrounding blanks and quotes
  std::size_t column;     // 1-based column of `text` (or of the cell when empty)
  bool quoted;
};

struct CellError {
  std::size_t column;
  std::string problem;
};

// Splits a line at the commas that are not inside a quoted cell. Throws
// CellError for an unterminated quote or text after a closing quote.
void splitCells(std::string_view line, std::vector<Cell>& cells) {
  cells.clear();
  const std::size_t n = line.size();
  std::size_t start = 0;
  for (;;) {
    std::size_t b = start;
    while (b < n && isBlank(line[b])) ++b;
    if (b < n && line[b] == '"') {
      std::size_t k = b + 1;
      for (;; ++k) {
        if (k >= n) throw CellError{b + 1, "unterminated quoted cell: no closing '\"'"};
        if (line[k] != '"') continue;
        if (k + 1 < n && line[k + 1] == '"') {
          ++k;
          continue;
        }
        break;
      }
      cells.push_back({line.substr(b + 1, k - b - 1), b + 2, true});
      std::size_t after = k + 1;
      while (after < n && isBlank(line[after])) ++after;
      if (after == n) return;
      if (line[after] != ',')
        throw CellError{after + 1, "text after the closing quote of a cell"};
      start = after + 1;
      continue;
    }
    std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) comma = n;
    std::size_t e = comma;
    while (e > b && isBlank(line[e - 1])) --e;
    cells.push_back({line.substr(b, e - b), (b < e ? b : start) + 1, false});
    if (comma == n) return;
    start = comma + 1;
  }
}

// The text of a cell with "" read as one quote.
std::string cellText(const Cell& c) {
  if (!c.quoted) return std::string(c.text);
  std::string out;
  for (std::size_t i = 0; i < c.text.size(); ++i) {
    out += c.text[i];
    if (c.text[i] == '"') ++i;
  }
  return out;
}

class IstreamSource : public ByteSource {
 public:
  explicit IstreamSource(std::istream& in) : in_(in) {}
  std::size_t read(char* buffer, std::size_t n) override {
    if (in_.rdbuf() == nullptr) throw std::runtime_error("");
    in_.read(buffer, static_cast<std::streamsize>(n));
    if (in_.bad()) throw std::runtime_error("");
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::istream& in_;
};

class OstreamSink : public ByteSink {
 public:
  explicit OstreamSink(std::ostream& out) : out_(out) {}
  void write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw std::runtime_error("write failed");
  }

 private:
  std::ostream& out_;
};

void appendNumber(std::string& s, double v) {
  if (std::isnan(v)) {
    s += "NaN";
  } else if (std::isinf(v)) {
    s += v < 0 ? "-Inf" : "Inf";
  } else {
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;  // 64 characters always hold the shortest form of a double
    s.append(buf, ptr);
  }
}

}  // namespace

std::size_t signalLineLimit(const std::vector<std::size_t>& widths) {
  // 32 bytes an element hold its longest shortest-form number (24
  // characters, as -2.2250738585072014e-308) and a separator with room to
  // spare; each cell may add quotes and blanks; 64 KiB cover the time and
  // long header names.
  constexpr std::size_t kPerElement = 32, kPerCell = 64, kBase = std::size_t{64} << 10;
  std::size_t limit = kBase;
  for (std::size_t w : widths) {
    std::size_t cell = 0;
    if (__builtin_mul_overflow(w, kPerElement, &cell) ||
        __builtin_add_overflow(cell, kPerCell, &cell) ||
        __builtin_add_overflow(limit, cell, &limit))
      return SIZE_MAX;
  }
  return limit;
}

struct SignalReader::State {
  ByteSource& in;
  std::string fileName;
  std::vector<std::size_t> widths;
  std::size_t limit;

  std::vector<char> buffer = std::vector<char>(std::size_t{64} << 10);
  std::size_t pos = 0, end = 0;
  bool atEnd = false;
  std::string spill;  // a line that runs past the end of the buffer

  std::size_t lineNo = 0;
  bool haveHeader = false;
  std::vector<std::string> columns;
  std::vector<Cell> cells;
  double lastTime = -INFINITY;
  double time = 0.0;
  std::vector<double> timeCell;
  std::vector<std::vector<double>> ports;
  std::size_t rowLine = 0, rows = 0;
  bool checkOnly = false;

  State(ByteSource& source, std::string name, std::vector<std::size_t> w)
      : in(source), fileName(std::move(name)), widths(std::move(w)), limit(signalLineLimit(widths)) {
    ports.resize(widths.size());
  }

  [[noreturn]] void fail(std::size_t line, std::size_t column, const std::string& problem) const {
    throw SignalFileError(fileName, line, column, problem);
  }

  void refill() {
    std::size_t n = 0;
    try {
      n = in.read(buffer.data(), buffer.size());
    } catch (const std::runtime_error& e) {
      const std::string reason = e.what();
      fail(lineNo + 1, 1, reason.empty() ? "read error" : "read error: " + reason);
    }
    pos = 0;
    end = n;
    atEnd = n == 0;
  }

  // The next line without its '\n'; false at the end of the input.
  bool nextLine(std::string_view& line) {
    bool spilled = false;
    spill.clear();
    for (;;) {
      if (pos == end) {
        if (!atEnd) refill();
        if (atEnd) {
          if (!spilled) return false;
          line = spill;
          return true;
        }
        continue;
      }
      const char* from = buffer.data() + pos;
      const void* nl = std::memchr(from, '\n', end - pos);
      const std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - from)
                                    : end - pos;
      if (spill.size() + length > limit)
        fail(lineNo + 1, 1,
             "line longer than " + std::to_string(limit) +
                 " bytes, the most a row for these port widths needs");
      if (nl && !spilled) {
        line = std::string_view(from, length);
        pos += length + 1;
        return true;
      }
      spill.append(from, length);
      spilled = true;
      pos += length + (nl ? 1 : 0);
      if (nl) {
        line = spill;
        return true;
      }
    }
  }

  // The next line that is not blank, split into cells; false at the end.
  bool nextCells(std::size_t& endColumn) {
    std::string_view line;
    for (;;) {
      if (!nextLine(line)) return false;
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      if (const auto bad = notText(line)) fail(lineNo, bad->first + 1, bad->second);
      if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
      try {
        splitCells(line, cells);
      } catch (const CellError& e) {
        fail(lineNo, e.column, e.problem);
      }
      endColumn = line.size() + 1;
      return true;
    }
  }

  void readHeader() {
    haveHeader = true;
    std::size_t endColumn = 0;
    if (!nextCells(endColumn))
      fail(1, 1, "the file is empty; expected a header row starting with 'time'");
    const std::size_t expected = widths.size() + 1;
    if (cellText(cells[0]) != "time")
      fail(lineNo, cells[0].column,
           "the header must start with the column 'time', not " + quoted(cells[0].text));
    if (cells.size() != expected)
      fail(lineNo, cells.size() > expected ? cells[expected].column : endColumn,
           "the header has " + std::to_string(cells.size()) +
               " column(s); expected 'time' and one column per input port (" +
               std::to_string(widths.size()) + ")");
    for (const Cell& c : cells) columns.push_back(cellText(c));
  }

  // Reads the numbers of a cell into `values`, which must come to `width`;
  // with `keepValues` false, only checks that they are numbers.
  template <typename CountProblem>
  void readCell(const Cell& cell, std::size_t width, std::vector<double>& values,
                bool keepValues, CountProblem countProblem) {
    values.clear();
    const std::string_view t = cell.text;
    const bool* const separator = kSeparates[cell.quoted ? 1 : 0].data();
    auto separates = [separator](char c) { return separator[static_cast<unsigned char>(c)]; };
    std::size_t count = 0, badColumn = 0;
    std::string_view bad;
    for (std::size_t i = 0; i < t.size();) {
      while (i < t.size() && separates(t[i])) ++i;
      const std::size_t b = i;
      if (count < width) {
        // A plain decimal is read where it stands: the reading finds its
        // end, and when a separator or the end of the cell follows, the
        // token is that decimal and its value the one parseNumber gives.
        // A pass that only checks the file finds the end alone.
        if (!keepValues) {
          if (const std::optional<std::size_t> e = decimalEndAt(t, b, separator)) {
            ++count;
            i = *e;
            continue;
          }
        } else if (const std::optional<DecimalAt> d = decimalAt(t, b, separator)) {
          ++count;
          values.push_back(d->value);
          i = d->end;
          continue;
        }
      }
      while (i < t.size() && !separates(t[i])) ++i;
      if (i == b) continue;
      if (++count > width) continue;
      const std::string_view token = t.substr(b, i - b);
      const std::optional<double> v = parseNumber(token);
      if (v) {
        if (keepValues) values.push_back(*v);
      } else if (badColumn == 0) {
        bad = token;
        badColumn = cell.column + b;
      }
    }
    if (count != width) {
      // A character beyond ASCII that looks like a blank does not separate
      // numbers; naming it explains the count.
      std::string problem = countProblem(count);
      for (std::size_t i = 0; i < t.size(); ++i)
        if (static_cast<unsigned char>(t[i]) >= 0x80) {
          problem += "; it holds " + describeCharacter(t, i) + ", which separates nothing";
          break;
        }
      fail(lineNo, cell.column, problem);
    }
    if (badColumn != 0) fail(lineNo, badColumn, notANumber(bad));
  }
};

SignalReader::SignalReader(ByteSource& in, std::string fileName, std::vector<std::size_t> widths)
    : s_(std::make_unique<State>(in, std::move(fileName), std::move(widths))) {}

SignalReader::~SignalReader() = default;

const std::vector<std::string>& SignalReader::columns() {
  if (!s_->haveHeader) s_->readHeader();
  return s_->columns;
}

bool SignalReader::next() {
  State& s = *s_;
  if (!s.haveHeader) s.readHeader();
  std::size_t endColumn = 0;
  if (!s.nextCells(endColumn)) return false;
  const std::size_t expected = s.widths.size() + 1;
  if (s.cells.size() != expected)
    s.fail(s.lineNo, s.cells.size() > expected ? s.cells[expected].column : endColumn,
           "the row has " + std::to_string(s.cells.size()) + " column(s), the header " +
               std::to_string(expected));

  s.readCell(s.cells[0], 1, s.timeCell, true, [](std::size_t n) {
    return "the time cell holds " + std::to_string(n) + " value(s); expected one";
  });
  const double time = s.timeCell[0];
  const std::size_t timeColumn = s.cells[0].column;
  if (!std::isfinite(time))
    s.fail(s.lineNo, timeColumn, "time must be finite, not " + formatNumber(time));
  if (time < s.lastTime)
    s.fail(s.lineNo, timeColumn,
           "time going backwards: " + formatNumber(time) + " after " + formatNumber(s.lastTime));

  for (std::size_t p = 0; p < s.widths.size(); ++p)
    s.readCell(s.cells[p + 1], s.widths[p], s.ports[p], !s.checkOnly, [&](std::size_t n) {
      return "column " + quoted(s.columns[p + 1]) + " holds " + std::to_string(n) +
             " value(s); input port " + std::to_string(p) + " has width " +
             std::to_string(s.widths[p]);
    });
  s.lastTime = s.time = time;
  s.rowLine = s.lineNo;
  ++s.rows;
  return true;
}

void SignalReader::checkOnly() noexcept { s_->checkOnly = true; }

double SignalReader::time() const noexcept { return s_->time; }
const std::vector<std::vector<double>>& SignalReader::ports() const noexcept { return s_->ports; }
std::size_t SignalReader::line() const noexcept { return s_->rowLine; }
std::size_t SignalReader::rows() const noexcept { return s_->rows; }

SignalTable readSignalCsv(std::istream& in, const std::string& fileName,
                          const std::vector<std::size_t>& widths) {
  IstreamSource source(in);
  SignalReader reader(source, fileName, widths);
  SignalTable table;
  table.columns = reader.columns();
  while (reader.next()) table.rows.push_back({reader.time(), reader.ports(), reader.line()});
  return table;
}

std::string columnNameProblem(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\n') return "it holds a line break";
    if (c == 0) return "it holds a NUL byte";
    const std::size_t n = utf8SequenceAt(name, i);
    if (n == 0) return "it holds the byte " + hexByte(c) + ", which is not UTF-8";
    i += n;
  }
  return "";
}

std::vector<std::string> splitColumnNames(std::string_view text) {
  std::vector<Cell> cells;
  try {
    splitCells(text, cells);
  } catch (const CellError& e) {
    throw std::invalid_argument(e.problem + " (column " + std::to_string(e.column) + ")");
  }
  std::vector<std::string> names;
  for (const Cell& c : cells) names.push_back(cellText(c));
  return names;
}

namespace {

// A name as a CSV cell: quoted when it holds a comma, a quote or a
// carriage return, or blanks at either end that the reader would drop.
std::string csvName(std::string_view name) {
  const bool quote = name.find_first_of(",\"\r") != std::string_view::npos ||
                     (!name.empty() && (isBlank(name.front()) || isBlank(name.back())));
  if (!quote) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// The header line without its line end.
std::string headerLine(const std::vector<std::string>& portNames) {
  std::string header = "time";
  for (const std::string& name : portNames) header += ',' + csvName(name);
  return header;
}

}  // namespace

std::string headerProblem(const std::vector<std::string>& portNames,
                          const std::vector<std::size_t>& widths) {
  for (const std::string& name : portNames)
    if (const std::string problem = columnNameProblem(name); !problem.empty())
      return "the name " + quoted(name) + " cannot be written in a signal file: " + problem;
  const std::size_t length = headerLine(portNames).size(), limit = signalLineLimit(widths);
  if (length > limit)
    return "the header row would be " + std::to_string(length) + " bytes long, and a signal "
           "file for these port widths is read with lines of at most " + std::to_string(limit) +
           " bytes";
  return "";
}

SignalCsvWriter::SignalCsvWriter(ByteSink& out, const std::vector<std::string>& portNames,
                                 const std::vector<std::size_t>& widths)
    : out_(out), ports_(portNames.size()) {
  writeHeader(portNames, widths);
}

SignalCsvWriter::SignalCsvWriter(std::ostream& out, const std::vector<std::string>& portNames,
                                 const std::vector<std::size_t>& widths)
    : owned_(std::make_unique<OstreamSink>(out)), out_(*owned_), ports_(portNames.size()) {
  writeHeader(portNames, widths);
}

void SignalCsvWriter::writeHeader(const std::vector<std::string>& portNames,
                                  const std::vector<std::size_t>& widths) {
  if (const std::string problem = headerProblem(portNames, widths); !problem.empty())
    throw std::invalid_argument(problem);
  out_.write(headerLine(portNames) + '\n');
}

SignalCsvWriter::~SignalCsvWriter() = default;

void SignalCsvWriter::writeRow(double time, const std::vector<std::span<const double>>& ports) {
  line_.clear();
  appendNumber(line_, time);
  for (std::size_t p = 0; p < ports_; ++p) {
    line_ += ',';
    if (p >= ports.size()) continue;
    bool first = true;
    for (double v : ports[p]) {
      if (!first) line_ += ' ';
      appendNumber(line_, v);
      first = false;
    }
  }
  line_ += '\n';
  out_.write(line_);
}

}  // namespace sfhost
