// Tests of the text rules: integer values, equality, one-pass replacement and the format.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

// Checks the text functions against fixed expected results, with tables of cases for the integer
// parse and the replacement and single expectations for value conversion, comparison and
// formatting. The two int32 limits below are the expected results where input runs out of range.
// IntValueOf and FormatText can also give no result, which the tests compare with nullopt: the
// first for a kind of value with no integer reading, the second for a format that does not fit its
// arguments. The tests share no state.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(IntValueOfTextTest, FollowsTheLeadingIntegerRules) {
  struct Case {
    std::string_view text;
    int32_t expected;
  };
  // Leading whitespace is skipped, then at most one sign, then digits up to the first other
  // character, so "+-5" gives 0 and "12abc" gives 12. The last case needs its explicit length of 5
  // to reach past the NUL, and its literal is split because "\034" would be read as a single octal
  // escape.
  const Case cases[] = {
      {"", 0},
      {"42", 42},
      {"007", 7},
      {"  42", 42},
      {" \t\n\v\f\r9", 9},
      {"+15", 15},
      {"-15", -15},
      {"-0", 0},
      {"-", 0},
      {"+", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"abc", 0},
      {"12abc", 12},
      {"1 2", 1},
      {"3.9", 3},
      {"0x10", 0},
      {"\xef\xbc\x91", 0},  // a full-width digit is not a decimal digit here
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"99999999999999999999999999999", kMax},
      {"-99999999999999999999999999999", kMin},
      {"00000000000000000000000000012", 12},
      {std::string_view("12\0"
                        "34",
                        5),
       12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntValueOfText(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(IntValueOfTest, NumbersWrapOrClampAndStringsParse) {
  EXPECT_EQ(IntValueOf(Value(5)), 5);
  EXPECT_EQ(IntValueOf(Value(-1)), -1);
  // An Integer keeps its low 32 bits: 2^32 + 7 leaves 7.
  EXPECT_EQ(IntValueOf(Value(Integer{(__int128{1} << 32) + 7})), 7);
  // 2^31 wraps to the sign bit alone, hence kMin, while the same number as a string clamps to kMax
  // below.
  EXPECT_EQ(IntValueOf(Value(Integer{__int128{1} << 31})), kMin);
  EXPECT_EQ(IntValueOf(Value(Integer{(__int128{1} << 64) - 1})), -1);
  EXPECT_EQ(IntValueOf(Value(Integer{-(__int128{1} << 63)})), 0);
  EXPECT_EQ(IntValueOf(Value(3.9)), 3);
  EXPECT_EQ(IntValueOf(Value(-3.9)), -3);
  // Doubles clamp instead of wrapping, and lose their fraction towards zero.
  EXPECT_EQ(IntValueOf(Value(1e20)), kMax);
  EXPECT_EQ(IntValueOf(Value(-1e20)), kMin);
  EXPECT_EQ(IntValueOf(Value(std::nan(""))), 0);
  EXPECT_EQ(IntValueOf(Value(true)), 1);
  EXPECT_EQ(IntValueOf(Value(false)), 0);
  EXPECT_EQ(IntValueOf(Value(" -12x")), -12);
  EXPECT_EQ(IntValueOf(Value("2147483648")), kMax);
  // The byte '1' in a Data is not parsed as text.
  EXPECT_EQ(IntValueOf(Value(Data{'1'})), std::nullopt);
  EXPECT_EQ(IntValueOf(Value(Array{Value(1)})), std::nullopt);
  EXPECT_EQ(IntValueOf(Value(Dictionary())), std::nullopt);
  EXPECT_EQ(IntValueOf(Value(Date{1.0})), std::nullopt);
}

TEST(TextComparisonTest, ExactCaselessAndContains) {
  EXPECT_TRUE(TextEquals("SyncContacts", "SyncContacts"));
  EXPECT_FALSE(TextEquals("SyncContacts", "synccontacts"));
  EXPECT_FALSE(TextEquals("SyncContacts", "SyncContactsX"));
  // The length is given because a plain literal would end at the NUL and compare equal.
  EXPECT_FALSE(TextEquals(std::string_view("a\0b", 3), "a"));

  EXPECT_TRUE(TextEqualsIgnoringCase("Cancel", "CANCEL"));
  EXPECT_TRUE(TextEqualsIgnoringCase("cancel", "cAnCeL"));
  EXPECT_FALSE(TextEqualsIgnoringCase("Cancel", "Cancel "));
  EXPECT_FALSE(TextEqualsIgnoringCase("Cancel", "Cancem"));
  EXPECT_FALSE(TextEqualsIgnoringCase("[", "{"));  // '[' and '{' differ by the case bit but are not letters

  EXPECT_TRUE(TextContains("Syncing %@...", "%@"));
  EXPECT_TRUE(TextContains("abc", "abc"));
  EXPECT_FALSE(TextContains("abc", "abcd"));
  EXPECT_FALSE(TextContains("abc", "B"));
  // An empty target is never found, unlike with std::string_view::find, which reports it at 0.
  EXPECT_FALSE(TextContains("abc", ""));
  EXPECT_FALSE(TextContains("", ""));
}

TEST(ReplaceAllTest, OnePassLeftToRight) {
  struct Case {
    std::string_view text, target, replacement, expected;
  };
  // In "aaa" the match at 0 is taken first and one 'a' is left, giving "ba"; a search from the
  // right would give "ab". An empty target changes nothing.
  const Case cases[] = {
      {"%@ and %@", "%@", "Contacts", "Contacts and Contacts"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "b", "bb", "abbc"},
      {"%@", "%@", "%@%@", "%@%@"},  // inserted text is not searched again
      {"abab", "ab", "", ""},
      {"ABC", "b", "x", "ABC"},
      {"x", "", "y", "x"},
      {"", "a", "b", ""},
      {"no place holder", "%@", "X", "no place holder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.target, c.replacement), c.expected)
        << "\"" << c.text << "\" with \"" << c.target << "\" -> \"" << c.replacement << "\"";
  }
}

TEST(FormatTextTest, FillsSlotsInOrder) {
  using A = FormatArg;
  EXPECT_EQ(FormatText("INFO: %@\n", {A::Text("Syncing Contacts")}), "INFO: Syncing Contacts\n");
  EXPECT_EQ(FormatText("%d of %d", {A::Int(3), A::Int(-12)}), "3 of -12");
  EXPECT_EQ(FormatText("%@=%d", {A::Text("TK0ABLineCount"), A::Int(2147483647)}),
            "TK0ABLineCount=2147483647");
  EXPECT_EQ(FormatText("100%%", {}), "100%");
  EXPECT_EQ(FormatText("", {}), "");
  // A text argument is inserted as it is, never read as a format.
  EXPECT_EQ(FormatText("[%@]", {A::Text("%d %@ %%")}), "[%d %@ %%]");
  EXPECT_EQ(FormatText("%@", {A::Text(std::string_view("a\0b", 3))}), std::string("a\0b", 3));
}

TEST(FormatTextTest, RefusesMismatchedSlots) {
  using A = FormatArg;
  EXPECT_EQ(FormatText("%@ %@", {A::Text("one")}), std::nullopt);
  EXPECT_EQ(FormatText("%@", {}), std::nullopt);
  // A surplus argument is refused just as a missing one is.
  EXPECT_EQ(FormatText("plain", {A::Int(1)}), std::nullopt);
  // The argument's kind must match its slot; neither kind is converted to the other.
  EXPECT_EQ(FormatText("%d", {A::Text("1")}), std::nullopt);
  EXPECT_EQ(FormatText("%@", {A::Int(1)}), std::nullopt);
  EXPECT_EQ(FormatText("%s", {A::Text("x")}), std::nullopt);
  EXPECT_EQ(FormatText("50%", {}), std::nullopt);
}

}  // namespace
}  // namespace platform
