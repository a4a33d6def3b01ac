// ConvertBase64: the encoder, the decoder and their allocating and object-level wrappers.
#include "codec/convert_base64.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/huge_pages.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The 64 characters of the standard alphabet, indexed by 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// The two characters of every 12-bit value: entry v holds the characters of v >> 6 and of v & 63.
// Built at compile time; the encoder writes two characters per lookup.
constexpr std::array<char, 2 * 4096> MakePairTable() {
  std::array<char, 2 * 4096> table{};
  for (int v = 0; v < 4096; ++v) {
    table[2 * v] = kAlphabet[v >> 6];
    table[2 * v + 1] = kAlphabet[v & 63];
  }
  return table;
}
constexpr std::array<char, 2 * 4096> kPairTable = MakePairTable();

// Decoder classes beside the 6-bit values 0..63.
constexpr uint8_t kEnd = 0xFE;      // NUL or "=": decoding stops here
constexpr uint8_t kInvalid = 0xFF;  // outside the alphabet: decoding fails

// The decoder's table over all 256 byte values: the 6-bit value, kEnd or kInvalid.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int v = 0; v < 64; ++v) table[static_cast<unsigned char>(kAlphabet[v])] = static_cast<uint8_t>(v);
  table[0] = kEnd;
  table[static_cast<unsigned char>(kPad)] = kEnd;
  return table;
}
constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

// Releases a buffer of the C heap.
struct FreeDeleter {
  void operator()(void* buffer) const { std::free(buffer); }
};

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

}  // namespace

// (size + 2) / 3 * 4 + 1 for 0 <= size <= kMaxEncodeSize; 0 for any other size.
int32_t ConvertBase64::EncodedBufferSize(int32_t size) {
  if (size < 0 || size > kMaxEncodeSize) return 0;
  return (size + 2) / 3 * 4 + 1;
}

// (length + 3) / 4 * 3 for 0 <= length <= kMaxDecodeLength; 0 for any other length.
int32_t ConvertBase64::DecodedBufferSize(int32_t length) {
  if (length < 0 || length > kMaxDecodeLength) return 0;
  return (length + 3) / 4 * 3;
}

