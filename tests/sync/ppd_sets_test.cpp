// Tests of the keyword table, the keyword messages and the attribute-set rules on real PPD files.
#include "sync/ppd_sets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "sync/ppd_format.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Keyword lines of a test PPD: name and the value text as it stands after "*NAME: ".
using PpdKeywords = std::vector<std::pair<std::string, std::string>>;

// Writes a small PPD with the given keyword lines (unquoted, as the scheduler writes them) and
// opens it with ppdOpenFile.
PpdHandle OpenTestPpd(const TempDir& dir, const PpdKeywords& keywords, const std::string& name = "t.ppd") {
  std::string text = "*PPD-Adobe: \"4.3\"\n";
  for (const auto& [keyword, value] : keywords) text += "*" + keyword + ": " + value + "\n";
  text += "*NickName: \"Test Fax\"\n";
  WriteFile(dir.Path(name), text);
  return PpdHandle(ppdOpenFile(dir.Path(name).c_str()));
}

// The keywords of both sets' SequenceTop and SequenceEnd; nullopt leaves the line out.
PpdKeywords SequenceKeywords(std::optional<std::string> top0, std::optional<std::string> end0,
                             std::optional<std::string> top1, std::optional<std::string> end1) {
  PpdKeywords keywords;
  if (top0) keywords.emplace_back("TK0ABSequenceTop", *top0);
  if (end0) keywords.emplace_back("TK0ABSequenceEnd", *end0);
  if (top1) keywords.emplace_back("TK1ABSequenceTop", *top1);
  if (end1) keywords.emplace_back("TK1ABSequenceEnd", *end1);
  return keywords;
}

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
  return key != AddrBookKey::kJobID && key != AddrBookKey::kSyncTime && key != AddrBookKey::kDataLine;
}

