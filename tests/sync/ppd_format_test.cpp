// Tests of the keyword-set format without a PPD: the keyword table and messages, data-line names both
// ways, the sequence rules and the set choices, and the line count at the LineSize limits.
#include "sync/ppd_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace book_sync {

namespace {

// The keyword of data line index of set, as snprintf_DataHeader names it.
std::string DataLineKeyword(int set, int32_t index) {
  char keyword[16];
  snprintf_DataHeader(keyword, sizeof keyword, AddrBookKeyword(AddrBookKey::kDataLine, set), index);
  return keyword;
}

// The table is flat: key k of set s has its keyword at 4 * k + 2 * s and its message format right
// after it. Size is key 8, so set 1 finds TK1ABSize at 34 and the PPD form at 35. Moving an entry
// or reordering the AddrBookKey values makes the lookups return another keyword's text.
TEST(KeywordTable, HoldsTheFortyEightTextsInOrder) {
  const char* const expected[48] = {
      "TK0ABSequenceTop", "PPD: TK0ABSequenceTop=%d\n",
      "TK1ABSequenceTop", "PPD: TK1ABSequenceTop=%d\n",
      "TK0ABSequenceEnd", "PPD: TK0ABSequenceEnd=%d\n",
      "TK1ABSequenceEnd", "PPD: TK1ABSequenceEnd=%d\n",
      "TK0ABVersion",     "PPD: TK0ABVersion=%d\n",
      "TK1ABVersion",     "PPD: TK1ABVersion=%d\n",
      "TK0ABJobID",       "PPD: TK0ABJobID=%s\n",
      "TK1ABJobID",       "PPD: TK1ABJobID=%s\n",
      "TK0ABLineCount",   "PPD: TK0ABLineCount=%d\n",
      "TK1ABLineCount",   "PPD: TK1ABLineCount=%d\n",
      "TK0ABRaioCount",   "PPD: TK0ABRaioCount=%d\n",
      "TK1ABRaioCount",   "PPD: TK1ABRaioCount=%d\n",
      "TK0ABLineMaxCnt",  "PPD: TK0ABLineMaxCnt=%d\n",
      "TK1ABLineMaxCnt",  "PPD: TK1ABLineMaxCnt=%d\n",
      "TK0ABUncompress",  "PPD: TK0ABUncompress=%d\n",
      "TK1ABUncompress",  "PPD: TK1ABUncompress=%d\n",
      "TK0ABSize",        "PPD: TK0ABSize=%d\n",
      "TK1ABSize",        "PPD: TK1ABSize=%d\n",
      "TK0ABLineSize",    "PPD: TK0ABLineSize=%d\n",
      "TK1ABLineSize",    "PPD: TK1ABLineSize=%d\n",
      "TK0ABSyncTime",    "PPD: TK0ABSyncTime=%s\n",
      "TK1ABSyncTime",    "PPD: TK1ABSyncTime=%s\n",
      "TK0DH%s",          "PPD: TK0DH%s=",
      "TK1DH%s",          "PPD: TK1DH%s=",
  };
  for (int i = 0; i < 48; ++i) {
    ASSERT_NE(gTKAddrBookTable[i], nullptr) << i;
    EXPECT_STREQ(gTKAddrBookTable[i], expected[i]) << "entry " << i;
  }
  for (int k = 0; k < 12; ++k) {
    for (int s = 0; s < 2; ++s) {
      auto key = static_cast<AddrBookKey>(k);
      EXPECT_STREQ(AddrBookKeyword(key, s), expected[4 * k + 2 * s]) << k << "/" << s;
      EXPECT_STREQ(AddrBookMessageFormat(key, s), expected[4 * k + 2 * s + 1]) << k << "/" << s;
    }
  }
}

// Whether the format of key takes an integer.
bool IsIntegerKey(AddrBookKey key) {
  // These three have %s in their formats. Giving them an integer through snprintf is undefined
  // behaviour, so the integer test has to skip them.
  return key != AddrBookKey::kJobID && key != AddrBookKey::kSyncTime && key != AddrBookKey::kDataLine;
}

TEST(KeywordMessage, IntegerFormsEqualThePrintedFormat) {
  // INT32_MIN is the hard value for hand-written digit code, since its negation does not fit in 32
  // bits. 2147483391 is the highest sequence number that the sequence tests below accept.
  const int32_t values[] = {0, 1, -1, 136, 2147483391, INT32_MAX, INT32_MIN};
  for (int k = 0; k < 12; ++k) {
    auto key = static_cast<AddrBookKey>(k);
    if (!IsIntegerKey(key)) continue;
    for (int s = 0; s < 2; ++s) {
      for (int32_t value : values) {
        char expected[128];
        std::snprintf(expected, sizeof expected, AddrBookMessageFormat(key, s), value);
        EXPECT_EQ(KeywordMessage(key, s, value), expected) << k << "/" << s << " " << value;
      }
    }
  }
  EXPECT_EQ(KeywordMessage(AddrBookKey::kSize, 0, 136), "PPD: TK0ABSize=136\n");
  EXPECT_EQ(KeywordMessage(AddrBookKey::kSequenceEnd, 1, INT32_MIN), "PPD: TK1ABSequenceEnd=-2147483648\n");
}

TEST(KeywordMessage, TextFormsEqualThePrintedFormat) {
  // The last text holds conversion marks that must come out unchanged, which fails if the text is
  // itself used as a format. Data-line messages end at the equals sign: 37 for set 0 gives PPD:
  // TK0DH37= with no newline, unlike the other two keys.
  const std::string texts[] = {"", "37", "2026/01/02\\ 03:04:05", "a=b%d%s"};
  const AddrBookKey keys[] = {AddrBookKey::kJobID, AddrBookKey::kSyncTime, AddrBookKey::kDataLine};
  for (AddrBookKey key : keys) {
    for (int s = 0; s < 2; ++s) {
      for (const std::string& text : texts) {
        char expected[128];
        std::snprintf(expected, sizeof expected, AddrBookMessageFormat(key, s), text.c_str());
        EXPECT_EQ(KeywordMessage(key, s, text), expected) << static_cast<int>(key) << "/" << s << " " << text;
      }
    }
  }
  EXPECT_EQ(KeywordMessage(AddrBookKey::kJobID, 1, "37"), "PPD: TK1ABJobID=37\n");
  // "%s" copies up to the first NUL.
  EXPECT_EQ(KeywordMessage(AddrBookKey::kJobID, 0, std::string_view("12\0X", 4)), "PPD: TK0ABJobID=12\n");
}

// The argument's type picks the text or the integer form, and the key's format decides which one
// fits. A mismatch gives an empty string instead of a half-built line.
TEST(KeywordMessage, KindThatDoesNotFitTheKeyGivesNoLine) {
  EXPECT_EQ(KeywordMessage(AddrBookKey::kSize, 0, "136"), "");
  EXPECT_EQ(KeywordMessage(AddrBookKey::kJobID, 0, 37), "");
  EXPECT_EQ(KeywordMessage(AddrBookKey::kDataLine, 1, 5), "");
}

// The expected digits are those of the index modulo 1679616, which is 36 to the fourth power, so
// an index too big for four digits wraps and the name keeps its width. -1 becomes 1679615, or
// ZZZZ. INT32_MIN leaves 745216, which is 15 * 46656 + 35 * 1296 + 0 * 36 + 16, hence FZ0G.
TEST(SnprintfDataHeader, WritesFourBaseThirtySixDigits) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0000"},     {9, "0009"},       {10, "000A"},    {35, "000Z"},        {36, "0010"},
      {1295, "00ZZ"},  {1296, "0100"},    {46655, "0ZZZ"}, {46656, "1000"},     {1679615, "ZZZZ"},
      {12345, "09IX"}, {1679616, "0000"}, {-1, "ZZZZ"},    {INT32_MIN, "FZ0G"}, {INT32_MAX, "K0ZJ"},
  };
  for (const auto& [index, digits] : cases) {
    char buffer[64];
    snprintf_DataHeader(buffer, sizeof buffer, AddrBookMessageFormat(AddrBookKey::kDataLine, 0), index);
    EXPECT_EQ(std::string(buffer), std::string("PPD: TK0DH") + digits + "=") << index;
    snprintf_DataHeader(buffer, sizeof buffer, AddrBookKeyword(AddrBookKey::kDataLine, 1), index);
    EXPECT_EQ(std::string(buffer), std::string("TK1DH") + digits) << index;
  }
  char buffer[64];
  snprintf_DataHeader(buffer, sizeof buffer, "PPD: TK0DH%s=", 0);
  EXPECT_EQ(std::string(buffer).size(), 15u);
  // The constant has to match what is printed: 5 characters for the PPD prefix with its blank, 5
  // for TK0DH, 4 digits and the equals sign.
  EXPECT_EQ(static_cast<int32_t>(std::string(buffer).size()), kDataLineHeaderLength);
}

