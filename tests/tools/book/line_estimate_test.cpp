// Tests of the data-line estimate: line counts at the LineSize limits and the verdict's boundaries.
#include "book/line_estimate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codec/convert_base64.h"

namespace {

using tools::LineScale;

// A row's length is four characters for each started group of three bytes, and its lines are that
// length divided by LineSize less 16, rounded up. So 182 bytes give 61 groups, 244 characters and,
// at 259, two lines. Rows on either side of 100,000 and 1,679,616 lines fix where the verdict
// changes. A LineSize outside 17 to 259 still gives the length but no lines. 1,610,612,734 bytes
// would need 2,147,483,648 characters, one more than a signed 32-bit number holds, and give zero
// for both.
TEST(EstimateDataLines, CountsLinesAndJudgesTheScaleAtItsBoundaries) {
  const struct {
    uint64_t bytes;
    uint32_t line_size;
    int64_t base64_length;
    int64_t lines;
    LineScale scale;
  } cases[] = {
      {0, 259, 0, 0, LineScale::kFine},
      {1, 259, 4, 1, LineScale::kFine},
      {3, 17, 4, 4, LineScale::kFine},
      {4, 17, 8, 8, LineScale::kFine},
      {182, 259, 244, 2, LineScale::kFine},  // 243 characters fill the first line, one spills
      {180, 259, 240, 1, LineScale::kFine},
      {74997, 17, 99996, 99996, LineScale::kFine},
      {74998, 17, 100000, 100000, LineScale::kSlow},
      // At 243 characters a line: 99,999 full lines are 24,299,757 characters.
      {18224817, 259, 24299756, 99999, LineScale::kFine},
      {18224820, 259, 24299760, 100000, LineScale::kSlow},
      {1259712, 17, 1679616, 1679616, LineScale::kSlow},
      {1259713, 17, 1679620, 1679620, LineScale::kImpossible},
      // 1,679,616 lines of 243 characters: 408,146,688 characters.
      {306110016, 259, 408146688, 1679616, LineScale::kSlow},
      {306110017, 259, 408146692, 1679617, LineScale::kImpossible},
      {1610612733, 259, 2147483644, 8837382, LineScale::kImpossible},
      {1, 16, 4, 0, LineScale::kBadLineSize},
      {1, 260, 4, 0, LineScale::kBadLineSize},
      {1, 0, 4, 0, LineScale::kBadLineSize},
      {1610612734, 259, 0, 0, LineScale::kImpossible},
      {UINT64_MAX, 259, 0, 0, LineScale::kImpossible},
  };
  for (const auto& c : cases) {
    const tools::LineEstimate estimate = tools::EstimateDataLines(c.bytes, c.line_size);
    // One loop checks the whole table, so a failed check has to carry the row's input to show
    // which row it was.
    const std::string where = std::to_string(c.bytes) + " bytes at " + std::to_string(c.line_size);
    EXPECT_EQ(estimate.base64_length, c.base64_length) << where;
    EXPECT_EQ(estimate.data_lines, c.lines) << where;
    EXPECT_EQ(estimate.scale, c.scale) << where;
  }
}

TEST(EstimateDataLines, MatchesTheLengthOfARealEncoding) {
  // Sizes 1 to 4 cover each remainder of a division by three, hence both paddings and the start of
  // a second group. 242, 243 and 244 do the same further up, with 324, 324 and 328 characters.
  for (size_t size : {1u, 2u, 3u, 4u, 242u, 243u, 244u, 1000u, 4096u}) {
    const std::vector<uint8_t> data(size, 0xA5);
    std::optional<std::string> text = codec::ConvertBase64::encode(data);
    ASSERT_TRUE(text);
    EXPECT_EQ(tools::EstimateDataLines(size, 259).base64_length, static_cast<int64_t>(text->size())) << size;
  }
}

TEST(DescribeLineEstimate, SaysWhatTheUserMustKnow) {
  // 1000 bytes make 334 groups, 1,336 characters: five full lines of 243 and a sixth with 121.
  EXPECT_EQ(tools::DescribeLineEstimate(tools::EstimateDataLines(1000, 259)), "6 data lines: fine.");
  const std::string slow = tools::DescribeLineEstimate(tools::EstimateDataLines(18224820, 259));
  // rfind from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(slow.rfind("100,000 data lines: slow.", 0), 0u) << slow;
  EXPECT_NE(slow.find("answers no one"), std::string::npos) << slow;
  const std::string too_many = tools::DescribeLineEstimate(tools::EstimateDataLines(306110017, 259));
  EXPECT_EQ(too_many.rfind("1,679,617 data lines: too many", 0), 0u) << too_many;
  EXPECT_NE(too_many.find("1,679,616"), std::string::npos) << too_many;
  EXPECT_NE(tools::DescribeLineEstimate(tools::EstimateDataLines(1610612734, 259)).find("larger than"),
            std::string::npos);
  EXPECT_NE(tools::DescribeLineEstimate(tools::EstimateDataLines(10, 300)).find("LineSize"),
            std::string::npos);
}

}  // namespace
