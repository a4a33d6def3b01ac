// Word-at-a-time tests of text: eight bytes looked at in one step, for the readers' and writers'
// searches of a few ASCII bytes, each giving what a walk byte by byte gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The places in a text of any of four bytes, marked 64 bytes at a time (with SSE2, 16 bytes to
// a comparison), for a reader that goes through the text from its start and asks, from where it
// stands, for the next place where one of them stands. The text must outlive the finder.
class ByteFinder {
 public:
  ByteFinder(std::string_view text, char a, char b, char c, char d) : text_(text), bytes_{a, b, c, d} {
    if (!text_.empty()) Mark(0);
  }

  // The offset of the first byte from from on that is one of the four; text.size() when none is
  // (from included, which may be anywhere up to text.size()). Fastest when from grows by little
  // from one call to the next.
  size_t Next(size_t from) {
    const size_t size = text_.size();
    while (from < size) {
      if (from - block_ >= 64) Mark(from);  // from outside the marked block, before or after it
      const uint64_t ahead = marks_ >> (from - block_);
      if (ahead != 0) return from + static_cast<size_t>(std::countr_zero(ahead));
      from = block_ + 64;
    }
    return size;
  }

 private:
  // Marks the (up to) 64 bytes from from: bit i for the byte at from + i.
  void Mark(size_t from) {
    block_ = from;
    marks_ = 0;
    const char* bytes = text_.data() + from;
    const size_t count = text_.size() - from < 64 ? text_.size() - from : 64;
#if defined(__SSE2__)
    if (count == 64) {
      const __m128i a = _mm_set1_epi8(bytes_[0]);
      const __m128i b = _mm_set1_epi8(bytes_[1]);
      const __m128i c = _mm_set1_epi8(bytes_[2]);
      const __m128i d = _mm_set1_epi8(bytes_[3]);
      for (size_t part = 0; part < 4; ++part) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, a), _mm_cmpeq_epi8(chunk, b)),
                                           _mm_or_si128(_mm_cmpeq_epi8(chunk, c), _mm_cmpeq_epi8(chunk, d)));
        marks_ |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(found))} << (16 * part);
      }
      return;
    }
#endif
    for (size_t i = 0; i < count; ++i) {
      const char byte = bytes[i];
      if (byte == bytes_[0] || byte == bytes_[1] || byte == bytes_[2] || byte == bytes_[3]) {
        marks_ |= uint64_t{1} << i;
      }
    }
  }

  std::string_view text_;
  char bytes_[4];
  size_t block_ = 0;    // where the marked bytes begin
  uint64_t marks_ = 0;  // which of the 64 bytes from block_ are one of the four
};

}  // namespace platform