TEST(SnprintfDataHeader, CutsLikeSnprintf) {
  const char* format = "PPD: TK1DH%s=";
  // The full text is 15 characters and needs 16 bytes with its NUL, so sizes 1 to 15 cut it, 16
  // just fits, and 17 and 18 leave room. Size 1 gives an empty string.
  for (int size = 1; size <= 18; ++size) {
    char expected[32];
    char actual[32];
    // The fill makes an overrun visible: after the call, the byte just past the given size must
    // still be #.
    std::memset(actual, '#', sizeof actual);
    std::snprintf(expected, static_cast<size_t>(size), format, "0A1Z");
    snprintf_DataHeader(actual, size, format, 13031);  // 13031 is 0A1Z in base 36
    EXPECT_STREQ(actual, expected) << size;
    EXPECT_EQ(actual[size], '#') << "wrote past the buffer at size " << size;
  }
  char untouched[4] = {'x', 'y', 'z', '\0'};
  // With size 0 there is no room even for the NUL, so the buffer must stay as it was.
  snprintf_DataHeader(untouched, 0, format, 1);
  EXPECT_STREQ(untouched, "xyz");
}

// A line holds lineSize less 16 characters: 256 leaves 240, so 240 characters take one line, 241
// take two and 1000 take five. A lineSize of 16 or below leaves no room and must give 0, not a
// division by zero or a negative count.
TEST(LineCount, IsTheCeilingOfLengthOverCapacity) {
  struct Case {
    size_t length;
    int32_t lineSize;
    int32_t lines;
  };
  const Case cases[] = {
      {1000, 256, 5}, {240, 256, 1}, {241, 256, 2}, {480, 256, 2},     {481, 256, 3},
      {0, 256, 0},    {1, 17, 1},    {5, 17, 5},    {136, 80, 3},      {1, 259, 1},
      {5, 16, 0},     {5, 0, 0},     {5, -100, 0},  {5, INT32_MAX, 1},
  };
  for (const Case& c : cases) {
    std::string text(c.length, 'Q');
    EXPECT_EQ(CalcPPDLineCountWithBase64EncodedString(text.c_str(), c.lineSize), c.lines)
        << c.length << " at " << c.lineSize;
  }
  EXPECT_EQ(CalcPPDLineCountWithBase64EncodedString(nullptr, 256), 0);
}

