// Walking UTF-8 text one code point at a time.
#include "faxbook/utf8_scan.h"

namespace faxbook {

// Decodes the sequence at text[at], checking lead byte, continuation bytes and the value's range.
Utf8Step NextCodePoint(std::string_view text, size_t at) {
  Utf8Step step;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Until every check has passed, step holds the raw byte, length 1 and valid false, so each early
  // return below lets a walk move on by one byte.
  step.code_point = lead;
  if (lead < 0x80) {
    step.valid = true;
    return step;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80;
  // continuation bytes 80 to BF fall through to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return step;
  }
  // A sequence cut off by the end of the text is refused before byte() could read past it.
  if (at + length > text.size()) return step;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return step;
    value = (value << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
  // surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return step;
  step.code_point = value;
  step.length = length;
  step.valid = true;
  return step;
}

// Encodes code_point in one to four bytes.
std::string EncodeCodePoint(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // For example, 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace faxbook
