/*
 * Turns arbitrary bytes into one printable line for messages. The text is cut into units, each a
 * well-formed UTF-8 sequence or a single byte written as an escape, so cuts fall between units and
 * never inside one. Escaping, shortening and windowing share that one split, so their widths
 * agree. Naming a character relies on the same UTF-8 check. No state is kept between calls.
 */
#include "shown_text.hpp"

namespace sfhost {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One shown unit: the bytes it stands for and how it is written.
struct Unit {
  std::size_t bytes;
  std::string shown;  // one character or an escape
  std::size_t width;  // columns it takes on a terminal, counted as characters
};

// Needs i < s.size(). Control bytes are tested first because utf8SequenceAt accepts every byte
// below 0x80. A unit takes at least one byte, so loops that advance by `bytes` end. A backslash in
// the text stays as it is, so the result cannot be decoded back unambiguously.
Unit unitAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  static const char kHex[] = "0123456789ABCDEF";
  if (c == '\t') return {1, "\\t", 2};
  if (c == '\n') return {1, "\\n", 2};
  if (c == '\r') return {1, "\\r", 2};
  if (c < 0x20 || c == 0x7F) return {1, std::string("\\x") + kHex[c >> 4] + kHex[c & 15], 4};
  const std::size_t n = utf8SequenceAt(s, i);
  if (n == 0) return {1, std::string("\\x") + kHex[c >> 4] + kHex[c & 15], 4};
  return {n, std::string(s.substr(i, n)), 1};
}

}  // namespace

std::size_t utf8SequenceAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so none of
  // them is a lead byte. `min` is the smallest code point that needs n bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, cp = b0 & 0x07, min = 0x10000;
  else return 0;
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!isContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below its minimum 0x800, and
  // ED A0 80 to the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string escapedText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = unitAt(s, i);
    out += u.shown;
    i += u.bytes;
  }
  return out;
}

std::string excerpt(std::string_view s, std::size_t maxChars) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = unitAt(s, i);
    // The dots come on top of maxChars: "ab", a tab and "c" with a limit of 3 give "ab...", as the
    // two-column \t would reach 4.
    if (used + u.width > maxChars) return out + "...";
    out += u.shown;
    used += u.width;
    i += u.bytes;
  }
  return out;
}

TextWindow windowAround(std::string_view s, std::size_t at, std::size_t width) {
  // First pass: the column of `at` and the shown width of the whole text.
  std::size_t caret = 0, total = 0;
  bool caretSeen = false;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = unitAt(s, i);
    // The first unit ending beyond `at` holds it, so an `at` inside a multi-byte character maps to
    // that character's column.
    if (!caretSeen && i + u.bytes > at) caret = total, caretSeen = true;
    total += u.width;
    i += u.bytes;
  }
  if (!caretSeen) caret = total + (at - s.size());

  // The columns [from, to) to show: the caret near the middle, as much
  // text as fits when it stands near either end.
  std::size_t from = 0, to = total;
  // With total 100 and width 40, a caret at 50 gives [30, 70); one at 90 starts at 70, then is
  // pulled back to [60, 100).
  if (total > width) {
    from = caret > width / 2 ? caret - width / 2 : 0;
    if (from + width > total) from = total - width;
    to = from + width;
  }

  // Second pass: the whole units that lie within [from, to).
  TextWindow w;
  std::size_t column = 0, firstShown = 0, lastShown = 0;
  bool any = false;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = unitAt(s, i);
    // A unit straddling either edge is dropped whole, so firstShown may lie right of `from`.
    if (column >= from && column + u.width <= to) {
      if (!any) firstShown = column, any = true;
      w.text += u.shown;
      lastShown = column + u.width;
    }
    column += u.width;
    i += u.bytes;
    if (column >= to) break;
  }
  if (!any) firstShown = lastShown = from;
  std::size_t lead = 0;
  if (firstShown > 0) {
    w.text.insert(0, "...");
    lead = 3;
  }
  if (lastShown < total) w.text += "...";
  // The inserted dots shift the caret: 50 in the window [30, 70) of plain characters becomes 50 -
  // 30 + 3 = 23. If the caret's own unit was dropped at the left edge, it points just after the
  // dots.
  w.caret = caret >= firstShown ? caret - firstShown + lead : lead;
  return w;
}

}  // namespace sfhost

namespace sfhost {

std::string describeCharacter(std::string_view s, std::size_t i) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::size_t n = utf8SequenceAt(s, i);
  if (n == 0) {
    const auto c = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    return std::string("the byte 0x") + kHex[c >> 4] + kHex[c & 15];
  }
  char32_t cp = static_cast<unsigned char>(s[i]);
  if (n > 1) {
    // Strips the length bits of the lead byte; C2 A0 gives 2, then (2 << 6) | 0x20 = 0xA0. The
    // sequence is already validated, so the bytes up to i + n exist.
    cp &= n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  std::string code = "U+";
  // Four hex digits up to U+FFFF, six beyond: 0x1F600 is written U+01F600.
  for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) code += kHex[(cp >> shift) & 15];
  static const struct {
    char32_t cp;
    const char* name;
  } kNamed[] = {
      {0x0085, "next line"},           {0x00A0, "no-break space"},
      {0x00AD, "soft hyphen"},         {0x1680, "ogham space mark"},
      {0x2000, "en quad"},             {0x2001, "em quad"},
      {0x2002, "en space"},            {0x2003, "em space"},
      {0x2004, "three-per-em space"},  {0x2005, "four-per-em space"},
      {0x2006, "six-per-em space"},    {0x2007, "figure space"},
      {0x2008, "punctuation space"},   {0x2009, "thin space"},
      {0x200A, "hair space"},          {0x200B, "zero width space"},
      {0x200C, "zero width non-joiner"}, {0x200D, "zero width joiner"},
      {0x200E, "left-to-right mark"},  {0x200F, "right-to-left mark"},
      {0x2010, "hyphen"},              {0x2011, "non-breaking hyphen"},
      {0x2012, "figure dash"},         {0x2013, "en dash"},
      {0x2014, "em dash"},             {0x2028, "line separator"},
      {0x2029, "paragraph separator"}, {0x202F, "narrow no-break space"},
      {0x205F, "medium mathematical space"}, {0x2060, "word joiner"},
      {0x2212, "minus sign"},          {0x3000, "ideographic space"},
      {0xFEFF, "zero width no-break space (byte-order mark)"},
      {0xFF0C, "fullwidth comma"},     {0xFF0E, "fullwidth full stop"},
  };
  for (const auto& k : kNamed)
    if (k.cp == cp) return code + " " + k.name;
  if (cp < 0xA0) return code;  // C1 control characters have no face
  return code + " '" + std::string(s.substr(i, n)) + "'";
}

}  // namespace sfhost
