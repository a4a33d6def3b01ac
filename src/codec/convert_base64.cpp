// ConvertBase64: the codec's sizes, rules and allocating and object-level wrappers; the coding itself
// is platform/base64.cpp's.
#include "codec/convert_base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "platform/base64.h"
#include "platform/huge_pages.h"

namespace codec {

namespace {

// The codec's decoding: the text ends at the first "=" (or its NUL), white space is a bad character.
constexpr platform::Base64Rules kCodecRules{.pad_ends_text = true, .skip_white_space = false};

// Releases a buffer of the C heap.
struct FreeDeleter {
  void operator()(void* buffer) const { std::free(buffer); }
};

// Decodes the length characters of text into destination; the byte count, 0 on failure.
int32_t DecodeText(const char* text, size_t length, void* destination) {
  const std::optional<size_t> count =
      platform::DecodeBase64(std::string_view(text, length), kCodecRules, static_cast<uint8_t*>(destination));
  // A count that a signed 32-bit result cannot carry is a failure, not a wrapped number.
  if (!count || *count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(*count);
}

}  // namespace

int32_t ConvertBase64::EncodedBufferSize(int32_t size) {
  if (size < 0 || size > kMaxEncodeSize) return 0;
  return static_cast<int32_t>(platform::Base64EncodedLength(static_cast<size_t>(size)) + 1);
}

int32_t ConvertBase64::DecodedBufferSize(int32_t length) {
  if (length < 0 || length > kMaxDecodeLength) return 0;
  return static_cast<int32_t>(platform::Base64DecodedCapacity(static_cast<size_t>(length)));
}

// The shared encoder, then the terminator.
bool ConvertBase64::encodeBinary(const void* source, int32_t size, char* destination) {
  if (source == nullptr || size < 1 || destination == nullptr) return false;
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(source), static_cast<size_t>(size));
  *platform::EncodeBase64(bytes, destination) = '\0';
  return true;
}

// The text ends at its NUL; the shared decoder does the rest.
int32_t ConvertBase64::decodeCstring(const char* text, void* destination) {
  if (text == nullptr || text[0] == '\0' || destination == nullptr) return 0;
  return DecodeText(text, std::strlen(text), destination);
}

// A large text is written once from front to back, so its buffer gets the huge-page hint.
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

// The text is measured once; the buffer is sized by that length and decoded by it.
uint8_t* ConvertBase64::decodeCreateBinary(const char* text, int32_t* size) {
  if (size != nullptr) *size = 0;
  if (text == nullptr || text[0] == '\0' || size == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kMaxDecodeLength)) return nullptr;
  const int32_t buffer_size = DecodedBufferSize(static_cast<int32_t>(length));
  std::unique_ptr<uint8_t, FreeDeleter> buffer(
      static_cast<uint8_t*>(std::malloc(static_cast<size_t>(buffer_size))));
  if (!buffer) return nullptr;
  const int32_t count = DecodeText(text, length, buffer.get());
  if (count <= 0) return nullptr;
  *size = count;
  return buffer.release();
}

// Through encodeCreateCstring; the copy into a string can run out of memory too.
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

// Through decodeCreateBinary, then a copy into a vector.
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

}  // namespace codec
