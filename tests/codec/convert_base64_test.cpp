// Tests of ConvertBase64: known vectors, every byte in every place, sizes, strict decoding, round trips.
#include "codec/convert_base64.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace codec {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;
using CBytes = std::unique_ptr<uint8_t, FreeDeleter>;

// A plain bit-by-bit Base64 encoder that serves as the reference: it collects the input into a
// bit string and cuts it into 6-bit characters, padding the last group with "=".
std::string ReferenceEncode(const std::vector<uint8_t>& data) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<int> bits;
  for (uint8_t byte : data) {
    for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
  }
  while (bits.size() % 6 != 0) bits.push_back(0);
  std::string text;
  for (size_t i = 0; i < bits.size(); i += 6) {
    int v = 0;
    for (size_t j = 0; j < 6; ++j) v = v * 2 + bits[i + j];
    text += alphabet[v];
  }
  while (text.size() % 4 != 0) text += '=';
  return text;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Encodes through the allocating layer; the text, or "<none>".
std::string EncodeC(const std::vector<uint8_t>& data) {
  CText text(codec::ConvertBase64::encodeCreateCstring(data.data(), static_cast<int32_t>(data.size())));
  return text ? std::string(text.get()) : "<none>";
}

// Decodes through the core layer into a buffer of exactly DecodedBufferSize bytes; nullopt on 0.
std::optional<std::vector<uint8_t>> DecodeCore(const std::string& text) {
  const int32_t size =
      codec::ConvertBase64::DecodedBufferSize(static_cast<int32_t>(std::strlen(text.c_str())));
  std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1, 0xAA);  // one guard byte
  int32_t count = codec::ConvertBase64::decodeCstring(text.c_str(), buffer.data());
  EXPECT_EQ(buffer.back(), 0xAA) << "decoder wrote past its buffer for \"" << text << "\"";
  if (count == 0) return std::nullopt;
  EXPECT_LE(count, size);
  buffer.resize(static_cast<size_t>(count));
  return buffer;
}

TEST(ConvertBase64Test, RfcVectorsEncodeAndDecode) {
  const std::pair<std::string, std::string> vectors[] = {
      {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeC(Bytes(plain)), encoded) << plain;
    EXPECT_EQ(DecodeCore(encoded), Bytes(plain)) << encoded;
    EXPECT_EQ(codec::ConvertBase64::encode(Bytes(plain)), encoded);
    EXPECT_EQ(codec::ConvertBase64::decode(encoded), Bytes(plain));
  }
}

// Every byte value in each of the three places of a group, in groups of one, two and three bytes.
TEST(ConvertBase64Test, EveryByteInEveryPlaceMatchesReference) {
  for (int value = 0; value < 256; ++value) {
    const uint8_t b = static_cast<uint8_t>(value);
    const std::vector<std::vector<uint8_t>> inputs = {
        {b},       {b, 0x00}, {0x00, b},          {b, 0xFF, 0x00},          {0xFF, b, 0x00}, {0x00, 0xFF, b},
        {0x5A, b}, {b, b, b}, {0x81, 0x7F, b, b}, {b, 0x80, 0x7F, 0x01, b},
    };
    for (const auto& input : inputs) {
      const std::string expected = ReferenceEncode(input);
      ASSERT_EQ(EncodeC(input), expected) << "byte " << value << " in a group of " << input.size();
      ASSERT_EQ(DecodeCore(expected), input) << expected;
    }
  }
}

// A fixed independent vector for all 256 byte values (the text python3's base64 gives for bytes(range(256))).
TEST(ConvertBase64Test, AllByteValuesInOneRunMatchKnownText) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string expected =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
      "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
      "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
      "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  EXPECT_EQ(EncodeC(all), expected);
  EXPECT_EQ(codec::ConvertBase64::decode(expected), all);
}

TEST(ConvertBase64Test, BufferSizesAreExact) {
  const std::pair<int32_t, int32_t> encode_sizes[] = {{1, 5}, {2, 5}, {3, 5}, {4, 9},
                                                      {5, 9}, {6, 9}, {7, 13}};
  for (const auto& [n, buffer] : encode_sizes) {
    EXPECT_EQ(codec::ConvertBase64::EncodedBufferSize(n), buffer) << n;
    std::vector<uint8_t> data(static_cast<size_t>(n), 0xFF);
    CText text(codec::ConvertBase64::encodeCreateCstring(data.data(), n));
    ASSERT_TRUE(text);
    EXPECT_EQ(static_cast<int32_t>(std::strlen(text.get())) + 1, buffer) << n;
    // The allocation is exactly the buffer size; malloc may round up, never down.
    EXPECT_GE(malloc_usable_size(text.get()), static_cast<size_t>(buffer));
  }
  for (int32_t length = 1; length <= 4; ++length)
    EXPECT_EQ(codec::ConvertBase64::DecodedBufferSize(length), 3);
  EXPECT_EQ(codec::ConvertBase64::DecodedBufferSize(5), 6);
  EXPECT_EQ(codec::ConvertBase64::EncodedBufferSize(codec::ConvertBase64::kMaxEncodeSize), 2147483645);
  EXPECT_EQ(codec::ConvertBase64::EncodedBufferSize(codec::ConvertBase64::kMaxEncodeSize + 1), 0);
  EXPECT_EQ(codec::ConvertBase64::EncodedBufferSize(-1), 0);
  EXPECT_EQ(codec::ConvertBase64::DecodedBufferSize(codec::ConvertBase64::kMaxDecodeLength), 1610612733);
  EXPECT_EQ(codec::ConvertBase64::DecodedBufferSize(codec::ConvertBase64::kMaxDecodeLength + 1), 0);
}

