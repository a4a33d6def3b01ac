// UTF-8 of the system: walking text one code point at a time, validation and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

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

// Whether text is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (which must not be a surrogate or above U+10FFFF).
void AppendUtf8(std::string* out, char32_t code_point);

}  // namespace platform
