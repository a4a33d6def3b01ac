// Walking UTF-8 text one code point at a time, telling bytes that are not UTF-8 apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace faxbook {

// One step of a walk: the code point and how many bytes it took; valid is false for a byte that
// does not start a well-formed sequence (overlong forms, surrogates and values above U+10FFFF
// included), which then takes one byte.
struct Utf8Step {
  char32_t code_point = 0;
  size_t length = 1;
  bool valid = false;
};

// The code point that starts at text[at]; at must be below text.size().
Utf8Step NextCodePoint(std::string_view text, size_t at);
// The UTF-8 bytes of code_point (a valid scalar value).
std::string EncodeCodePoint(char32_t code_point);

}  // namespace faxbook