// The encoder writes exactly the text and its NUL into a buffer of EncodedBufferSize bytes.
TEST(ConvertBase64Test, EncoderWritesNoFurtherThanItsBuffer) {
  for (int32_t n = 1; n <= 9; ++n) {
    std::vector<uint8_t> data(static_cast<size_t>(n), 0xA5);
    const int32_t size = codec::ConvertBase64::EncodedBufferSize(n);
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
    ASSERT_TRUE(codec::ConvertBase64::encodeBinary(data.data(), n, buffer.data()));
    EXPECT_EQ(buffer[static_cast<size_t>(size) - 1], '\0') << n;
    EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << n;
    EXPECT_EQ(std::string(buffer.data()), ReferenceEncode(data));
  }
}

TEST(ConvertBase64Test, BadEncodeArgumentsFailAndWriteNothing) {
  const uint8_t data[3] = {1, 2, 3};
  char buffer[8];
  for (int32_t size : {0, -1, -3, INT32_MIN}) {
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(codec::ConvertBase64::encodeBinary(data, size, buffer)) << size;
    EXPECT_EQ(buffer[0], '#') << size;
    EXPECT_EQ(codec::ConvertBase64::encodeCreateCstring(data, size), nullptr) << size;
  }
  EXPECT_FALSE(codec::ConvertBase64::encodeBinary(nullptr, 3, buffer));
  EXPECT_FALSE(codec::ConvertBase64::encodeBinary(data, 3, nullptr));
  EXPECT_EQ(codec::ConvertBase64::encodeCreateCstring(nullptr, 3), nullptr);
  // Above the limit the Create operation refuses before it touches the source.
  EXPECT_EQ(codec::ConvertBase64::encodeCreateCstring(data, codec::ConvertBase64::kMaxEncodeSize + 1),
            nullptr);
  EXPECT_EQ(codec::ConvertBase64::encodeCreateCstring(data, INT32_MAX), nullptr);
  EXPECT_EQ(codec::ConvertBase64::encode({}), std::nullopt);
}

TEST(ConvertBase64Test, DecodingEdgeCases) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // nullopt: decoding fails (0 / none)
  };
  const Case cases[] = {
      {"Zg==", "f"},
      {"Zg", "f"},  // padding optional
      {"Zg=", "f"},
      {"Zm8=", "fo"},
      {"Zm8", "fo"},
      {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zg==Zm9v", "f"},         // nothing after the first "=" is read
      {"Zm8=\x01 \n-_!", "fo"},  // even junk after it
      {"Zm9v=\x80", "foo"},
      {"=", std::nullopt},  // leading "=": nothing decoded
      {"==Zm9v", std::nullopt},
      {"Z", std::nullopt},  // one character gives no byte
      {"Z=", std::nullopt},
      {"Zm9vY", "foo"},             // a single trailing character is dropped
      {"Zm9v Zm9v", std::nullopt},  // junk before the end fails even after whole groups
      {"Zm9v\nZm9v", std::nullopt},
      {"Zm9vYmFy\n", std::nullopt},
      {"Zm9v-A==", std::nullopt},
      {"Zm9v_A==", std::nullopt},
      {"Zm9v\x80", std::nullopt},
      {"Zm9v\xFF", std::nullopt},
      {" Zm9v", std::nullopt},
      {"Zm\t9v", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto expected = c.bytes ? std::optional(Bytes(*c.bytes)) : std::nullopt;
    EXPECT_EQ(DecodeCore(c.text), expected) << "core: \"" << c.text << "\"";
    int32_t count = -7;
    CBytes bytes(codec::ConvertBase64::decodeCreateBinary(c.text.c_str(), &count));
    if (expected) {
      ASSERT_TRUE(bytes) << c.text;
      EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + count), *expected) << c.text;
    } else {
      EXPECT_FALSE(bytes) << c.text;
      EXPECT_EQ(count, 0) << c.text;
    }
    EXPECT_EQ(codec::ConvertBase64::decode(c.text), expected) << "object: \"" << c.text << "\"";
  }
}

