// Character classes of ASCII text, the same whatever the C library's locale says.
#pragma once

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
// c in lower case when it is an ASCII capital, else c itself.
constexpr char AsciiToLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace platform