TEST(KeywordMessage, IntegerFormsEqualThePrintedFormat) {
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

TEST(KeywordMessage, KindThatDoesNotFitTheKeyGivesNoLine) {
  EXPECT_EQ(KeywordMessage(AddrBookKey::kSize, 0, "136"), "");
  EXPECT_EQ(KeywordMessage(AddrBookKey::kJobID, 0, 37), "");
  EXPECT_EQ(KeywordMessage(AddrBookKey::kDataLine, 1, 5), "");
}

struct ValidityCase {
  std::optional<std::string> top;
  std::optional<std::string> end;
  int32_t number;  // the set's number, 0 for invalid
};

TEST(ValidSequence, BoundsTextsAndMissingValuesReadFromAPpd) {
  const ValidityCase cases[] = {
      {"9", "9", 0},
      {"10", "10", 10},
      {"2147483391", "2147483391", 2147483391},
      {"2147483392", "2147483392", 0},
      {"2147483647", "2147483647", 0},
      {"99999999999", "99999999999", 0},
      {"-12", "-12", 0},
      {"12", "012", 0},
      {"012", "012", 12},
      {"12x", "12x", 12},
      {"abc", "abc", 0},
      {"12", "13", 0},
      {"16", "0", 0},
      {"", "", 0},
      {"", "12", 0},
      {"21", std::nullopt, 0},
      {std::nullopt, "21", 0},
      {std::nullopt, std::nullopt, 0},
  };
  TempDir dir;
  for (const ValidityCase& c : cases) {
    std::string label = c.top.value_or("(none)") + "/" + c.end.value_or("(none)");
    PpdHandle ppd = OpenTestPpd(dir, SequenceKeywords(c.top, c.end, std::nullopt, std::nullopt));
    ASSERT_NE(ppd, nullptr) << label;
    auto top = PPDValueWithKey(ppd.get(), "TK0ABSequenceTop");
    auto end = PPDValueWithKey(ppd.get(), "TK0ABSequenceEnd");
    EXPECT_EQ(ValidSequence(top, end), c.number) << label;
    // A valid set 0 against an absent set 1 makes set 1 the older one.
    int32_t next = -1;
    int set = OlderSetNumber(ppd.get(), &next);
    EXPECT_EQ(set, c.number > 0 ? 1 : 0) << label;
    EXPECT_EQ(next, c.number > 0 ? c.number + 1 : 10) << label;
  }
}

struct SetChoiceCase {
  const char* name;
  std::optional<std::string> top0, end0, top1, end1;
  int set;
  int32_t next;
};

TEST(OlderSetNumber, ChoosesTheOlderSetAndTheNextNumber) {
  const SetChoiceCase cases[] = {
      {"no keywords", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 10},
      {"set 1 newer", "12", "12", "13", "13", 0, 14},
      {"set 0 newer", "13", "13", "12", "12", 1, 14},
      {"set 1 stopped early", "15", "15", "16", "0", 1, 16},
      {"set 0 stopped early", "16", "0", "15", "15", 0, 16},
      {"tie", "12", "12", "12", "12", 0, 13},
      {"set 1 top without end", "20", "20", "21", std::nullopt, 1, 21},
      {"both invalid", "9", "9", "12", "012", 0, 10},
      {"set 0 empty top", "", "30", "7", "7", 0, 10},
      {"only set 1 valid", std::nullopt, std::nullopt, "10", "10", 0, 11},
      {"largest number", "2147483391", "2147483391", "10", "10", 1, 2147483392},
  };
  TempDir dir;
  for (const SetChoiceCase& c : cases) {
    PpdHandle ppd = OpenTestPpd(dir, SequenceKeywords(c.top0, c.end0, c.top1, c.end1));
    ASSERT_NE(ppd, nullptr) << c.name;
    int32_t next = -1;
    EXPECT_EQ(OlderSetNumber(ppd.get(), &next), c.set) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
    EXPECT_EQ(OlderSetNumber(ppd.get(), nullptr), c.set) << c.name;
  }
}

TEST(OlderSetNumber, MissingHandleCountsAsNoValidSet) {
  int32_t next = -1;
  EXPECT_EQ(OlderSetNumber(nullptr, &next), 0);
  EXPECT_EQ(next, 10);
}

TEST(PPDValueWithKey, ReadsValuesAndGivesNoneForMissingOrEmpty) {
  TempDir dir;
  PpdHandle ppd = OpenTestPpd(dir, {{"TK0ABSize", "136"},
                                    {"TK0DH0000", "QUJD+/=="},
                                    {"TK1ABJobID", "\"\""},
                                    {"TK1ABSize", ""},
                                    {"TK0ABSyncTime", "\"caf\xC3\xA9\""},
                                    {"TK1ABSyncTime", "\"caf\xE9\""}});
  ASSERT_NE(ppd, nullptr);
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK0ABSize"), "136");
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK0DH0000"), "QUJD+/==");
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "NickName"), "Test Fax");
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK0ABSyncTime"), "caf\xC3\xA9");
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK1ABJobID"), std::nullopt) << "quoted empty value";
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK1ABSize"), std::nullopt) << "empty value";
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK1ABSyncTime"), std::nullopt) << "not UTF-8";
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "TK0ABVersion"), std::nullopt) << "no such keyword";
  EXPECT_EQ(PPDValueWithKey(ppd.get(), nullptr), std::nullopt);
  EXPECT_EQ(PPDValueWithKey(nullptr, "TK0ABSize"), std::nullopt);
}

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
  EXPECT_EQ(static_cast<int32_t>(std::string(buffer).size()), kDataLineHeaderLength);
}

TEST(SnprintfDataHeader, CutsLikeSnprintf) {
  const char* format = "PPD: TK1DH%s=";
  for (int size = 1; size <= 18; ++size) {
    char expected[32];
    char actual[32];
    std::memset(actual, '#', sizeof actual);
    std::snprintf(expected, static_cast<size_t>(size), format, "0A1Z");
    snprintf_DataHeader(actual, size, format, 13031);  // 13031 is 0A1Z in base 36
    EXPECT_STREQ(actual, expected) << size;
    EXPECT_EQ(actual[size], '#') << "wrote past the buffer at size " << size;
  }
  char untouched[4] = {'x', 'y', 'z', '\0'};
  snprintf_DataHeader(untouched, 0, format, 1);
  EXPECT_STREQ(untouched, "xyz");
}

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

TEST(FaxPpd, LoadsAndSendsCommandJobsToTheCommandFilter) {
  const std::string path = std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd";
  std::string text = testing_support::ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(end - start, 255u) << "line at offset " << start;
    start = end + 1;
  }
  PpdHandle ppd(ppdOpenFile(path.c_str()));
  ASSERT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "cupsFilter2"),
            "application/vnd.cups-command application/vnd.cups-command 0 commandFilter");
  int32_t next = -1;
  EXPECT_EQ(OlderSetNumber(ppd.get(), &next), 0);
  EXPECT_EQ(next, 10);
}

}  // namespace
