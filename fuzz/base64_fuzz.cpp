// Fuzz target of the Base64 codec: decoding arbitrary text, and the encode/decode round trip.
//
// Decoding never writes past the buffer size it asks for and never yields more than 3 bytes per
// 4 characters; encoding any bytes gives padded text of the standard alphabet of the exact length,
// which decodes back to the same bytes, with or without its padding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/convert_base64.h"
#include "fuzz_support.h"

namespace {

// Frees a malloc'd buffer.
struct FreeDeleter {
  void operator()(void* buffer) const { std::free(buffer); }
};

// Whether c is a character of the standard alphabet.
bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Decodes the input as a NUL-terminated text through both decoding layers and checks the counts.
void CheckDecoding(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first NUL as C text
  const size_t length = std::strlen(text.c_str());
  const int32_t buffer_size = codec::ConvertBase64::DecodedBufferSize(static_cast<int32_t>(length));
  // An exactly sized heap buffer, so any write past it is caught.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[buffer_size > 0 ? static_cast<size_t>(buffer_size) : 1]);
  const int32_t count = codec::ConvertBase64::decodeCstring(text.c_str(), buffer.get());
  fuzz_support::Require(count >= 0 && count <= buffer_size, "decoded more bytes than the buffer holds");
  fuzz_support::Require(static_cast<size_t>(count) <= length / 4 * 3 + 2,
                        "more than 3 bytes per 4 characters");

  int32_t created_size = -1;
  std::unique_ptr<uint8_t, FreeDeleter> created(
      codec::ConvertBase64::decodeCreateBinary(text.c_str(), &created_size));
  if (!created) {
    fuzz_support::Require(created_size == 0, "a failed decoding reports a size");
    fuzz_support::Require(count == 0, "the allocating layer fails where the core does not");
    return;
  }
  fuzz_support::Require(created_size == count && std::memcmp(created.get(), buffer.get(), count) == 0,
                        "the two decoding layers disagree");
}

// Encodes the input bytes and checks the text and its decoding.
void CheckRoundTrip(const uint8_t* data, size_t size) {
  std::unique_ptr<char, FreeDeleter> text(
      codec::ConvertBase64::encodeCreateCstring(data, static_cast<int32_t>(size)));
  if (size == 0) {
    fuzz_support::Require(!text, "empty input encoded");
    return;
  }
  fuzz_support::Require(text != nullptr, "encoding failed");
  const std::string encoded(text.get());
  fuzz_support::Require(encoded.size() == (size + 2) / 3 * 4, "wrong encoded length");
  const size_t padding = (3 - size % 3) % 3;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const bool pad_place = i >= encoded.size() - padding;
    fuzz_support::Require(pad_place ? encoded[i] == '=' : InAlphabet(encoded[i]),
                          "bad character in encoded text");
  }

  for (const std::string& form : {encoded, encoded.substr(0, encoded.size() - padding)}) {
    int32_t decoded_size = 0;
    std::unique_ptr<uint8_t, FreeDeleter> decoded(
        codec::ConvertBase64::decodeCreateBinary(form.c_str(), &decoded_size));
    fuzz_support::Require(decoded != nullptr && static_cast<size_t>(decoded_size) == size &&
                              std::memcmp(decoded.get(), data, size) == 0,
                          "round trip changed the bytes");
  }

  const std::optional<std::string> object_text =
      codec::ConvertBase64::encode(std::vector<uint8_t>(data, data + size));
  fuzz_support::Require(object_text && *object_text == encoded, "the object layer encodes differently");
}

}  // namespace

// One input: decoded as text, and encoded and decoded back as bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CheckDecoding(data, size);
  CheckRoundTrip(data, size);
  return 0;
}
