// Tests of the UTF-16 decoder: each fault of the text under each rule (dropped for XML documents,
// refused for contact files), in both byte orders, and a walk that its caller stops.
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using Kind = Utf16Fault::Kind;

struct Case {
  const char* what;
  std::vector<uint16_t> units;
  bool odd_byte;        // one more byte after the units
  const char* dropped;  // the UTF-8 (as hex pairs) under kDrop
  const char* refused;  // the UTF-8 (as hex pairs) under kRefuse, or nullptr when it is refused ...
  Kind kind;            // ... for this fault
  size_t offset;        // ... at this byte
};

const Case kCases[] = {
    {"empty", {}, false, "", "", Kind::kOddLength, 0},
    {"ASCII", {0x0041, 0x0062}, false, "4162", "4162", Kind::kOddLength, 0},
    {"beyond ASCII", {0x00E9, 0x4E2D}, false, "c3a9e4b8ad", "c3a9e4b8ad", Kind::kOddLength, 0},
    {"U+FFFE and U+FFFF", {0xFFFE, 0xFFFF}, false, "efbfbeefbfbf", "efbfbeefbfbf", Kind::kOddLength, 0},
    {"NUL is a character", {0x0000, 0x0041}, false, "0041", "0041", Kind::kOddLength, 0},
    {"a surrogate pair", {0xD83D, 0xDE00}, false, "f09f9880", "f09f9880", Kind::kOddLength, 0},
    {"the first and last pairs",
     {0xD800, 0xDC00, 0xDBFF, 0xDFFF},
     false,
     "f0908080f48fbfbf",
     "f0908080f48fbfbf",
     Kind::kOddLength,
     0},
    {"high surrogate at the end", {0x0041, 0xD83D}, false, "41", nullptr, Kind::kLoneHighSurrogate, 2},
    {"high surrogate then a letter", {0xD83D, 0x0041}, false, "41", nullptr, Kind::kLoneHighSurrogate, 0},
    {"two high surrogates then a low",
     {0xD83D, 0xD83D, 0xDE00},
     false,
     "f09f9880",
     nullptr,
     Kind::kLoneHighSurrogate,
     0},
    {"lone low surrogate", {0x0041, 0xDE00, 0x0042}, false, "4142", nullptr, Kind::kLoneLowSurrogate, 2},
    {"low before high", {0xDE00, 0xD83D}, false, "", nullptr, Kind::kLoneLowSurrogate, 0},
    {"high surrogate before the odd byte", {0x0041, 0xD83D}, true, "41", nullptr, Kind::kOddLength, 0},
    {"odd last byte", {0x0041}, true, "41", nullptr, Kind::kOddLength, 0},
    {"one byte", {}, true, "", nullptr, Kind::kOddLength, 0},
};

// The bytes of units in order, and the odd byte 0x42 when asked for.
std::vector<uint8_t> Bytes(const Case& c, Utf16ByteOrder order) {
  std::vector<uint8_t> bytes;
  for (const uint16_t unit : c.units) {
    const auto high = static_cast<uint8_t>(unit >> 8);
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    if (order == Utf16ByteOrder::kBigEndian) {
      bytes.insert(bytes.end(), {high, low});
    } else {
      bytes.insert(bytes.end(), {low, high});
    }
  }
  if (c.odd_byte) bytes.push_back(0x42);
  return bytes;
}

std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : text) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return hex;
}

TEST(Utf16Test, EachFaultUnderEachRuleInBothOrders) {
  for (const Case& c : kCases) {
    for (const Utf16ByteOrder order : {Utf16ByteOrder::kLittleEndian, Utf16ByteOrder::kBigEndian}) {
      SCOPED_TRACE(std::string(c.what) +
                   (order == Utf16ByteOrder::kBigEndian ? ", big-endian" : ", little-endian"));
      const std::vector<uint8_t> bytes = Bytes(c, order);

      Utf16Fault fault{.kind = Kind::kLoneLowSurrogate, .offset = 99};
      const std::optional<std::string> dropped = Utf16ToUtf8(bytes, order, Utf16Faults::kDrop, &fault);
      ASSERT_TRUE(dropped);
      EXPECT_EQ(Hex(*dropped), c.dropped);
      EXPECT_EQ(fault.offset, 99U) << "kDrop reports no fault";

      const std::optional<std::string> refused = Utf16ToUtf8(bytes, order, Utf16Faults::kRefuse, &fault);
      if (c.refused != nullptr) {
        ASSERT_TRUE(refused);
        EXPECT_EQ(Hex(*refused), c.refused);
      } else {
        EXPECT_FALSE(refused);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.offset, c.offset);
      }
    }
  }
}

// The same bytes are other characters in the other order.
TEST(Utf16Test, ByteOrderChoosesTheUnits) {
  const std::vector<uint8_t> bytes = {0x00, 0x41, 0xE9, 0x00};
  EXPECT_EQ(Hex(*Utf16ToUtf8(bytes, Utf16ByteOrder::kBigEndian, Utf16Faults::kRefuse)), "41eea480");
  EXPECT_EQ(Hex(*Utf16ToUtf8(bytes, Utf16ByteOrder::kLittleEndian, Utf16Faults::kRefuse)), "e48480c3a9");
}

// A walk ends where emit says (the XML reader stops before NUL), and a fault after that point
// is never reached; under kRefuse the characters before a fault have been emitted.
TEST(Utf16Test, EmitEndsTheWalk) {
  const std::vector<uint8_t> bytes = {'A', 0, 0, 0, 'B', 0, 0x00, 0xDC};
  std::u32string seen;
  const auto until_nul = [&seen](char32_t c) {
    if (c == 0) return false;
    seen += c;
    return true;
  };
  EXPECT_FALSE(DecodeUtf16(bytes, Utf16ByteOrder::kLittleEndian, Utf16Faults::kRefuse, until_nul));
  EXPECT_EQ(seen, U"A");

  seen.clear();
  const std::optional<Utf16Fault> fault = DecodeUtf16(
      std::span(bytes).subspan(4), Utf16ByteOrder::kLittleEndian, Utf16Faults::kRefuse, until_nul);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, Kind::kLoneLowSurrogate);
  EXPECT_EQ(fault->offset, 2U);
  EXPECT_EQ(seen, U"B");
}

}  // namespace
}  // namespace platform