// The cases stop at 1679615 because the round trip holds just for indexes that four digits can
// carry: 1679616 is printed as 0000 and would come back as 0.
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

// A data-line name is exactly nine characters, in upper case, with set digit 0 or 1. The signs
// catch a parser that leans on strtol, which would take them. In ASCII the colon follows 9, @
// precedes A and [ follows Z, so these catch a range check that is off by one.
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

// A set is whole when its top and end hold the same text and the number lies from 10 to
// 2147483391. With 31 in set 0 and 30 in set 1, the writer takes set 1 and number 32 while the
// reader takes set 0. A set left with top 11 and end 0 is not whole, so the reader stays with the
// other one.
TEST(SequenceRules, ValidSequenceAndTheSetChoicesOfWriterAndReader) {
  using Text = std::optional<std::string>;
  constexpr std::nullopt_t none = std::nullopt;
  const struct {
    const char* name;
    Text top0, end0, top1, end1;
    int older_set;
    int32_t next;
    // Empty when neither set is whole. A tie goes to set 1, since set 0 is then the one to be
    // overwritten.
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

// The choices apply the range check themselves and do not rely on ValidSequence having done it.
// INT32_MAX in set 1 is larger than 12 yet outside the range, so set 0 is the newest.
TEST(SequenceRules, ChoicesCountNumbersOutsideTheRangeAsNoWholeSet) {
  EXPECT_EQ(OlderSetChoice(9, 0).set, 0);
  EXPECT_EQ(OlderSetChoice(9, 0).next_sequence, 10);
  EXPECT_EQ(OlderSetChoice(2147483392, 12).set, 0);
  EXPECT_EQ(OlderSetChoice(2147483392, 12).next_sequence, 13);
  EXPECT_EQ(NewestWholeSet(-1, 5), std::nullopt);
  EXPECT_EQ(NewestWholeSet(12, INT32_MAX), 0);
}

// At 17 a line carries one character, so 1679616 characters use up the names 0000 to ZZZZ exactly.
// For 2147483647 characters at 259, 243 * 8837381 leaves 64 over, hence 8837382 lines; rounding up
// by first adding 242 would overflow 32 bits.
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

}  // namespace book_sync
