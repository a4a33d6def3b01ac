// Tests of the shared Base64 core: the decoding rules in each combination, and encoding into a
// caller's buffer or onto a string (the codec's and the plist tests cover each user's own rules).
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// The decoded bytes as a string, or nullopt when the rules refuse the text.
std::optional<std::string> Decode(std::string_view text, Base64Rules rules) {
  std::vector<uint8_t> out(Base64DecodedCapacity(text.size()) + 1, 0xAA);
  const std::optional<size_t> count = DecodeBase64(text, rules, out.data());
  if (!count) return std::nullopt;
  EXPECT_LE(*count, Base64DecodedCapacity(text.size())) << text;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*count));
}

TEST(Base64Test, DecodingRulesInEachCombination) {
  const std::optional<std::string> refused;
  struct Case {
    std::string text;
    // Expected under {strict padding, no white space}, {strict, white space}, {"=" ends, none},
    // {"=" ends, white space}.
    std::optional<std::string> expected[4];
  };
  const Case cases[] = {
      {"TWFu", {"Man", "Man", "Man", "Man"}},
      {"", {"", "", "", ""}},
      {"TQ", {"M", "M", "M", "M"}},
      {"TWE", {"Ma", "Ma", "Ma", "Ma"}},
      {"TQ==", {"M", "M", "M", "M"}},
      {"TWE=", {"Ma", "Ma", "Ma", "Ma"}},
      {"T", {refused, refused, "", ""}},
      {"TWFuT", {refused, refused, "Man", "Man"}},
      {"TQ=", {refused, refused, "M", "M"}},
      {"TQ===", {refused, refused, "M", "M"}},
      {"TWFu=", {refused, refused, "Man", "Man"}},
      {"====", {refused, refused, "", ""}},
      {"TQ==TQ==", {refused, refused, "M", "M"}},
      {"TQ=A", {refused, refused, "M", "M"}},
      {"TQ= A", {refused, refused, "M", "M"}},
      {"TQ==x y", {refused, refused, "M", "M"}},
      {"TW E=", {refused, "Ma", refused, "Ma"}},
      {"TWE= ", {refused, "Ma", "Ma", "Ma"}},
      {"TQ= =", {refused, "M", "M", "M"}},
      {" \t\n\r\f\vTWFu\n", {refused, "Man", refused, "Man"}},
      {"TWFu\nTWFu\n", {refused, "ManMan", refused, "ManMan"}},
      {"TW-u", {refused, refused, refused, refused}},
      {"TW_u", {refused, refused, refused, refused}},
      {std::string("TW\0u", 4), {refused, refused, refused, refused}},
      {"TWFu\x80", {refused, refused, refused, refused}},
  };
  const Base64Rules rules[4] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(Decode(c.text, rules[r]), c.expected[r]) << "\"" << c.text << "\" rules " << r;
    }
  }
}

TEST(Base64Test, DecodesEveryGroupPosition) {
  // Whole groups before, between and after a cut by white space, so that the group loop and the
  // character-by-character path both carry the text.
  const std::string text = "AAEC AwQF\nBgcICQoL DA0ODxAR";
  const std::optional<std::string> decoded = Decode(text, {false, true});
  ASSERT_TRUE(decoded.has_value());
  std::string expected;
  for (char c = 0; c < 18; ++c) expected.push_back(c);
  EXPECT_EQ(*decoded, expected);
  EXPECT_EQ(Decode("AA EC", {false, true}), std::string("\x00\x01\x02", 3));
}

TEST(Base64Test, EncodesIntoABufferAndOntoAString) {
  // Lengths around the twelve-byte blocks of the vector path and the three-byte groups.
  for (size_t size = 0; size <= 40; ++size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 250);
    std::vector<char> buffer(Base64EncodedLength(size) + 4, '#');
    char* end = EncodeBase64(bytes, buffer.data());
    ASSERT_EQ(end, buffer.data() + Base64EncodedLength(size)) << size;
    EXPECT_EQ(std::string(end, 4), "####") << "wrote past its text at size " << size;
    const std::string text(buffer.data(), end);
    EXPECT_EQ(Decode(text, {false, false}), std::string(bytes.begin(), bytes.end())) << size;

    std::string appended = "<data>";
    AppendBase64(bytes, &appended);
    EXPECT_EQ(appended, "<data>" + text) << size;
  }
  std::string text;
  AppendBase64(std::vector<uint8_t>{'M', 'a'}, &text);
  EXPECT_EQ(text, "TWE=");
  AppendBase64(std::vector<uint8_t>{'M'}, &text);
  EXPECT_EQ(text, "TWE=TQ==");
}

TEST(Base64Test, SixBitValues) {
  for (int v = 0; v < 64; ++v) EXPECT_EQ(Base64Value(kBase64Alphabet[v]), v) << kBase64Alphabet[v];
  int letters = 0;
  for (int c = 0; c < 256; ++c) letters += Base64Value(static_cast<char>(c)) >= 0 ? 1 : 0;
  EXPECT_EQ(letters, 64);
  EXPECT_EQ(Base64Value('='), -1);
}

}  // namespace
}  // namespace platform