// Writes the padded Base64 text of source with its NUL; false, writing nothing, on a bad argument.
bool ConvertBase64::encodeBinary(const void* source, int32_t size, char* destination) {
  if (source == nullptr || size < 1 || destination == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(source);
  const size_t count = static_cast<size_t>(size);
  const size_t whole = count - count % 3;
  char* out = destination;

  size_t i = 0;
#if defined(__x86_64__)
  // Blocks of twelve bytes with SSSE3 while a 16-byte load stays inside the source.
  if (count >= 16 && HasSsse3()) {
    const size_t blocks = (count - 4) / 12;
    EncodeBlocksSsse3(in, blocks, out);
    i = 12 * blocks;
    out += 16 * blocks;
  }
#endif

  // Whole groups: three bytes give 24 bits, written as two 12-bit halves of two characters each.
  for (; i < whole; i += 3) {
    const uint32_t bits = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | uint32_t{in[i + 2]};
    std::memcpy(out, &kPairTable[2 * (bits >> 12)], 2);
    std::memcpy(out + 2, &kPairTable[2 * (bits & 0xFFF)], 2);
    out += 4;
  }

  // The last, incomplete group: its remaining bits, then the padding.
  const size_t rest = count - whole;
  if (rest == 1) {
    const uint8_t b0 = in[whole];
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[(b0 & 3) << 4];
    out[2] = kPad;
    out[3] = kPad;
    out += 4;
  } else if (rest == 2) {
    const uint8_t b0 = in[whole];
    const uint8_t b1 = in[whole + 1];
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = kAlphabet[(b1 & 15) << 2];
    out[3] = kPad;
    out += 4;
  }
  *out = '\0';
  return true;
}

// Decodes text up to its NUL or first "="; the number of bytes written, 0 on failure.
int32_t ConvertBase64::decodeCstring(const char* text, void* destination) {
  if (text == nullptr || text[0] == '\0' || destination == nullptr) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  auto* out = static_cast<uint8_t*>(destination);
  size_t count = 0;
  size_t i = 0;

  // Whole groups of four alphabet characters: three bytes each. Each character is looked at only
  // after the one before it proved to be no terminator, so nothing past the NUL is read.
  for (;; i += 4) {
    const uint32_t v0 = kDecodeTable[in[i]];
    if (v0 > 63) break;
    const uint32_t v1 = kDecodeTable[in[i + 1]];
    if (v1 > 63) break;
    const uint32_t v2 = kDecodeTable[in[i + 2]];
    if (v2 > 63) break;
    const uint32_t v3 = kDecodeTable[in[i + 3]];
    if (v3 > 63) break;
    const uint32_t bits = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
    out[count] = static_cast<uint8_t>(bits >> 16);
    out[count + 1] = static_cast<uint8_t>(bits >> 8);
    out[count + 2] = static_cast<uint8_t>(bits);
    count += 3;
  }

  // The last group, incomplete: at most three alphabet characters (a fourth would have completed
  // it above), then the end or a bad character. A lone character gives no byte.
  uint32_t bits = 0;
  size_t characters = 0;
  uint8_t v = kDecodeTable[in[i]];
  while (v < 64) {
    bits = (bits << 6) | v;
    ++characters;
    v = kDecodeTable[in[i + characters]];
  }
  if (v == kInvalid) return 0;
  if (characters == 2) {
    out[count++] = static_cast<uint8_t>(bits >> 4);
  } else if (characters == 3) {
    out[count++] = static_cast<uint8_t>(bits >> 10);
    out[count++] = static_cast<uint8_t>(bits >> 2);
  }
  // A count that a signed 32-bit result cannot carry is a failure, not a wrapped number.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(count);
}

// A malloc'd Base64 text of exactly EncodedBufferSize(size) bytes, or nullptr.
char* ConvertBase64::encodeCreateCstring(const void* source, int32_t size) {
  if (source == nullptr || size < 1) return nullptr;
  if (size > kMaxEncodeSize) return nullptr;
  const int32_t buffer_size = EncodedBufferSize(size);
  std::unique_ptr<char, FreeDeleter> buffer(
      static_cast<char*>(std::malloc(static_cast<size_t>(buffer_size))));
  if (!buffer) return nullptr;
  platform::AdviseHugePages(buffer.get(), static_cast<size_t>(buffer_size));
  if (!encodeBinary(source, size, buffer.get())) return nullptr;
  return buffer.release();
}

// A malloc'd buffer of the bytes of text with *size their count, or nullptr with *size 0.
uint8_t* ConvertBase64::decodeCreateBinary(const char* text, int32_t* size) {
  if (size != nullptr) *size = 0;
  if (text == nullptr || text[0] == '\0' || size == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kMaxDecodeLength)) return nullptr;
  const int32_t buffer_size = DecodedBufferSize(static_cast<int32_t>(length));
  std::unique_ptr<uint8_t, FreeDeleter> buffer(
      static_cast<uint8_t*>(std::malloc(static_cast<size_t>(buffer_size))));
  if (!buffer) return nullptr;
  const int32_t count = decodeCstring(text, buffer.get());
  if (count <= 0) return nullptr;
  *size = count;
  return buffer.release();
}

// The Base64 text of data, or nullopt when it is empty, too large or memory runs out.
std::optional<std::string> ConvertBase64::encode(const std::vector<uint8_t>& data) {
  if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  std::unique_ptr<char, FreeDeleter> text(
      encodeCreateCstring(data.data(), static_cast<int32_t>(data.size())));
  if (!text) return std::nullopt;
  try {
    return std::string(text.get());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The bytes of text, or nullopt when it is missing or decodes to nothing.
std::optional<std::vector<uint8_t>> ConvertBase64::decode(const std::optional<std::string>& text) {
  int32_t count = 0;
  std::unique_ptr<uint8_t, FreeDeleter> bytes(decodeCreateBinary(text ? text->c_str() : nullptr, &count));
  if (!bytes) return std::nullopt;
  try {
    return std::vector<uint8_t>(bytes.get(), bytes.get() + count);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