TEST(ConvertBase64Test, BadDecodeArgumentsFail) {
  uint8_t buffer[3] = {};
  EXPECT_EQ(codec::ConvertBase64::decodeCstring(nullptr, buffer), 0);
  EXPECT_EQ(codec::ConvertBase64::decodeCstring("", buffer), 0);
  EXPECT_EQ(codec::ConvertBase64::decodeCstring("Zm9v", nullptr), 0);
  int32_t count = -7;
  EXPECT_EQ(codec::ConvertBase64::decodeCreateBinary(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
  count = -7;
  EXPECT_EQ(codec::ConvertBase64::decodeCreateBinary("", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(codec::ConvertBase64::decodeCreateBinary("Zm9v", nullptr), nullptr);
  EXPECT_EQ(codec::ConvertBase64::decode(std::nullopt), std::nullopt);
  EXPECT_EQ(codec::ConvertBase64::decode(std::string()), std::nullopt);
}

// Texts of 1 to 4 characters decode into a 3-byte allocation without overrunning it (checked
// under the address sanitizer, and by the byte count here).
TEST(ConvertBase64Test, ShortTextsFitThreeBytes) {
  const std::pair<std::string, int32_t> texts[] = {{"/", 0}, {"//", 1}, {"///", 2}, {"////", 3}};
  for (const auto& [text, expected] : texts) {
    int32_t count = -1;
    CBytes bytes(codec::ConvertBase64::decodeCreateBinary(text.c_str(), &count));
    EXPECT_EQ(count, expected) << text;
    EXPECT_EQ(bytes != nullptr, expected > 0) << text;
    if (bytes) {
      EXPECT_GE(malloc_usable_size(bytes.get()), 3u);
    }
  }
  uint8_t three[3] = {};
  EXPECT_EQ(codec::ConvertBase64::decodeCstring("////", three), 3);
  EXPECT_EQ(three[0], 0xFF);
  EXPECT_EQ(three[1], 0xFF);
  EXPECT_EQ(three[2], 0xFF);
}

// High bytes must not be sign-extended through a signed char, in either direction: 0xFF bytes
// encode as "/" runs, and texts with bytes >= 0x80 fail instead of indexing below a table.
TEST(ConvertBase64Test, HighBytesAreNotSignExtended) {
  EXPECT_EQ(EncodeC({0xFF, 0xFF, 0xFF}), "////");
  EXPECT_EQ(EncodeC({0x80}), "gA==");
  EXPECT_EQ(EncodeC({0xFF, 0xFE}), "//4=");
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("////")), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  for (int high = 0x80; high < 0x100; ++high) {
    std::string text = "QUJD";
    text += static_cast<char>(high);
    EXPECT_EQ(DecodeCore(text), std::nullopt) << high;
  }
  // Every byte that is not in the alphabet, nor NUL or "=", fails the decoding.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 1; c < 0x100; ++c) {
    std::string text = "QU";
    text += static_cast<char>(c);
    text += "D";
    const bool in_alphabet = alphabet.find(static_cast<char>(c)) != std::string::npos;
    if (c == '=') {
      EXPECT_EQ(DecodeCore(text), Bytes("A"));
    } else if (in_alphabet) {
      EXPECT_TRUE(DecodeCore(text).has_value()) << c;
    } else {
      EXPECT_EQ(DecodeCore(text), std::nullopt) << c;
    }
  }
}

// Decoded bytes are the low eight bits of each 6-bit combination: the last character's high bits
// must not spill into the next byte, and an incomplete group's bits never produce a byte.
TEST(ConvertBase64Test, DecodedBytesAreTruncatedToEightBits) {
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("//")), (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("///")), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("AP")), (std::vector<uint8_t>{0x00}));
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("A/")), (std::vector<uint8_t>{0x03}));
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("AA/")), (std::vector<uint8_t>{0x00, 0x0F}));
  EXPECT_EQ(codec::ConvertBase64::decode(std::string("/A//")), (std::vector<uint8_t>{0xFC, 0x0F, 0xFF}));
}

TEST(ConvertBase64Test, RoundTripEveryLengthUpTo1000) {
  std::mt19937 random(12345);
  for (size_t length = 1; length <= 1000; ++length) {
    std::vector<uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    const auto text = codec::ConvertBase64::encode(data);
    ASSERT_TRUE(text) << length;
    ASSERT_EQ(text->size(), (length + 2) / 3 * 4) << length;
    if (length % 97 == 0) {
      ASSERT_EQ(*text, ReferenceEncode(data)) << length;
    }
    ASSERT_EQ(codec::ConvertBase64::decode(text), data) << length;
    // Without padding the same bytes come back.
    std::string unpadded = *text;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    ASSERT_EQ(DecodeCore(unpadded), data) << length;
  }
}

// A text of more than one megabyte goes through the core layers unchanged.
TEST(ConvertBase64Test, LargeBufferRoundTrip) {
  std::vector<uint8_t> data((1 << 20) + 2);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
  CText text(codec::ConvertBase64::encodeCreateCstring(data.data(), static_cast<int32_t>(data.size())));
  ASSERT_TRUE(text);
  ASSERT_EQ(std::strlen(text.get()), (data.size() + 2) / 3 * 4);
  int32_t count = 0;
  CBytes back(codec::ConvertBase64::decodeCreateBinary(text.get(), &count));
  ASSERT_TRUE(back);
  ASSERT_EQ(static_cast<size_t>(count), data.size());
  EXPECT_EQ(std::memcmp(back.get(), data.data(), data.size()), 0);
}

}  // namespace

}  // namespace codec
