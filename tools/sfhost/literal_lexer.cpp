// The literal's text: blanks, numbers, strings, names (the constants and
// the calls of built-in functions), and the words for what is out of place.
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "literal_parser.hpp"
#include "numbers.hpp"
#include "shown_text.hpp"

namespace sfhost::literal {

// Reads the literal's smallest pieces and turns numbers, strings and names into Values. The
// methods share the text s_ and the cursor pos_: a token method starts with pos_ on the token's
// first character and leaves it just past the last one it used. Scans lean on peek, which is safe
// beyond the end. Problems go through fail, which does not return, so no half-read value comes
// back. A name directly followed by '(' is handed to parseCall.
void Parser::unexpected() const {
  if (atEnd()) fail("unexpected end of text", pos_);
  // Where plain char is signed, a byte from 0x80 up would be negative: it would pass for a control
  // character and index kHex out of bounds.
  const auto c = static_cast<unsigned char>(s_[pos_]);
  if (c < 0x20 || c == 0x7F) {
    static const char kHex[] = "0123456789ABCDEF";
    fail(std::string("unexpected control character 0x") + kHex[c >> 4] + kHex[c & 15], pos_);
  }
  // A character beyond ASCII is named whole; a byte that starts no
  // UTF-8 character is named by its code.
  if (c >= 0x80) {
    const std::size_t n = utf8SequenceAt(s_, pos_);
    if (n == 0) {
      static const char kHex[] = "0123456789ABCDEF";
      fail(std::string("invalid UTF-8 byte 0x") + kHex[c >> 4] + kHex[c & 15], pos_);
    }
    fail("unexpected " + describeCharacter(s_, pos_), pos_);
  }
  fail("unexpected '" + std::string(1, static_cast<char>(c)) + "'", pos_);
}

bool Parser::atEnd() const { return pos_ >= s_.size(); }

// Past the end this gives NUL, which no digit or identifier test accepts, so scanning loops stop
// there. A real NUL in the text looks the same; only atEnd tells them apart.
char Parser::peek(std::size_t ahead) const {
  return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
}

// Skips blanks (and line breaks when `newlines`); true if any skipped.
bool Parser::skipSpace(bool newlines) {
  const std::size_t start = pos_;
  while (!atEnd() && (isBlank(s_[pos_]) || (newlines && s_[pos_] == '\n'))) ++pos_;
  return pos_ != start;
}

// Takes no sign. In hex, 0x1.8p1 passes "1.8p1" on without its prefix: 1.5 times 2, so 3.
Value Parser::parseNumberToken() {
  const std::size_t start = pos_;
  std::optional<double> value;
  if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
    pos_ += 2;
    const std::size_t digits = pos_;
    while (isHexDigit(peek())) ++pos_;
    if (peek() == '.') {
      ++pos_;
      while (isHexDigit(peek())) ++pos_;
    }
    if (peek() == 'p' || peek() == 'P') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!isDigit(peek())) malformedNumber(start);
      while (isDigit(peek())) ++pos_;
    }
    value = parseUnsignedHex(s_.substr(digits, pos_ - digits));
  } else {
    while (isDigit(peek())) ++pos_;
    // A dot before one of these characters belongs to an operator: "2.*3" gives 2 and leaves pos_
    // on the dot.
    if (peek() == '.' && peek(1) != '\'' && peek(1) != '*' && peek(1) != '/' &&
        peek(1) != '^') {
      ++pos_;
      while (isDigit(peek())) ++pos_;
    }
    std::string digits(s_.substr(start, pos_ - start));
    if (peek() == 'e' || peek() == 'E' || peek() == 'd' || peek() == 'D') {
      const std::size_t save = pos_;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!isDigit(peek())) malformedNumber(start);
      while (isDigit(peek())) ++pos_;
      digits = std::string(s_.substr(start, pos_ - start));
      // The exponent may be written with d, so its letter is normalized: "1D3" becomes "1e3".
      digits[save - start] = 'e';
    }
    value = parseUnsignedDecimal(digits);
  }
  bool imaginary = false;
  // "3i" is imaginary; in "3in" the i is left unread, and the next check rejects the whole word.
  if ((peek() == 'i' || peek() == 'j') && !isIdentChar(peek(1))) {
    ++pos_;
    imaginary = true;
  }
  // Also rejects "1.2.3", and must come before *value is read.
  if (isIdentChar(peek()) || (peek() == '.' && isDigit(peek(1))) || !value)
    malformedNumber(start);
  return imaginary ? scalar(0.0, *value, true) : scalar(*value);
}

void Parser::malformedNumber(std::size_t start) {
  // Runs on past pos_ so that the message quotes the whole word, "12abc" rather than "12".
  std::size_t end = pos_;
  while (end < s_.size() && (isIdentChar(s_[end]) || s_[end] == '.')) ++end;
  fail("malformed number '" + excerpt(s_.substr(start, end - start), kShownName) + "'", start);
}

Value Parser::parseString(char quote) {
  const std::size_t open = pos_;
  ++pos_;
  std::string text;
  for (;;) {
    if (atEnd() || peek() == '\n') fail("unterminated string", open);
    // The array library takes C strings, which end at a NUL.
    if (s_[pos_] == '\0') fail("a string cannot hold a NUL byte", pos_);
    const char c = s_[pos_++];
    if (c == quote) {
      // A doubled quote stands for one: 'it''s' gives it's.
      if (peek() == quote) {
        text += quote;
        ++pos_;
        continue;
      }
      break;
    }
    text += c;
  }
  mx::ArrayPtr a(mxCreateString(text.c_str()));
  if (!a) fail("out of memory", open);
  Value v;
  v.kind = Kind::Char;
  v.cls = mxCHAR_CLASS;
  // The size comes from the library's array, not from text.size(), since a character can take
  // several bytes.
  v.rows = mxGetM(a.get());
  v.cols = mxGetN(a.get());
  const mxChar* u = mxGetChars(a.get());
  for (std::size_t k = 0; k < v.numel(); ++k) v.re.push_back(u[k]);
  return v;
}

Value Parser::parseName() {
  const std::size_t start = pos_;
  while (isIdentChar(peek())) ++pos_;
  const std::string name(s_.substr(start, pos_ - start));
  // Tested before the constants, so "pi(" is a call.
  if (peek() == '(') return parseCall(name, start);
  if (name == "Inf" || name == "inf") return scalar(INFINITY);
  if (name == "NaN" || name == "nan") return scalar(NAN);
  if (name == "pi") return scalar(3.141592653589793);
  if (name == "eps") return scalar(DBL_EPSILON);
  if (name == "i" || name == "j") return scalar(0.0, 1.0, true);
  if (name == "true" || name == "false") {
    Value v = scalar(name == "true" ? 1.0 : 0.0);
    v.cls = mxLOGICAL_CLASS;
    return v;
  }
  if (builtin(name) != nullptr) fail("'" + name + "' needs its arguments in parentheses", start);
  fail("unknown name '" + excerpt(name, kShownName) + "'", start);
}

}  // namespace sfhost::literal
