// Tests of the companion tool's stale-line plan on small PPD files: which set, which old data lines
// (the per-sync cap, blanks, the other set), the set's line maximum and the plan's state-file keys.
#include "faxbook/stale_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "sync/ppd_keyword_lines.h"
#include "sync/ppd_sets.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The data-line keyword of set and index, written here from the format's rule (four base-36
// digits, upper case).
std::string DataKeyword(int set, int32_t index) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string digits(4, '0');
  for (int position = 3; position >= 0; --position, index /= 36) digits[position] = kDigits[index % 36];
  return "TK" + std::to_string(set) + "DH" + digits;
}

// A PPD of the given keyword lines ("*NAME: VALUE", unquoted as the scheduler writes them), read
// with the tools' keyword reader (and checked to load in libcups too).
class StaleLinePlanTest : public ::testing::Test {
 protected:
  book_sync::ppd_lines::PpdKeywords Open() {
    WriteFile(dir_.Path("q.ppd"), "*PPD-Adobe: \"4.3\"\n" + lines_ + "*NickName: \"Test Fax\"\n");
    const book_sync::PpdHandle ppd(ppdOpenFile(dir_.Path("q.ppd").c_str()));
    EXPECT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
    book_sync::ppd_lines::PpdKeywordsResult read =
        book_sync::ppd_lines::ReadPpdKeywordsFile(dir_.Path("q.ppd"));
    EXPECT_TRUE(read.keywords.has_value()) << read.error;
    return read.keywords.value_or(book_sync::ppd_lines::PpdKeywords());
  }
  void Add(const std::string& keyword, const std::string& value) {
    lines_ += "*" + keyword + ": " + value + "\n";
  }
  void AddData(int set, int32_t index, const std::string& value) { Add(DataKeyword(set, index), value); }

  TempDir dir_;
  std::string lines_;
};

TEST_F(StaleLinePlanTest, ListsTheLowestCapOfTheOverwrittenSetsStaleLinesAndCountsTheRest) {
  // Neither set is whole, so the sync overwrites set 0 as sequence 10. Set 0 holds data lines
  // 0 .. 11999, written highest first; every seventh is already blank. Set 1's lines must not count.
  constexpr int32_t kNewLineCount = 40;
  constexpr int32_t kTop = 11999;
  std::vector<int32_t> stale;
  for (int32_t index = kTop; index >= 0; --index) {
    const bool blank = index % 7 == 0;
    AddData(0, index, blank ? "0" : "QUJD");
    AddData(1, index + 20000, "QUJD");
  }
  for (int32_t index = kNewLineCount; index <= kTop; ++index) {
    if (index % 7 != 0) stale.push_back(index);
  }
  ASSERT_GT(stale.size(), faxbook::kMostStaleLinesPerSync);
  const std::vector<int32_t> listed(stale.begin(), stale.begin() + faxbook::kMostStaleLinesPerSync);

  const book_sync::ppd_lines::PpdKeywords ppd = Open();
  const faxbook::StaleLinePlan plan = faxbook::PlanStaleLines(ppd, kNewLineCount);

  EXPECT_EQ(plan.set, 0);
  EXPECT_EQ(plan.next_sequence, 10);
  EXPECT_EQ(plan.stale_lines, listed);
  EXPECT_EQ(plan.stale_left_over, stale.size() - faxbook::kMostStaleLinesPerSync);
  EXPECT_EQ(plan.line_max, kTop + 1);
}

TEST_F(StaleLinePlanTest, TakesTheSetTheSyncOverwritesAndOnlyItsLinesAboveTheNewCount) {
  // Set 0 is whole and newer, so set 1 is overwritten as sequence 21.
  Add("TK0ABSequenceTop", "20");
  Add("TK0ABSequenceEnd", "20");
  Add("TK1ABSequenceTop", "19");
  Add("TK1ABSequenceEnd", "0");
  for (int32_t index = 0; index < 6; ++index) AddData(0, index, "QUJD");
  AddData(1, 4, "QUJD");
  AddData(1, 1, "QUJD");  // below the new count: kept by the sync itself
  AddData(1, 3, "0");     // blank already
  AddData(1, 2, "QUJD");
  AddData(1, 37, "QUJD");  // "TK1DH0011"

  const book_sync::ppd_lines::PpdKeywords ppd = Open();
  const faxbook::StaleLinePlan plan = faxbook::PlanStaleLines(ppd, 2);

  EXPECT_EQ(plan.set, 1);
  EXPECT_EQ(plan.next_sequence, 21);
  EXPECT_EQ(plan.stale_lines, (std::vector<int32_t>{2, 4, 37}));
  EXPECT_EQ(plan.stale_left_over, 0u);
  EXPECT_EQ(plan.line_max, 38);
}

TEST_F(StaleLinePlanTest, LineMaxIsTheLargerOfLineMaxCntAndOnePastTheHighestDataLine) {
  const struct {
    const char* name;
    const char* line_max_cnt0;  // nullptr: no keyword
    const char* line_max_cnt1;
    int32_t highest;  // highest data line of set 0, -1 for none
    int32_t line_max;
  } cases[] = {
      {"keyword above the lines", "50", nullptr, 9, 50},
      {"keyword below the lines", "3", nullptr, 9, 10},
      {"no keyword", nullptr, nullptr, 9, 10},
      {"only the other set's keyword", nullptr, "500", 9, 10},
      {"keyword and no lines", "12", nullptr, -1, 12},
      {"keyword beyond what can be named", "99999999", nullptr, 2, 1679616},
      {"negative keyword", "-5", nullptr, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    if (c.line_max_cnt0 != nullptr) Add("TK0ABLineMaxCnt", c.line_max_cnt0);
    if (c.line_max_cnt1 != nullptr) Add("TK1ABLineMaxCnt", c.line_max_cnt1);
    for (int32_t index = 0; index <= c.highest; ++index) AddData(0, index, "QUJD");
    const book_sync::ppd_lines::PpdKeywords ppd = Open();
    const faxbook::StaleLinePlan plan = faxbook::PlanStaleLines(ppd, 1);
    EXPECT_EQ(plan.set, 0);
    EXPECT_EQ(plan.line_max, c.line_max);
  }
}

TEST(RecordStaleLinePlan, WritesTheThreeKeysAsIntegersAndKeepsTheRest) {
  faxbook::StaleLinePlan plan;
  plan.set = 1;
  plan.line_max = 38;
  plan.stale_lines = {2, 4, 37};
  platform::Dictionary entry;
  entry.Set("QueueName", platform::Value("fax"));
  entry.Set("DeleteLineInfo", platform::Value("old"));

  faxbook::RecordStaleLinePlan(plan, entry);

  platform::Dictionary expected;
  expected.Set("QueueName", platform::Value("fax"));
  expected.Set("DeleteLineInfo",
               platform::Value(platform::Array{platform::Value(int64_t{2}), platform::Value(int64_t{4}),
                                               platform::Value(int64_t{37})}));
  expected.Set("ABSetNumber", platform::Value(1));
  expected.Set("LineMaxCount", platform::Value(int64_t{38}));
  EXPECT_EQ(entry, expected);
}

}  // namespace
