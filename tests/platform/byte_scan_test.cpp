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
constexpr unsigned char kNeighbours[] = {0x00, 0x01, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x1F, 0x20,
                                         0x21, 0x22, 0x23, 0x2B, 0x2C, 0x2D, 0x3A, 0x3B, 0x3C, 0x7F,
                                         0x80, 0x81, 0x89, 0x8A, 0x8D, 0xA2, 0xAC, 0xBB, 0xFE, 0xFF};

// Texts of a filler byte of every length up to 26 and about one, two and three blocks of the
// finder (64 bytes), each with one neighbour at each offset, and with two at each pair of offsets
// of the first two words; and rows of a CSV text whose field ends fall at every offset of a block.
std::vector<std::string> TrickyTexts() {
  std::vector<std::string> texts;
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 26; ++size) sizes.push_back(size);
  for (const size_t size : {63, 64, 65, 127, 128, 129, 150}) sizes.push_back(size);
  for (const char filler : {'a', '\x80', '\xFF', '\x01'}) {
    for (const size_t size : sizes) {
      if (size > 26 && (filler == '\xFF' || filler == '\x01')) continue;  // two fillers suffice there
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
  std::string rows;
  for (size_t field = 0; rows.size() < 400; ++field) {
    rows.append(field % 7, 'x');
    rows.append(field % 5 == 0 ? "\"q,\"\"\r\n\"" : ",");
    if (field % 11 == 0) rows.append("\r\n");
  }
  texts.push_back(rows);
  return texts;
}

// The finder asked as a reader asks (from each stop on), from every offset in turn, and from
// offsets that go back and jump ahead, gives what the walk gives.
TEST(ByteScan, ByteFinderGivesWhatTheWalkGives) {
  const char searches[][4] = {{',', '"', '\r', '\n'},
                              {';', '"', '\r', '\n'},
                              {'\t', '"', '\r', '\n'},
                              {'\x00', '\x80', '\xFF', '\x01'},
                              {'a', 'a', 'a', 'a'}};
  size_t checked = 0;
  for (const std::string& text : TrickyTexts()) {
    for (const auto& s : searches) {
      // expected[i]: the first offset from i on that holds one of the four.
      std::vector<size_t> expected(text.size() + 1, text.size());
      for (size_t i = text.size(); i-- > 0;) {
        const char byte = text[i];
        const bool found = byte == s[0] || byte == s[1] || byte == s[2] || byte == s[3];
        expected[i] = found ? i : expected[i + 1];
      }
      const std::string what = "a text of " + std::to_string(text.size()) + " bytes, searching " +
                               std::to_string(static_cast<unsigned char>(s[0]));
      ByteFinder as_reader(text, s[0], s[1], s[2], s[3]);
      for (size_t from = 0;;) {
        const size_t stop = as_reader.Next(from);
        ASSERT_EQ(stop, expected[from]) << "from " << from << " in " << what;
        ++checked;
        if (stop >= text.size()) break;
        from = stop + 1;
      }
      ByteFinder each(text, s[0], s[1], s[2], s[3]);
      for (size_t from = 0; from <= text.size(); ++from) {
        ASSERT_EQ(each.Next(from), expected[from]) << "from " << from << " in " << what;
        ++checked;
      }
      ByteFinder jumping(text, s[0], s[1], s[2], s[3]);
      for (size_t step = 0; step <= text.size(); ++step) {
        const size_t from = (step * 37) % (text.size() + 1);
        ASSERT_EQ(jumping.Next(from), expected[from]) << "from " << from << " (jumping) in " << what;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000000u);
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
