// Tests of the word-at-a-time byte tests: each answer checked against a walk byte by byte, with
// the bytes that matter at every offset of a word and of the text's last, partial word.
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Bytes near the ones searched for, in value and in bit pattern: those a borrow or a mask that is
// off by one would take for them.
constexpr unsigned char kNeighbours[] = {0x00, 0x01, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x1F, 0x20, 0x21,
                                         0x22, 0x23, 0x2B, 0x2C, 0x2D, 0x3A, 0x3B, 0x3C, 0x7F, 0x80, 0x81,
                                         0x89, 0x8A, 0x8D, 0xA2, 0xAC, 0xBB, 0xFE, 0xFF};

// Texts of every length up to 26 of a filler byte, each with one neighbour at each offset, and
// with two at each pair of offsets of the first two words.
std::vector<std::string> TrickyTexts() {
  std::vector<std::string> texts;
  for (const char filler : {'a', '\x80', '\xFF', '\x01'}) {
    for (size_t size = 0; size <= 26; ++size) {
      const std::string plain(size, filler);
      texts.push_back(plain);
      for (size_t at = 0; at < size; ++at) {
        for (const unsigned char byte : kNeighbours) {
          std::string text = plain;
          text[at] = static_cast<char>(byte);
          texts.push_back(text);
        }
      }
    }
  }
  for (size_t first = 0; first < 16; ++first) {
    for (size_t second = first + 1; second < 17; ++second) {
      for (const auto& [one, other] : {std::pair{'"', ','}, std::pair{'\n', '\r'}, std::pair{'\x00', ';'}}) {
        std::string text(17, 'x');
        text[first] = one;
        text[second] = other;
        texts.push_back(text);
      }
    }
  }
  return texts;
}

TEST(ByteScan, FindFirstOfGivesWhatTheWalkGives) {
  const struct {
    char a, b, c;
  } searches[] = {{'"', '\r', '\n'}, {',', '\r', '\n'}, {';', '\r', '\n'}, {'\t', '\r', '\n'},
                  {'\x00', '\x80', '\xFF'}, {'a', 'a', 'a'}};
  size_t checked = 0;
  for (const std::string& text : TrickyTexts()) {
    for (const auto& s : searches) {
      for (size_t from = 0; from <= text.size(); ++from) {
        size_t expected = from;
        while (expected < text.size() && text[expected] != s.a && text[expected] != s.b && text[expected] != s.c)
          ++expected;
        ASSERT_EQ(FindFirstOf(text, from, s.a, s.b, s.c), expected)
            << "from " << from << " in a text of " << text.size() << " bytes, searching "
            << static_cast<int>(s.a) << "/" << static_cast<int>(s.b) << "/" << static_cast<int>(s.c);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100000u);
}

TEST(ByteScan, WordTestsGiveWhatTheWalkGives) {
  for (const std::string& text : TrickyTexts()) {
    for (size_t at = 0; at + 8 <= text.size(); ++at) {
      const std::string_view bytes = std::string_view(text).substr(at, 8);
      const uint64_t word = LoadWord(bytes.data());
      uint64_t zeros = 0;
      size_t first_zero = 8;
      bool ascii = true;
      bool below_space = false;
      for (size_t i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        EXPECT_EQ((word >> (8 * i)) & 0xFF, byte);
        if (byte == 0) zeros |= uint64_t{0x80} << (8 * i);
        if (byte == 0 && first_zero == 8) first_zero = i;
        ascii = ascii && byte < 0x80;
        below_space = below_space || byte < 0x20;
      }
      EXPECT_EQ(ZeroByteMarks(word), zeros);
      const uint64_t first = FirstZeroByteMark(word);
      EXPECT_EQ(first == 0, first_zero == 8);
      if (first != 0) {
        EXPECT_EQ(static_cast<size_t>(std::countr_zero(first)) / 8, first_zero);
      }
      if (ascii) {
        EXPECT_EQ(HasByteBelow(word, 0x20), below_space);
      }
    }
  }
}

}  // namespace
}  // namespace platform
