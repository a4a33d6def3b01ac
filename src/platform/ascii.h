// Character classes of ASCII text, and text trimmed by them, the same whatever the C library's
// locale says.
#pragma once

#include <string_view>

namespace platform {

// Whether c is one of "0".."9".
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Whether c is one of "A".."Z".
constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
// Whether c is one of "a".."z".
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
// Whether c is an ASCII letter.
constexpr bool IsAsciiAlpha(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
// Whether c is an ASCII letter or digit.
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
// Whether c is ASCII white space: space, tab, newline, vertical tab, form feed or carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Whether c is a blank: a space or a tab.
constexpr bool IsAsciiBlank(char c) { return c == ' ' || c == '\t'; }
// Whether c is XML's white space: space, tab, LF or CR.
constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// c in lower case when it is an ASCII capital, else c itself.
constexpr char AsciiToLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// c in upper case when it is an ASCII small letter, else c itself.
constexpr char AsciiToUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of c as a hexadecimal digit ("0".."9", "a".."f" or "A".."F"), or -1 when it is none.
constexpr int AsciiHexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// text without the blanks (spaces and tabs) at either end.
constexpr std::string_view TrimAsciiBlanks(std::string_view text) {
  while (!text.empty() && IsAsciiBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiBlank(text.back())) text.remove_suffix(1);
  return text;
}

// text without XML white space at either end.
constexpr std::string_view TrimXmlSpace(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace platform
