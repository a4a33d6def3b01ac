// Tests of display widths and of fitting text into terminal columns.
#include "faxbook/display_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using faxbook::CodePointWidth;
using faxbook::DisplayWidth;
using faxbook::FitToWidth;
using faxbook::PadToWidth;

// Checks text layout measured in terminal columns, not in bytes or code points. CodePointWidth
// gives the width of one character, DisplayWidth sums those over a text, and FitToWidth and
// PadToWidth cut or fill to a column count. The last check chains fitting and padding, the way to
// get a cell of an exact width.
const std::string kTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // two wide ideographs, 4 columns
const std::string kEllipsis = "\xE2\x80\xA6";           // U+2026, one column

TEST(DisplayWidthTest, WideTakeTwoCombiningNoneOthersOne) {
  struct Case {
    const char* name;
    char32_t code_point;
    int width;
  };
  // An unprintable or unassigned code point still counts as 1, so no width is negative as
  // wcwidth's can be.
  const std::vector<Case> cases = {
      {"ASCII letter", U'A', 1},
      {"Latin letter with diaeresis", U'\u00FC', 1},
      {"CJK ideograph", U'\u6771', 2},
      {"Hangul syllable", U'\uAC00', 2},
      {"fullwidth Latin A", U'\uFF21', 2},
      {"emoji beyond the BMP", U'\U0001F4E0', 2},
      {"combining acute accent", U'\u0301', 0},
      {"zero width space", U'\u200B', 0},
      {"Hangul medial vowel", U'\u1160', 0},
      {"ESC, not printable", U'\u001B', 1},
      {"unassigned", U'\u0378', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePointWidth(c.code_point), c.width);
  }
}

TEST(DisplayWidthTest, TextAddsItsCodePointsAndCountsMalformedBytesOneEach) {
  EXPECT_EQ(DisplayWidth(""), 0);
  EXPECT_EQ(DisplayWidth("Fax"), 3);
  EXPECT_EQ(DisplayWidth(kTokyo), 4);
  EXPECT_EQ(DisplayWidth("e\xCC\x81t\xCC\x81"), 2);  // "e" and "t", each with a combining acute
  // The literal is split because the hex escape would otherwise take in the "b".
  EXPECT_EQ(DisplayWidth("a\xFF\xFE"
                         "b"),
            4);
  EXPECT_EQ(DisplayWidth("\xE6\x9D"), 2);  // a cut ideograph: two stray bytes
}

TEST(FitToWidthTest, CutsAtWholeCharactersAndEndsWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string text;
    int columns;
    std::string expected;
  };
  // The ellipsis uses one of the columns: at 3, two are left and one ideograph fits; at 2, one is
  // left and none does.
  const std::vector<Case> cases = {
      {"fits exactly", "abcde", 5, "abcde"},
      {"one too long", "abcdef", 5, "abcd" + kEllipsis},
      {"wide fits exactly", kTokyo, 4, kTokyo},
      {"the cut would split a wide character", kTokyo, 3, "\xE6\x9D\xB1" + kEllipsis},
      {"no room beside the ellipsis for a wide character", kTokyo, 2, kEllipsis},
      {"combining marks stay with their letter",
       "e\xCC\x81"
       "e\xCC\x81"
       "e\xCC\x81",
       3,
       "e\xCC\x81"
       "e\xCC\x81"
       "e\xCC\x81"},
      {"combining mark kept before the cut",
       "e\xCC\x81"
       "fgh",
       3,
       "e\xCC\x81"
       "f" +
           kEllipsis},
      {"one column holds only the ellipsis", "abc", 1, kEllipsis},
      {"no column", "abc", 0, ""},
      {"empty text", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fitted = FitToWidth(c.text, c.columns);
    EXPECT_EQ(fitted, c.expected);
    // An upper bound, not equality: two ideographs cut to 2 columns give just the ellipsis, 1
    // column wide.
    EXPECT_LE(DisplayWidth(fitted), std::max(c.columns, 0));
  }
}

TEST(PadToWidthTest, PadsByColumnsNotBytes) {
  EXPECT_EQ(PadToWidth("ab", 5), "ab   ");
  // The text is already 6 bytes long, so padding by bytes would add nothing.
  EXPECT_EQ(PadToWidth(kTokyo, 6), kTokyo + "  ");
  EXPECT_EQ(PadToWidth("e\xCC\x81", 3), "e\xCC\x81  ");
  EXPECT_EQ(PadToWidth("abcdef", 3), "abcdef");  // never cut
  // Of 5 columns cut to 4, one ideograph and the ellipsis remain, 3 columns, and padding adds the
  // fourth.
  EXPECT_EQ(DisplayWidth(PadToWidth(FitToWidth(kTokyo + "x", 4), 4)), 4);
}

}  // namespace
