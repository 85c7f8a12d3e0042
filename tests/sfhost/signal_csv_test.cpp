/*
 * Feeds small CSV texts to the signal reader and compares the values, line numbers and complete
 * error messages that come back. Accepted input is checked first, then number tokens in different
 * places of a cell, then malformed files from a table, line length and failing streams. Two tests
 * take their expected results from other code instead of fixed values: one compares cells with
 * parseNumber, the other compares the reader's check-only pass with its full reading. The last
 * test sends the writer's output back through the reader. Port widths are passed with each read,
 * since they decide how many values a cell must hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "numbers.hpp"
#include "signal_csv.hpp"

namespace {

using sfhost::readSignalCsv;
using sfhost::SignalFileError;
using namespace std::string_view_literals;

TEST(SignalCsv, ReadsTimeAndOneCellPerPort) {
  // One text gathers the accepted variations: a UTF-8 byte order mark, CRLF and LF line ends, a
  // blank line, blanks around names and cells, a tab between values and a quoted cell.
  std::istringstream in(
      "\xEF\xBB\xBFtime, X ,Y\r\n"
      "0,1 2 3 4,5 6\r\n"
      "\n"
      "0,\"0x1p-1 -Inf\tNaN 1e300\",  0 -0  \n"
      "2.5,-1 -2 -3 -4,inf nan\n");
  const sfhost::SignalTable t = readSignalCsv(in, "in.csv", {4, 2});
  ASSERT_EQ(t.columns, (std::vector<std::string>{"time", "X", "Y"}));
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].ports[0], (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(t.rows[1].time, 0.0) << "equal times are allowed";
  EXPECT_EQ(t.rows[1].line, 4u);
  EXPECT_EQ(t.rows[1].ports[0][0], 0.5);
  EXPECT_EQ(t.rows[1].ports[0][1], -INFINITY);
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(t.rows[1].ports[0][2]));
  // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(t.rows[1].ports[1][1]));
  EXPECT_EQ(t.rows[2].time, 2.5);
  EXPECT_EQ(t.rows[2].ports[1][0], INFINITY);
}

TEST(SignalCsv, HeaderAloneHasNoRows) {
  std::istringstream in("time,u\n");
  EXPECT_TRUE(readSignalCsv(in, "f", {3}).rows.empty());
}

// A port of width 0 still takes up a column. In "1,,7" the cell between the commas holds no
// values, which is what width 0 asks for, and 7 goes to the second port.
TEST(SignalCsv, PortsOfWidthZeroHaveEmptyCells) {
  std::istringstream in("time,a,b\n1,,7\n");
  const auto t = readSignalCsv(in, "f", {0, 1});
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_TRUE(t.rows[0].ports[0].empty());
}

// A cell's numbers are read where they stand when they are plain
// decimals; every token, plain or not, must come out with the bits that
// parseNumber gives it alone, or be refused as it refuses it. The tokens
// sit at the end of a cell, before a blank, before a tab and inside quotes
// before a comma.
TEST(SignalCsv, CellNumbersReadAsTheirTokensAlone) {
  // The list mixes plain decimals with values at the edges of the double range, hexadecimal forms,
  // infinities, NaNs and broken tokens. 9007199254740993, for instance, is 2^53 + 1, which no
  // double holds, so it tests rounding. No results are written beside the tokens, because
  // parseNumber supplies them.
  const char* const kTokens[] = {
      "1", "-0", "+0", "0.1", ".5", "-.5", "+.5", "5.", "1e5", "1E-5", "1e+308", "1e309",
      "-1e309", "1e-400", "4.9e-324", "2.2250738585072011e-308", "9007199254740993",
      "0.30000000000000004", "123456789012345678901234567890", "00012", "0x1p3", "0X1.8P1",
      "-0x10", "Inf", "-inf", "NaN", "+nan", "1e", "1e+", ".", "-", "+", "--1", "+-1", "1.5.3",
      "0x", "1x", "1-", "5e-324x"};
  for (const std::string token : kTokens) {
    const std::optional<double> alone = sfhost::parseNumber(token);
    // One cell to try: width is the number of values the port must hold and index is where the
    // token's value lands. "7 " followed by the token has width 2 and index 1.
    struct Place {
      std::string cell;
      std::size_t width, index;
    };
    // Inside quotes a comma separates values, not columns, so the quoted form is still one cell
    // with two values. The added 7 is a valid number, so a refusal can only come from the token.
    for (const Place& at : {Place{token, 1, 0}, Place{token + " 7", 2, 0}, Place{"7 " + token, 2, 1},
                            Place{token + "\t7", 2, 0}, Place{"\"" + token + ",7\"", 2, 0}}) {
      SCOPED_TRACE("cell " + at.cell);
      std::istringstream in("time,X\n0," + at.cell + "\n");
      if (!alone) {
        try {
          readSignalCsv(in, "f", {at.width});
          // Without this a token that was wrongly accepted would pass unnoticed. ADD_FAILURE does
          // not leave the test, so the remaining places and tokens are still tried.
          ADD_FAILURE() << "read although parseNumber refuses it";
        } catch (const SignalFileError& e) {
          EXPECT_NE(std::string(e.what()).find("is not a number"), std::string::npos) << e.what();
        }
        continue;
      }
      const auto t = readSignalCsv(in, "f", {at.width});
      ASSERT_EQ(t.rows.size(), 1u);
      // Comparing bits tells -0 from +0 and lets a NaN match itself, neither of which == on
      // doubles does.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(t.rows[0].ports[0][at.index]),
                std::bit_cast<std::uint64_t>(*alone));
    }
  }
}

// A first pass that only checks a file accepts and refuses each row as
// the reading that keeps the values does: every token over the characters
// numbers are made of, up to four long, at the end of a cell, before a
// blank and inside quotes before a comma.
TEST(SignalCsv, CheckingOnlyRefusesWhatReadingRefuses) {
  // Serves a string as the reader's byte source. Each read copies at most n bytes from the current
  // position and returns how many it copied, so 0 marks the end of the text.
  struct Text : sfhost::ByteSource {
    std::string text;
    std::size_t at = 0;
    std::size_t read(char* buffer, std::size_t n) override {
      n = std::min(n, text.size() - at);
      text.copy(buffer, n, at);
      at += n;
      return n;
    }
  };
  // Returns the message a file is refused with, or an empty string when every row is accepted. A
  // new source and reader are made for each call, and checkOnly is set before the first row is
  // asked for.
  auto refused = [](const std::string& file, std::size_t width, bool checkOnly) {
    Text in;
    in.text = file;
    sfhost::SignalReader reader(in, "f", {width});
    if (checkOnly) reader.checkOnly();
    try {
      // Rows are drawn until the end and their contents ignored, since only a refusal thrown on
      // the way matters.
      while (reader.next()) {
      }
    } catch (const SignalFileError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const std::string alphabet = "09.eE+-xp";
  // These tokens contain characters outside the alphabet, so the enumeration below cannot form
  // them.
  std::vector<std::string> tokens = {"1e309", "-1e-400", "0x1p99999", "1e+", "inf", "-NaN"};
  std::vector<std::string> shorter = {""};
  // Each round appends each of the nine characters to every token of the previous round, giving 9
  // + 81 + 729 + 6561 = 7380 tokens.
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : shorter)
      for (char c : alphabet) longer.push_back(t + c);
    tokens.insert(tokens.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
  for (const std::string& token : tokens) {
    for (const auto& [cell, width] : {std::pair{token, 1}, std::pair{token + " 7", 2},
                                      std::pair{"\"" + token + ",7\"", 2}}) {
      const std::string file = "time,X\n0," + cell + "\n";
      // Comparing whole messages checks the reported place and wording too, not just that both
      // passes refuse. Two empty strings mean both accepted the file.
      ASSERT_EQ(refused(file, width, true), refused(file, width, false)) << "cell " << cell;
    }
  }
}

// One malformed file and the exact message it must give. The text is a string_view so that it can
// carry NUL bytes, which would end a C string early. The label becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct BadFile {
  const char* label;
  std::string_view text;
  const char* message;
};

class BadSignalFile : public ::testing::TestWithParam<BadFile> {};

// Every malformed file names the place: FILE:LINE:COLUMN.
TEST_P(BadSignalFile, Stops) {
  std::istringstream in{std::string(GetParam().text)};
  try {
    // Every table entry is read with these widths, so a correct file has three columns, with two
    // values in the second and one in the third.
    readSignalCsv(in, "in.csv", {2, 1});
    FAIL() << "accepted";
  } catch (const SignalFileError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// Columns count from 1. A missing column is reported just past the end of the line: "0,1 2" has 5
// bytes, so the place is column 6. A surplus one is reported where its cell starts: column 9 in
// "0,1 2,3,4". The last entry's token has 43 characters, of which the message shows 40.
const BadFile kBadFiles[] = {
    {"empty", "", "in.csv:1:1: the file is empty; expected a header row starting with 'time'"},
    {"only_blank_lines", "\n  \n", "in.csv:1:1: the file is empty; expected a header row starting with 'time'"},
    {"header_not_time", "t,X,Y\n", "in.csv:1:1: the header must start with the column 'time', not 't'"},
    {"header_indented", "  x,X,Y\n", "in.csv:1:3: the header must start with the column 'time', not 'x'"},
    {"header_too_short", "time,X\n",
     "in.csv:1:7: the header has 2 column(s); expected 'time' and one column per input port (2)"},
    {"header_too_long", "time,X,Y,Z\n",
     "in.csv:1:10: the header has 4 column(s); expected 'time' and one column per input port (2)"},
    {"row_too_short", "time,X,Y\n0,1 2\n", "in.csv:2:6: the row has 2 column(s), the header 3"},
    {"row_too_long", "time,X,Y\n0,1 2,3,4\n", "in.csv:2:9: the row has 4 column(s), the header 3"},
    {"cell_too_few", "time,X,Y\n0,1,3\n",
     "in.csv:2:3: column 'X' holds 1 value(s); input port 0 has width 2"},
    {"cell_too_many", "time,X,Y\n0,1 2,3 4\n",
     "in.csv:2:7: column 'Y' holds 2 value(s); input port 1 has width 1"},
    {"cell_empty", "time,X,Y\n0,1 2,\n",
     "in.csv:2:7: column 'Y' holds 0 value(s); input port 1 has width 1"},
    {"not_a_number", "time,X,Y\n0,1 two,3\n", "in.csv:2:5: 'two' is not a number"},
    {"comma_decimal", "time,X,Y\n0,1 2,3;5\n", "in.csv:2:7: '3;5' is not a number"},
    {"time_not_a_number", "time,X,Y\nnow,1 2,3\n", "in.csv:2:1: 'now' is not a number"},
    {"time_two_values", "time,X,Y\n0 1,1 2,3\n", "in.csv:2:1: the time cell holds 2 value(s); expected one"},
    {"time_empty", "time,X,Y\n,1 2,3\n", "in.csv:2:1: the time cell holds 0 value(s); expected one"},
    {"time_nan", "time,X,Y\nNaN,1 2,3\n", "in.csv:2:1: time must be finite, not NaN"},
    {"time_backwards", "time,X,Y\n1,1 2,3\n1,1 2,3\n\n0.5,1 2,3\n",
     "in.csv:5:1: time going backwards: 0.5 after 1"},
    {"nul", "time,X,Y\n0,1\0 2,3\n"sv, "in.csv:2:4: NUL byte; a signal file is text"},
    {"nul_in_header", "time,X\0,Y\n"sv, "in.csv:1:7: NUL byte; a signal file is text"},
    // Past the first eight bytes of a line, which are checked a word at a time.
    {"nul_after_a_word", "time,X,Y\n0,1 2,3        \0\n"sv, "in.csv:2:16: NUL byte; a signal file is text"},
    {"not_utf8_after_words", "time,X,Y\n0,1 2,3                \xC3("sv,
     "in.csv:2:24: invalid UTF-8 byte 0xC3; a signal file is UTF-8 text"},
    {"invalid_utf8", "time,X,Y\n0,1 2,3\xFF\n",
     "in.csv:2:8: invalid UTF-8 byte 0xFF; a signal file is UTF-8 text"},
    {"truncated_utf8", "time,\xC3,Y\n",
     "in.csv:1:6: invalid UTF-8 byte 0xC3; a signal file is UTF-8 text"},
    {"utf8_header_names", "time,\xC3\xA9,Y\n0,1,3\n",
     "in.csv:2:3: column '\xC3\xA9' holds 1 value(s); input port 0 has width 2"},
    {"control_character_escaped", "time,X,Y\n0,1 2\x01,3\n", "in.csv:2:5: '2\\x01' is not a number"},
    {"long_token_cut", "time,X,Y\n0,1 2,x456789012345678901234567890123456789012345\n",
     "in.csv:2:7: 'x456789012345678901234567890123456789012...' is not a number"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadSignalFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& p) { return std::string(p.param.label); });

// A stream without line breaks is refused once a line passes the limit
// that the port widths set, instead of being read into memory whole; a
// line of exactly the limit reads.
TEST(SignalCsv, LinesAreLimitedInLength) {
  const std::size_t limit = sfhost::signalLineLimit({2, 1});
  const std::string row = "0,1 2,3";
  // Trailing blanks bring the row to exactly the limit without changing its values.
  const std::string atLimit = row + std::string(limit - row.size(), ' ');
  std::istringstream ok("time,X,Y\n" + atLimit + "\n");
  EXPECT_EQ(readSignalCsv(ok, "in.csv", {2, 1}).rows.size(), 1u);

  // One more blank exceeds the limit, and it must be refused whether the line ends in a break or
  // with the stream.
  for (const char* end : {"\n", ""}) {
    std::istringstream tooLong("time,X,Y\n" + atLimit + " " + end);
    try {
      readSignalCsv(tooLong, "in.csv", {2, 1});
      FAIL() << "accepted";
    } catch (const SignalFileError& e) {
      EXPECT_EQ(e.what(), "in.csv:2:1: line longer than " + std::to_string(limit) +
                              " bytes, the most a row for these port widths needs");
    }
  }
}

// A stream whose reads fail reports it at the line being read.
TEST(SignalCsv, AFailingReadIsAReadError) {
  // The buffer never sets up a get area, so the first read already calls underflow and fails
  // before any header byte arrives. Hence the place 1:1.
  struct Failing : std::streambuf {
    int underflow() override { throw std::ios_base::failure("disk gone"); }
  } buf;
  std::istream in(&buf);
  try {
    readSignalCsv(in, "in.csv", {1});
    FAIL() << "accepted";
  } catch (const SignalFileError& e) {
    EXPECT_STREQ(e.what(), "in.csv:1:1: read error");
  }
}

TEST(SignalCsv, WriterUsesShortestNumbersThatReadBack) {
  std::ostringstream out;
  {
    // The writer lives only in this block and is destroyed before the text is examined.
    sfhost::SignalCsvWriter w(out, {"y0", "y1"}, {3, 1});
    const std::vector<double> a{0.1, -0.0, 1e21}, b{INFINITY};
    w.writeRow(0, {a, b});
    const std::vector<double> c{1.0 / 3.0, NAN, -INFINITY}, d{5e-324};
    w.writeRow(0.25, {c, d});
  }
  EXPECT_EQ(out.str(),
            "time,y0,y1\n"
            "0,0.1 -0 1e+21,Inf\n"
            "0.25,0.3333333333333333 NaN -Inf,5e-324\n");
  std::istringstream back(out.str());
  const auto t = readSignalCsv(back, "out.csv", {3, 1});
  ASSERT_EQ(t.rows.size(), 2u);
  // Exact equality is intended: the 16 digits written for 1/3 must read back as the same double.
  EXPECT_EQ(t.rows[1].ports[0][0], 1.0 / 3.0);
  EXPECT_EQ(t.rows[1].ports[1][0], 5e-324);
}

}  // namespace
