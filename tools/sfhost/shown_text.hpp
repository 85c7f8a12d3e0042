// User text shown back in messages: one line, printable, and of bounded
// length whatever the user typed or the file held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sfhost {

// The length of the well-formed UTF-8 sequence that starts at s[i] (1 for
// ASCII), or 0 when the bytes there are not UTF-8: a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate or a code point
// beyond U+10FFFF.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i);

// The text as it is shown: printable ASCII and well-formed UTF-8 as they
// are; tab, line feed and carriage return as \t, \n and \r; any other
// control byte, and every byte that is not UTF-8, as \xHH.
std::string escapedText(std::string_view s);

// escapedText(s), cut after `maxChars` shown characters (never inside an
// escape or a character) and then ending in "...".
std::string excerpt(std::string_view s, std::size_t maxChars);

// A stretch of escapedText(s) of at most about `width` shown characters
// around byte `at`, with "..." where text is left out before or after;
// `caret` is the shown column (from 0) that stands for byte `at`. An `at`
// past the end stands that many columns after the last character.
struct TextWindow {
  std::string text;
  std::size_t caret = 0;
};
TextWindow windowAround(std::string_view s, std::size_t at, std::size_t width);

}  // namespace sfhost

namespace sfhost {

// The character that starts at byte `i` of `s`, named for a message by its
// code point: "U+00A0 no-break space" for the invisible and look-alike
// characters people paste by mistake, "U+00E9 'é'" for any other, and
// "the byte 0xHH" when the bytes there are not UTF-8.
std::string describeCharacter(std::string_view s, std::size_t i);

}  // namespace sfhost
