// Word-at-a-time tests of text: eight bytes looked at in one step, for the readers' and writers'
// searches of a few ASCII bytes, each giving what a walk byte by byte gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

// Eight bytes of text as one word, the first byte in the low bits whatever the machine's order.
inline uint64_t LoadWord(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Every byte of a word set to byte.
constexpr uint64_t EveryByte(unsigned char byte) { return 0x0101010101010101ULL * byte; }

// The high bit of the first byte of word that is 0, and maybe of later ones too (the borrow of a 0
// byte can mark the byte above it): the lowest set bit marks the first 0 byte; 0 when there is none.
constexpr uint64_t FirstZeroByteMark(uint64_t word) {
  return (word - EveryByte(1)) & ~word & EveryByte(0x80);
}

// The high bit of each byte of word that is 0, and of no other.
constexpr uint64_t ZeroByteMarks(uint64_t word) {
  return ~(((word & EveryByte(0x7F)) + EveryByte(0x7F)) | word | EveryByte(0x7F));
}

// Whether a byte of word lies below limit (at most 0x80), for a word whose bytes are all below 0x80.
constexpr bool HasByteBelow(uint64_t word, unsigned char limit) {
  return ((word - EveryByte(limit)) & ~word & EveryByte(0x80)) != 0;
}

// The offset of the first byte of text from from on (at most text.size()) that is a, b or c;
// text.size() when there is none.
inline size_t FindFirstOf(std::string_view text, size_t from, char a, char b, char c) {
  const char* bytes = text.data();
  const size_t size = text.size();
  size_t at = from;
  for (; size - at >= 8; at += 8) {
    const uint64_t word = LoadWord(bytes + at);
    const uint64_t marks = FirstZeroByteMark(word ^ EveryByte(static_cast<unsigned char>(a))) |
                           FirstZeroByteMark(word ^ EveryByte(static_cast<unsigned char>(b))) |
                           FirstZeroByteMark(word ^ EveryByte(static_cast<unsigned char>(c)));
    if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks)) / 8;
  }
  while (at < size && bytes[at] != a && bytes[at] != b && bytes[at] != c) ++at;
  return at;
}

}  // namespace platform
