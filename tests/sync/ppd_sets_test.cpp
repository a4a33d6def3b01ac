// Tests of the keyword sets read through libcups from real PPD files: values by keyword, the sets'
// sequence numbers and the older set, and the fax PPD itself.
#include "sync/ppd_sets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "sync/ppd_format.h"

namespace book_sync {

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Keyword lines of a test PPD: name and the value text as it stands after "*NAME: ".
using PpdKeywords = std::vector<std::pair<std::string, std::string>>;

// Writes a small PPD with the given keyword lines (unquoted, as the scheduler writes them) and
// opens it with ppdOpenFile.
PpdHandle OpenTestPpd(const TempDir& dir, const PpdKeywords& keywords, const std::string& name = "t.ppd") {
  // Values go in as given, so a test that wants a quoted value passes the quotes too. With the
  // default name each call overwrites the file of the call before.
  std::string text = "*PPD-Adobe: \"4.3\"\n";
  for (const auto& [keyword, value] : keywords) text += "*" + keyword + ": " + value + "\n";
  text += "*NickName: \"Test Fax\"\n";
  WriteFile(dir.Path(name), text);
  return PpdHandle(ppdOpenFile(dir.Path(name).c_str()));
}

// The keywords of both sets' SequenceTop and SequenceEnd; nullopt leaves the line out.
PpdKeywords SequenceKeywords(std::optional<std::string> top0, std::optional<std::string> end0,
                             std::optional<std::string> top1, std::optional<std::string> end1) {
  // An empty string is not the same as nullopt: it writes the line with nothing after "NAME: ",
  // while nullopt writes no line.
  PpdKeywords keywords;
  if (top0) keywords.emplace_back("TK0ABSequenceTop", *top0);
  if (end0) keywords.emplace_back("TK0ABSequenceEnd", *end0);
  if (top1) keywords.emplace_back("TK1ABSequenceTop", *top1);
  if (end1) keywords.emplace_back("TK1ABSequenceEnd", *end1);
  return keywords;
}

// The values are texts because validity depends on the spelling: "12" with "012" is invalid
// although both read as 12, while "012" with "012" gives 12.
struct ValidityCase {
  std::optional<std::string> top;
  std::optional<std::string> end;
  int32_t number;  // the set's number, 0 for invalid
};

TEST(ValidSequence, BoundsTextsAndMissingValuesReadFromAPpd) {
  // The rows fix the valid range as 10 to 2147483391, with the first number outside it on either
  // side. "12x" counts as 12 by its leading digits, "abc" gives no number, and 99999999999 does
  // not fit int32_t.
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
    // With set 1 absent, a valid 10/10 in set 0 gives set 1 and next number 11. An invalid set 0
    // leaves no valid set, so the choice falls back to set 0 and 10.
    EXPECT_EQ(set, c.number > 0 ? 1 : 0) << label;
    EXPECT_EQ(next, c.number > 0 ? c.number + 1 : 10) << label;
  }
}

// Top and end of set 0, then of set 1, with the set to overwrite and the sequence number it is to
// get.
struct SetChoiceCase {
  const char* name;
  std::optional<std::string> top0, end0, top1, end1;
  int set;
  int32_t next;
};

TEST(OlderSetNumber, ChoosesTheOlderSetAndTheNextNumber) {
  // The next number is one above the highest valid set, and an invalid set is chosen before a
  // valid one. In "set 1 stopped early" 16/0 is invalid, so set 1 is chosen again and gets 15 + 1
  // = 16. A tie gives set 0. In "set 0 empty top" 7/7 is below 10, so neither set counts and
  // numbering starts at 10.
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
    // The next number is optional: a null pointer must be accepted and leave the choice unchanged.
    EXPECT_EQ(OlderSetNumber(ppd.get(), nullptr), c.set) << c.name;
  }
}

// Expects the same answer as the "no keywords" row, so a caller whose PPD did not open gets set 0
// and 10.
TEST(OlderSetNumber, MissingHandleCountsAsNoValidSet) {
  int32_t next = -1;
  EXPECT_EQ(OlderSetNumber(nullptr, &next), 0);
  EXPECT_EQ(next, 10);
}

TEST(PPDValueWithKey, ReadsValuesAndGivesNoneForMissingOrEmpty) {
  TempDir dir;
  // TK1ABJobID is a quoted empty value and TK1ABSize an unquoted one; both must read as missing.
  // The two SyncTime values differ in encoding: C3 A9 is valid UTF-8, a lone E9 at the end is not.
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
  // A null key and a null handle each give no value, so callers need not test for them first.
  EXPECT_EQ(PPDValueWithKey(ppd.get(), nullptr), std::nullopt);
  EXPECT_EQ(PPDValueWithKey(nullptr, "TK0ABSize"), std::nullopt);
}

TEST(FaxPpd, LoadsAndSendsCommandJobsToTheCommandFilter) {
  const std::string path = std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd";
  std::string text = testing_support::ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the end of the text; start then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = text.size();
    // The length leaves out the newline. A longer line would make ppdOpenFile refuse the whole
    // PPD, and this check gives the offset of the line at fault.
    EXPECT_LE(end - start, 255u) << "line at offset " << start;
    start = end + 1;
  }
  PpdHandle ppd(ppdOpenFile(path.c_str()));
  ASSERT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
  // The fields are source type, destination type, cost and filter program. Equal types at cost 0
  // hand command files to commandFilter without a conversion before it.
  EXPECT_EQ(PPDValueWithKey(ppd.get(), "cupsFilter2"),
            "application/vnd.cups-command application/vnd.cups-command 0 commandFilter");
  // The PPD comes without a valid set, so the first sync of a new queue writes set 0 with number
  // 10.
  int32_t next = -1;
  EXPECT_EQ(OlderSetNumber(ppd.get(), &next), 0);
  EXPECT_EQ(next, 10);
}

}  // namespace

}  // namespace book_sync
