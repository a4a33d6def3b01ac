// Base64: the table-driven encoder (with an SSSE3 path on x86-64) and the rule-driven decoder.
#include "platform/base64.h"

#include <array>
#include <cstring>

#include "platform/ascii.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

// The two characters of every 12-bit value: entry v holds the characters of v >> 6 and of v & 63.
// Built at compile time; the encoder writes two characters per lookup.
constexpr size_t kPairTableSize = size_t{2} * 4096;
constexpr std::array<char, kPairTableSize> MakePairTable() {
  std::array<char, kPairTableSize> table{};
  for (size_t v = 0; v < 4096; ++v) {
    table[2 * v] = kBase64Alphabet[v >> 6];
    table[2 * v + 1] = kBase64Alphabet[v & 63];
  }
  return table;
}
constexpr std::array<char, kPairTableSize> kPairTable = MakePairTable();

// Marks a character that is no letter in the decoder's tables: a bit above the 24 of a group.
constexpr uint32_t kNoLetter = 1u << 31;

// The decoder's table for the letter at place (0..3) of a group, over all 256 byte values: the
// six-bit value already shifted to its place in the group's 24 bits, or kNoLetter. A group is the
// OR of four lookups, and one test of the result tells whether all four were letters.
constexpr std::array<uint32_t, 256> MakeDecodeTable(int place) {
  std::array<uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const int value = Base64Value(static_cast<char>(c));
    table[static_cast<size_t>(c)] = value < 0 ? kNoLetter : static_cast<uint32_t>(value) << (6 * (3 - place));
  }
  return table;
}
constexpr std::array<uint32_t, 256> kDecode0 = MakeDecodeTable(0);
constexpr std::array<uint32_t, 256> kDecode1 = MakeDecodeTable(1);
constexpr std::array<uint32_t, 256> kDecode2 = MakeDecodeTable(2);
constexpr std::array<uint32_t, 256> kDecode3 = MakeDecodeTable(3);

#if defined(__x86_64__)
// Encodes blocks of twelve bytes of in into sixteen characters each at out, with SSSE3. Each block
// is read with a 16-byte load, so four bytes beyond the last block's twelve must be readable.
// The twelve bytes are spread so that every 32-bit lane holds one group of three; the lanes' four
// 6-bit values are moved into four bytes by multiplications; each value is then mapped to its
// character by adding the offset of its range ("A", "a", "0", "+" or "/").
__attribute__((target("ssse3"))) void EncodeBlocksSsse3(const uint8_t* in, size_t blocks, char* out) {
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m128i first_and_third = _mm_set1_epi32(0x0fc0fc00);
  const __m128i first_and_third_shift = _mm_set1_epi32(0x04000040);
  const __m128i second_and_fourth = _mm_set1_epi32(0x003f03f0);
  const __m128i second_and_fourth_shift = _mm_set1_epi32(0x01000010);
  // Offsets by range index: 0 for 26..51, 1..10 for 52..61, 11 for 62, 12 for 63, 13 for 0..25.
  const __m128i offsets =
      _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                    '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  for (size_t b = 0; b < blocks; ++b) {
    const __m128i bytes =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12 * b)), spread);
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(bytes, first_and_third), first_and_third_shift);
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(bytes, second_and_fourth), second_and_fourth_shift);
    const __m128i values = _mm_or_si128(high, low);
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i text = _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), text);
  }
}

// Whether this processor runs the SSSE3 encoder.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// Writes the three bytes of a group of four six-bit values.
inline void PutGroup(uint32_t bits, uint8_t* out) {
  out[0] = static_cast<uint8_t>(bits >> 16);
  out[1] = static_cast<uint8_t>(bits >> 8);
  out[2] = static_cast<uint8_t>(bits);
}

}  // namespace

// SSSE3 blocks while a 16-byte load stays inside the input, then whole groups by the pair table,
// then the last, incomplete group and its padding.
char* EncodeBase64(std::span<const uint8_t> bytes, char* out) {
  const uint8_t* in = bytes.data();
  const size_t count = bytes.size();
  const size_t whole = count - count % 3;

  size_t i = 0;
#if defined(__x86_64__)
  if (count >= 16 && HasSsse3()) {
    const size_t blocks = (count - 4) / 12;
    EncodeBlocksSsse3(in, blocks, out);
    i = 12 * blocks;
    out += 16 * blocks;
  }
#endif

  // Three bytes give 24 bits, written as two 12-bit halves of two characters each.
  for (; i < whole; i += 3) {
    const uint32_t bits = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | uint32_t{in[i + 2]};
    std::memcpy(out, &kPairTable[size_t{2} * (bits >> 12)], 2);
    std::memcpy(out + 2, &kPairTable[size_t{2} * (bits & 0xFFF)], 2);
    out += 4;
  }

  const size_t rest = count - whole;
  if (rest == 1) {
    const uint8_t b0 = in[whole];
    out[0] = kBase64Alphabet[b0 >> 2];
    out[1] = kBase64Alphabet[(b0 & 3) << 4];
    out[2] = kBase64Pad;
    out[3] = kBase64Pad;
    out += 4;
  } else if (rest == 2) {
    const uint8_t b0 = in[whole];
    const uint8_t b1 = in[whole + 1];
    out[0] = kBase64Alphabet[b0 >> 2];
    out[1] = kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = kBase64Alphabet[(b1 & 15) << 2];
    out[3] = kBase64Pad;
    out += 4;
  }
  return out;
}

// Grows the string once and encodes into its new end.
void AppendBase64(std::span<const uint8_t> bytes, std::string* out) {
  const size_t start = out->size();
  out->resize(start + Base64EncodedLength(bytes.size()));
  EncodeBase64(bytes, out->data() + start);
}

// Whole groups of four letters go through a tight loop; any other character (white space,
// padding, a bad character, or a group cut by one of them) is taken one at a time by the rules,
// after which the tight loop resumes at the next group boundary.
std::optional<size_t> DecodeBase64(std::string_view text, Base64Rules rules, uint8_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  size_t i = 0;
  size_t count = 0;
  uint32_t bits = 0;   // the letters of the group being read, six bits each
  size_t letters = 0;  // letters of that group (0..3)
  size_t padding = 0;  // "=" seen (when they do not end the text)

  while (i < length) {
    if (letters == 0 && padding == 0) {
      while (length - i >= 4) {
        const uint32_t group =
            kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
        if (group & kNoLetter) break;
        PutGroup(group, out + count);
        count += 3;
        i += 4;
      }
      if (i == length) break;
    }
    const unsigned char c = in[i++];
    const uint32_t value = kDecode3[c];
    if (value != kNoLetter) {
      if (padding > 0) return std::nullopt;
      bits = (bits << 6) | value;
      if (++letters == 4) {
        PutGroup(bits, out + count);
        count += 3;
        bits = 0;
        letters = 0;
      }
      continue;
    }
    if (c == kBase64Pad) {
      if (rules.pad_ends_text) break;
      ++padding;
      continue;
    }
    if (rules.skip_white_space && IsAsciiSpace(static_cast<char>(c))) continue;
    return std::nullopt;
  }

  if (!rules.pad_ends_text) {
    if (letters == 1 || padding > 2 || (padding > 0 && (letters + padding) % 4 != 0)) return std::nullopt;
  }
  if (letters == 2) {
    out[count++] = static_cast<uint8_t>(bits >> 4);
  } else if (letters == 3) {
    out[count++] = static_cast<uint8_t>(bits >> 10);
    out[count++] = static_cast<uint8_t>(bits >> 2);
  }
  return count;
}

}  // namespace platform
