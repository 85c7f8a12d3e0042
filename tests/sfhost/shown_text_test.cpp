/*
 * Checks the functions that prepare raw bytes for showing: utf8SequenceAt measures one character,
 * escapedText rewrites control and invalid bytes, and excerpt cuts the escaped text to a number of
 * columns. The UTF-8 cases come from a table and run as one named test each. Literals that hold a
 * NUL byte carry the sv suffix, since a plain char pointer would end at it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shown_text.hpp"

namespace {

using namespace std::string_view_literals;

struct Sequence {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  std::string_view bytes;
  std::size_t length;  // of the sequence at byte 0; 0 when not UTF-8
};

class Utf8Sequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(Utf8Sequence, IsChecked) {
  EXPECT_EQ(sfhost::utf8SequenceAt(GetParam().bytes, 0), GetParam().length);
}

// The overlong rows spell a character in more bytes than it needs: C0 AF would be '/', which is
// the single byte 2F. F4 8F BF BF is U+10FFFF, the last code point, so F4 90 is already beyond it.
const Sequence kSequences[] = {
    {"ascii", "a", 1},
    {"nul", "\0"sv, 1},
    {"two_bytes", "\xC3\xA9", 2},
    {"three_bytes", "\xE2\x82\xAC", 3},
    {"four_bytes", "\xF0\x9F\x98\x80", 4},
    {"largest_code_point", "\xF4\x8F\xBF\xBF", 4},
    {"stray_continuation", "\x80", 0},
    {"truncated", "\xE2\x82", 0},
    {"lead_then_ascii", "\xC3" "a", 0},
    {"overlong_two", "\xC0\xAF", 0},
    {"overlong_three", "\xE0\x80\xAF", 0},
    {"overlong_four", "\xF0\x80\x80\xAF", 0},
    {"surrogate", "\xED\xA0\x80", 0},
    {"beyond_code_points", "\xF4\x90\x80\x80", 0},
    {"never_a_lead", "\xF5\x80\x80\x80", 0},
    {"ff", "\xFF", 0},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Sequence, ::testing::ValuesIn(kSequences),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(ShownText, EscapesWhatATerminalWouldNotShowAsWritten) {
  // The literal is split after \x7F because a hex escape takes in each hex digit that follows, and
  // 'e' is one.
  EXPECT_EQ(sfhost::escapedText("a\tb\nc\rd\x01\x7F" "e\xC3\xA9\x80\xFF"sv),
            "a\\tb\\nc\\rd\\x01\\x7Fe\xC3\xA9\\x80\\xFF");
  EXPECT_EQ(sfhost::escapedText("\0"sv), "\\x00");
}

TEST(ShownText, ExcerptCutsBetweenCharactersAndEscapes) {
  EXPECT_EQ(sfhost::excerpt("abc", 3), "abc");
  // The dots are not counted in the limit.
  EXPECT_EQ(sfhost::excerpt("abcd", 3), "abc...");
  // An escape takes four columns and is never cut in two; nor is a
  // character of several bytes.
  EXPECT_EQ(sfhost::excerpt("ab\x80", 5), "ab...");
  // Two letters and a four-column escape make six columns, which just fit.
  EXPECT_EQ(sfhost::excerpt("ab\x80", 6), "ab\\x80");
  // The limit counts characters, not bytes: two columns keep four bytes here.
  EXPECT_EQ(sfhost::excerpt("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
}

}  // namespace
