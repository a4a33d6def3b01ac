// UTF-8 of the system: walking text one code point at a time, validation and encoding.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The length of the well-formed sequence (shortest form, no surrogate, at most U+10FFFF) that
// starts at bytes, of which available (at least 1) may be read; 0 when none starts there.
inline size_t Utf8SequenceLength(const uint8_t* bytes, size_t available) {
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;  // the range of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length) return 0;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Whether text is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (which must not be a surrogate or above U+10FFFF).
void AppendUtf8(std::string* out, char32_t code_point);

}  // namespace platform
