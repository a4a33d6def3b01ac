// Base64 of the standard alphabet ("=" padding): the one encoder and decoder of the system.
//
// The Base64 codec's interface (codec/convert_base64.h, ConvertBase64) and the property-list <data>
// reader and writer are built on these functions; each caller picks the decoding rules its format
// needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace platform {

// The 64 letters, indexed by their six-bit value.
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The padding character.
inline constexpr char kBase64Pad = '=';

// The six-bit value of a Base64 letter, or -1 for any other character ("=" included).
constexpr int Base64Value(char c) {
  if (IsAsciiUpper(c)) return c - 'A';
  if (IsAsciiLower(c)) return c - 'a' + 26;
  if (IsAsciiDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Characters of the padded Base64 text of size bytes: (size + 2) / 3 * 4.
constexpr size_t Base64EncodedLength(size_t size) { return (size + 2) / 3 * 4; }
// Most bytes that a text of length characters can decode to: (length + 3) / 4 * 3.
constexpr size_t Base64DecodedCapacity(size_t length) { return (length + 3) / 4 * 3; }

// Writes the padded Base64 text of bytes at out (Base64EncodedLength(bytes.size()) characters, no
// terminator) and returns the position after its last character.
char* EncodeBase64(std::span<const uint8_t> bytes, char* out);
// Appends the padded Base64 text of bytes to out.
void AppendBase64(std::span<const uint8_t> bytes, std::string* out);

// What a decoder accepts besides whole groups of letters.
struct Base64Rules {
  // The first "=" ends the text: what follows it is not looked at, and a last group of one letter
  // gives no byte. When false, "=" may only complete the last group (one or two of them, nothing
  // but ignored white space after them) and a last group of one letter makes the text invalid.
  bool pad_ends_text = false;
  // ASCII white space (IsAsciiSpace) anywhere is ignored; when false it makes the text invalid.
  bool skip_white_space = false;
};

// Decodes text by rules into out (Base64DecodedCapacity(text.size()) bytes) and returns the count
// of bytes written; padding is optional and the unused bits of an incomplete last group are
// dropped. nullopt when the text holds a character the rules do not accept; out may then hold
// part of the bytes.
std::optional<size_t> DecodeBase64(std::string_view text, Base64Rules rules, uint8_t* out);

}  // namespace platform
