// ConvertBase64: the system's Base64 interface (standard alphabet, "=" padding, no line breaks) in
// three layers over the one encoder and decoder in platform/base64.h, which does the coding itself.
//
// Core: encodeBinary / decodeCstring work in caller buffers and allocate nothing.
// Allocating: encodeCreateCstring / decodeCreateBinary return a malloc'd buffer the caller frees.
// Object: encode / decode take and give owning values.
// Sizes are signed 32-bit. Decoding is strict: a character outside the alphabet before the end
// (NUL or the first "=") fails the whole decoding; padding is optional; an incomplete last group's
// bits are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace codec {

class ConvertBase64 {
 public:
  ConvertBase64() = delete;

  // Largest size that can be encoded: (n + 2) / 3 * 4 + 1 still fits a signed 32-bit integer.
  static constexpr int32_t kMaxEncodeSize = 1610612733;
  // Longest text that can be decoded: L + 3 still fits a signed 32-bit integer.
  static constexpr int32_t kMaxDecodeLength = 2147483644;

  // Bytes of the buffer that encoding size bytes needs, terminator included: (size + 2) / 3 * 4 + 1;
  // 0 when size is negative or above kMaxEncodeSize.
  static int32_t EncodedBufferSize(int32_t size);
  // Bytes of the buffer that decoding a text of length characters needs: (length + 3) / 4 * 3;
  // 0 when length is negative or above kMaxDecodeLength.
  static int32_t DecodedBufferSize(int32_t length);

  // Encodes size bytes of source into destination (EncodedBufferSize bytes) with a NUL at the end.
  // false, writing nothing, when source or destination is missing or size < 1.
  static bool encodeBinary(const void* source, int32_t size, char* destination);
  // Decodes text into destination (DecodedBufferSize bytes); returns the byte count, 0 on failure.
  static int32_t decodeCstring(const char* text, void* destination);

  // A new NUL-terminated Base64 text of size bytes, malloc'd and freed by the caller; nullptr
  // when source is missing, size < 1, size > kMaxEncodeSize or memory runs out.
  static char* encodeCreateCstring(const void* source, int32_t size);
  // A new malloc'd buffer of the bytes decoded from text (freed by the caller) with *size set to
  // their count; nullptr with *size 0 when size is missing, the text is missing, empty, too long
  // or decodes to no bytes.
  static uint8_t* decodeCreateBinary(const char* text, int32_t* size);

  // The Base64 text of data, or nullopt when data is empty, too large or memory runs out.
  static std::optional<std::string> encode(const std::vector<uint8_t>& data);
  // The bytes of a Base64 text, or nullopt when it decodes to nothing.
  static std::optional<std::vector<uint8_t>> decode(const std::optional<std::string>& text);
};

}  // namespace codec
