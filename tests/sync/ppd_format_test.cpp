// Tests of the keyword-set format without a PPD: data-line names both ways, the sequence rules and
// the set choices, and the line count at the LineSize limits.
#include "sync/ppd_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// The keyword of data line index of set, as snprintf_DataHeader names it.
std::string DataLineKeyword(int set, int32_t index) {
  char keyword[16];
  snprintf_DataHeader(keyword, sizeof keyword, AddrBookKeyword(AddrBookKey::kDataLine, set), index);
  return keyword;
}

TEST(DataLineKeyword, ParseIsTheExactInverseOfTheHeaderFormat) {
  const struct {
    int32_t index;
    const char* digits;
  } cases[] = {
      {0, "0000"},    {9, "0009"},    {10, "000A"},    {35, "000Z"},    {36, "0010"},
      {1295, "00ZZ"}, {1296, "0100"}, {13031, "0A1Z"}, {46656, "1000"}, {1679615, "ZZZZ"},
  };
  for (const auto& c : cases) {
    for (int set = 0; set < 2; ++set) {
      const std::string keyword = DataLineKeyword(set, c.index);
      EXPECT_EQ(keyword, "TK" + std::to_string(set) + "DH" + c.digits);
      const std::optional<DataLineName> name = ParseDataLineKeyword(keyword);
      ASSERT_TRUE(name.has_value()) << keyword;
      EXPECT_EQ(name->set, set) << keyword;
      EXPECT_EQ(name->index, c.index) << keyword;
    }
  }
}

TEST(DataLineKeyword, ParseRefusesEveryOtherText) {
  const char* const refused[] = {
      "",          "TK0DH",     "TK0DH000",  "TK0DH00000", "TK0DH000a",  "tk0dh0000",  "TK0dh0000",
      "TK2DH0000", "TK0AB0000", "TKXDH0000", "XK0DH0000",  "TK0DH00 0",  "TK0DH-001",  "TK0DH+001",
      "TK0DH00:0", "TK0DH00@0", "TK0DH00[0", "TK0ABSize",  " TK0DH0000", "TK0DH0000=", "TK1DH%s",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(ParseDataLineKeyword(text).has_value()) << '"' << text << '"';
  }
}

TEST(SequenceRules, ValidSequenceAndTheSetChoicesOfWriterAndReader) {
  using Text = std::optional<std::string>;
  constexpr std::nullopt_t none = std::nullopt;
  const struct {
    const char* name;
    Text top0, end0, top1, end1;
    int older_set;
    int32_t next;
    std::optional<int> newest;
  } cases[] = {
      {"neither set present", none, none, none, none, 0, 10, std::nullopt},
      {"top without end", "12", none, "13", "", 0, 10, std::nullopt},
      {"top differs from end", "12", "13", "20", "21", 0, 10, std::nullopt},
      {"same number, other text", "12", "012", "20", "20 ", 0, 10, std::nullopt},
      {"below the range", "9", "9", "0", "0", 0, 10, std::nullopt},
      {"above the range", "2147483392", "2147483392", "-5", "-5", 0, 10, std::nullopt},
      {"only set 0 whole", "10", "10", "11", "0", 1, 11, 0},
      {"only set 1 whole", "abc", "abc", "2147483391", "2147483391", 0, 2147483392, 1},
      {"both, set 0 newer", "31", "31", "30", "30", 1, 32, 0},
      {"both, set 1 newer", "30", "30", "31", "31", 0, 32, 1},
      {"both, a tie", "25", "25", "25", "25", 0, 26, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t sequence0 = ValidSequence(c.top0, c.end0);
    const int32_t sequence1 = ValidSequence(c.top1, c.end1);
    const SetChoice choice = OlderSetChoice(sequence0, sequence1);
    EXPECT_EQ(choice.set, c.older_set);
    EXPECT_EQ(choice.next_sequence, c.next);
    EXPECT_EQ(NewestWholeSet(sequence0, sequence1), c.newest);
    // The reader never takes the set the writer is about to overwrite while the other is whole.
    if (c.newest) {
      EXPECT_NE(*c.newest, choice.set);
    }
  }
  EXPECT_EQ(ValidSequence(std::string("10"), std::string("10")), 10);
  EXPECT_EQ(ValidSequence(std::string("2147483391"), std::string("2147483391")), 2147483391);
}

TEST(SequenceRules, ChoicesCountNumbersOutsideTheRangeAsNoWholeSet) {
  EXPECT_EQ(OlderSetChoice(9, 0).set, 0);
  EXPECT_EQ(OlderSetChoice(9, 0).next_sequence, 10);
  EXPECT_EQ(OlderSetChoice(2147483392, 12).set, 0);
  EXPECT_EQ(OlderSetChoice(2147483392, 12).next_sequence, 13);
  EXPECT_EQ(NewestWholeSet(-1, 5), std::nullopt);
  EXPECT_EQ(NewestWholeSet(12, INT32_MAX), 0);
}

TEST(DataLineCount, IsTheCeilingOfLengthOverLineSizeLessSixteen) {
  const struct {
    int64_t length;
    int64_t line_size;
    int64_t lines;
  } cases[] = {
      {1, 17, 1},
      {2, 17, 2},
      {1679616, 17, 1679616},  // one character a line
      {243, 259, 1},
      {486, 259, 2},
      {487, 259, 3},  // 243 characters a line
      {244, 259, 2},
      {64, 80, 1},
      {65, 80, 2},
      {0, 259, 0},
      {-4, 259, 0},
      {5, 16, 0},  // nothing to cut, no room
      {2147483647, 259, 8837382},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataLineCount(c.length, c.line_size), c.lines) << c.length << " at " << c.line_size;
  }
}

}  // namespace
