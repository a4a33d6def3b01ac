// Tests of the strict decimal parse and the thousands-separated printing.
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// Both conversions are checked against literal results, and nothing is carried from one test to
// the next. The parse runs through a table of text, limit and expected value, while each printing
// case is an assertion of its own.
TEST(ParseDecimalTest, TakesOnlyWholeTextsOfDigitsWithinTheLimit) {
  struct Case {
    std::string_view text;
    // The limit is inclusive: with 10, the text "10" is taken and "11" is refused.
    uint64_t max;
    std::optional<uint64_t> expected;
  };
  const Case cases[] = {
      {"0", 10, 0},
      {"007", 10, 7},
      {"10", 10, 10},
      {"11", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"+1", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {" 1", 10, std::nullopt},
      {"1 ", 10, std::nullopt},
      {"1a", 10, std::nullopt},
      {"0x1", 10, std::nullopt},
      {"1.0", 10, std::nullopt},
      {"\xef\xbc\x91", 10, std::nullopt},  // a full-width digit
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"99999999999999999999999", UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text, c.max), c.expected) << '"' << c.text << '"';
  }
}

TEST(WithThousandsTest, SeparatesEveryThreeDigitsFromTheRight) {
  EXPECT_EQ(WithThousands(0), "0");
  EXPECT_EQ(WithThousands(999), "999");
  EXPECT_EQ(WithThousands(1000), "1,000");
  EXPECT_EQ(WithThousands(1679616), "1,679,616");
  EXPECT_EQ(WithThousands(-12000), "-12,000");
  EXPECT_EQ(WithThousands(-100), "-100");
  // INT64_MIN has no positive int64_t counterpart, so its digits can't be had by negating it in
  // that type.
  EXPECT_EQ(WithThousands(INT64_MIN), "-9,223,372,036,854,775,808");
}

}  // namespace
}  // namespace platform
