// Tests of the XML property-list writer: the forms plistlib does not write, refusals and the depth cap.
#include "platform/plist/plist_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/plist_reader.h"
#include "plist_test_util.h"

namespace platform {
namespace {

// Checks the XML writer by exact text and by reading its output back. Body strips the fixed head
// and tail from a document so that tests can compare just the lines of the value. Other tests
// build trees at the edges of what the writer accepts, in characters, dates, integers, depth and
// size, and check on which side of each edge it refuses and, for some, the reason it reports. The
// last test takes the spans recorded during one write and splices new lines into that document,
// expecting the text that a fresh write of the changed tree gives.
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The document body of a value (between <plist> and </plist>), or "refused".
std::string Body(const Value& value) {
  const std::optional<std::string> written = WriteXmlPropertyList(value);
  if (!written) return "refused";
  const std::string head = kHead;
  const std::string tail = "</plist>\n";
  // The checks are EXPECT_ because ASSERT_ returns without a value, which a function returning a
  // string cannot do.
  EXPECT_EQ(written->substr(0, head.size()), head);
  EXPECT_EQ(written->substr(written->size() - tail.size()), tail);
  return written->substr(head.size(), written->size() - head.size() - tail.size());
}

// A literal carriage return would be lost, as XML parsers turn it into a line feed, so it is
// written as a reference while the line feed stays literal. A UID becomes a one-key dictionary and
// so takes an extra level of indentation.
TEST(PlistWriterTest, WritesCarriageReturnsUidsAndEdgeDates) {
  Dictionary d;
  d.Set("cr\r", "a\r\nb");
  d.Set("uid", Uid{UINT64_MAX});
  d.Set("list", Array{Value(Uid{0}), Value(Array{})});
  EXPECT_EQ(Body(Value(d)),
            "<dict>\n"
            "\t<key>cr&#13;</key>\n"
            "\t<string>a&#13;\nb</string>\n"
            "\t<key>uid</key>\n"
            "\t<dict>\n"
            "\t\t<key>CF$UID</key>\n"
            "\t\t<integer>18446744073709551615</integer>\n"
            "\t</dict>\n"
            "\t<key>list</key>\n"
            "\t<array>\n"
            "\t\t<dict>\n"
            "\t\t\t<key>CF$UID</key>\n"
            "\t\t\t<integer>0</integer>\n"
            "\t\t</dict>\n"
            "\t\t<array/>\n"
            "\t</array>\n"
            "</dict>\n");

  struct DateCase {
    double seconds;
    const char* text;
  };
  // Seconds count from the start of 2001, so subtracting 978307200 turns a count from 1970 into
  // one from 2001. Fractions are floored: -0.5 becomes -1, the last second of 2000, and 0.999999
  // becomes 0.
  const DateCase dates[] = {
      {-0.5, "2000-12-31T23:59:59Z"},  // floored, not rounded up into 2001
      {-1e-9, "2000-12-31T23:59:59Z"},
      {0.999999, "2001-01-01T00:00:00Z"},
      {-63113904000, "0001-01-01T00:00:00Z"},
      {-63113904001, "0000-12-31T23:59:59Z"},  // year 0 of the proleptic calendar, still four digits
      {-62167219200 - 978307200.0, "0000-01-01T00:00:00Z"},
      {-978307200, "1970-01-01T00:00:00Z"},
      {951782400 - 978307200 + 86399.5, "2000-02-29T23:59:59Z"},
      {253402300799.0 - 978307200 + 0.75, "9999-12-31T23:59:59Z"},
  };
  for (const DateCase& c : dates) {
    EXPECT_EQ(Body(Value(Date{c.seconds})), std::string("<date>") + c.text + "</date>\n") << c.seconds;
  }
}

TEST(PlistWriterTest, RefusesWhatXmlCannotCarry) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value value;
    bool written;
  };
  // The value is a plain true, so a refusal can come just from the key.
  auto keyed = [](std::string key) {
    Dictionary d;
    d.Set(std::move(key), true);
    return Value(d);
  };
  // Several refused rows lie one step past an accepted one: U+FFFE follows U+FFFD, and the date in
  // year 10000 is the second after the last one in the date table above. The control characters
  // are refused even as references, since XML 1.0 does not allow those either. NUL bytes in data
  // pass because data is written as base64.
  const std::vector<Case> cases = {
      {"NUL", Value(std::string("a\0b", 3)), false},
      {"SOH", Value("\x01"), false},
      {"vertical tab", Value("\x0b"), false},
      {"form feed", Value("\x0c"), false},
      {"unit separator", Value("\x1f"), false},
      {"control in a key", keyed("k\x02"), false},
      {"NUL in a key", keyed(std::string("\0", 1)), false},
      {"control deep inside", Value(Array{Value(Array{Value("ok"), Value("\x1b[0m")})}), false},
      {"invalid UTF-8", Value("\xff"), false},
      {"overlong NUL", Value("\xc0\x80"), false},
      {"encoded surrogate", Value("\xed\xa0\x80"), false},
      {"cut sequence", Value("\xe6\x97"), false},
      {"U+FFFE", Value("\xef\xbf\xbe"), false},
      {"U+FFFF", Value("\xef\xbf\xbf"), false},
      {"key U+FFFF", keyed("\xef\xbf\xbf"), false},
      {"date NaN", Value(Date{std::nan("")}), false},
      {"date infinite", Value(Date{inf}), false},
      {"date in year 10000", Value(Date{253402300800.0 - 978307200}), false},
      {"date before year 0", Value(Date{-62167219201.0 - 978307200}), false},
      {"integer 2^64", Value(Integer{static_cast<__int128>(UINT64_MAX) + 1}), false},
      {"integer below -2^63", Value(Integer{static_cast<__int128>(INT64_MIN) - 1}), false},
      {"tab, LF and CR", Value("\t\n\r"), true},
      {"DEL and C1 controls", Value("\x7f\xc2\x85"), true},
      {"U+FFFD", Value("\xef\xbf\xbd"), true},
      {"U+10FFFF", Value("\xf4\x8f\xbf\xbf"), true},
      {"NUL in data", Value(Data{0, 0}), true},
      {"real NaN", Value(std::nan("")), true},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> written = WriteXmlPropertyList(c.value);
    EXPECT_EQ(written.has_value(), c.written) << c.name;
    if (written) {
      // What is written reads back as the same value.
      const platform::Result<Value> back = ParseXmlPropertyList(plist_test::Bytes(*written));
      ASSERT_TRUE(back.has_value()) << c.name;
      // Value equality compares reals by bits, so the NaN row can pass here, and the row with CR
      // shows that the character survives the reader's line-end handling.
      EXPECT_EQ(*back, c.value) << c.name;
    }
  }
}

// n containers nested one in the other, alternating arrays and dictionaries, around leaf.
Value Nested(int n, Value leaf) {
  Value value = std::move(leaf);
  for (int i = 0; i < n; ++i) {
    // The innermost container is an array, as i starts at 0: Nested(3, leaf) is an array holding a
    // dictionary holding an array with the leaf.
    if (i % 2) {
      Dictionary d;
      d.Set("k", std::move(value));
      value = Value(std::move(d));
    } else {
      value = Value(Array{std::move(value)});
    }
  }
  return value;
}

TEST(PlistWriterTest, DepthIsCappedAsTheReadersCapIt) {
  const std::optional<std::string> deepest = WriteXmlPropertyList(Nested(kMaxPlistDepth, Value(1)));
  ASSERT_TRUE(deepest.has_value());
  // Each container indents its content by one tab, so the integer inside kMaxPlistDepth of them
  // stands behind that many tabs.
  EXPECT_NE(deepest->find(std::string(kMaxPlistDepth, '\t') + "<integer>1</integer>\n"), std::string::npos);
  const platform::Result<Value> back = ParseXmlPropertyList(plist_test::Bytes(*deepest));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, Nested(kMaxPlistDepth, Value(1)));

  EXPECT_FALSE(WriteXmlPropertyList(Nested(kMaxPlistDepth + 1, Value(1))).has_value());
  // A UID is written as one more dictionary level, so it counts as one.
  EXPECT_TRUE(WriteXmlPropertyList(Nested(kMaxPlistDepth - 1, Value(Uid{1}))).has_value());
  // With the dictionary that carries the UID, this tree has kMaxPlistDepth + 1 levels.
  EXPECT_FALSE(WriteXmlPropertyList(Nested(kMaxPlistDepth, Value(Uid{1}))).has_value());
  EXPECT_FALSE(WriteXmlPropertyList(Nested(kMaxPlistDepth + 1, Value(Array{}))).has_value());
  // The empty dictionary is the last of exactly kMaxPlistDepth containers, so the tree still fits.
  EXPECT_TRUE(WriteXmlPropertyList(Nested(kMaxPlistDepth - 1, Value(Dictionary{}))).has_value());
}

// The limit holds for the whole document, and the reason tells a value without XML form from one
// too large; a value whose document would be a thousand times the limit stops at it.
TEST(PlistWriterTest, SizeLimitIsCheckedWhileBuilding) {
  // The data is set last, so its base64 text ends the document, which the limits below rely on.
  Dictionary top;
  top.Set("text", Value(std::string(300, 'x')));
  top.Set("data", Value(Data(3000, 0xAB)));
  const std::string whole = WriteXmlPropertyList(Value(top)).value_or("");
  ASSERT_FALSE(whole.empty());

  // After the loop the booleans sit inside 401 arrays. Each line then takes 401 tabs, 7 characters
  // and a line feed, 409 bytes, so 100,000 of them come to about 40.9 million bytes against the
  // limit of 40,000.
  Value bomb(Array(100000, Value(true)));
  for (int i = 0; i < 400; ++i) {
    Array around;
    around.push_back(std::move(bomb));  // a braced list would copy the tree each time
    bomb = Value(std::move(around));
  }
  Dictionary with_nul;
  with_nul.Set("nul", Value(std::string("a\0b", 3)));
  struct Case {
    const char* what;
    Value value;
    size_t limit;
    XmlWriteFailure failure;
  };
  // The limit is inclusive: a document of exactly that size is written. The 3000 data bytes take
  // at least 4000 base64 characters, so a limit 2000 bytes short falls within them. The document
  // with the NUL is far smaller than its limit, so size cannot be the reason it is refused.
  const Case cases[] = {
      {"exactly at the limit", Value(top), whole.size(), XmlWriteFailure::kNone},
      {"one byte over it", Value(top), whole.size() - 1, XmlWriteFailure::kTooLarge},
      {"over it within the data", Value(top), whole.size() - 2000, XmlWriteFailure::kTooLarge},
      {"no XML form under a high limit", Value(with_nul), whole.size(), XmlWriteFailure::kNoXmlForm},
      {"indentation far past the limit", bomb, 40000, XmlWriteFailure::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from kTooLarge shows that the writer sets the reason itself in the other outcomes,
    // success included.
    XmlWriteFailure failure = XmlWriteFailure::kTooLarge;
    const std::optional<std::string> written = WriteXmlPropertyList(c.value, c.limit, &failure);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(written.has_value(), c.failure == XmlWriteFailure::kNone);
    if (written) {
      // A limit that is met leaves the text unchanged.
      EXPECT_EQ(*written, whole);
    }
  }
}

// The lines of integers at an indentation level, composed here one by one.
std::string IntegerLines(int level, const std::vector<__int128>& values) {
  std::string text;
  for (const __int128 v : values) {
    text += std::string(static_cast<size_t>(level), '\t') + "<integer>";
    // std::to_string has no __int128 overload, so negatives go through int64_t and the rest
    // through uint64_t. This is exact from -2^63 to 2^64-1, which the callers stay within.
    text += v < 0 ? std::to_string(static_cast<int64_t>(v)) : std::to_string(static_cast<uint64_t>(v));
    text += "</integer>\n";
  }
  return text;
}

TEST(PlistWriterTest, LongIntegerListsAreWrittenLineByLine) {
  // Long enough for several of the writer's batches, with the extremes and a string amid them.
  std::vector<__int128> first;
  // Signs and lengths vary along the run: 7 gives -7, while 8 gives 8000024.
  for (int i = 0; i < 3000; ++i) first.push_back(i % 7 == 0 ? -i : static_cast<__int128>(i) * 1000003);
  first.push_back(INT64_MIN);
  first.push_back(static_cast<__int128>(UINT64_MAX));
  const std::vector<__int128> second = {0, 1, -1};
  Array list;
  for (const __int128 v : first) list.emplace_back(Integer{v});
  // The string ends the first run of integers, so the three after it form a second one.
  list.emplace_back("between");
  for (const __int128 v : second) list.emplace_back(Integer{v});
  EXPECT_EQ(Body(Value(list)), "<array>\n" + IntegerLines(1, first) + "\t<string>between</string>\n" +
                                   IntegerLines(1, second) + "</array>\n");

  // Deeper than the writer's batched indentation: the same lines.
  Value deep(Array{Value(Integer{5}), Value(Integer{-6})});
  // The expected text grows from the inside out: the integers stand at 80 tabs, then each round
  // puts the lines of one more array around them.
  std::string inner = IntegerLines(80, {5, -6});
  for (int level = 79; level >= 0; --level) {
    // The array for level 79 is the one deep already holds, so wrapping starts at level 78 and
    // ends with 80 arrays in all.
    if (level < 79) deep = Value(Array{std::move(deep)});
    inner = std::string(static_cast<size_t>(level), '\t') + "<array>\n" + inner +
            std::string(static_cast<size_t>(level), '\t') + "</array>\n";
  }
  EXPECT_EQ(Body(deep), inner);

  // An integer out of range amid a run has no XML form; a limit inside a run is found.
  Array out_of_range = list;
  // Index 1500 lies in the middle of the first run, which has 3002 integers.
  out_of_range[1500] = Value(Integer{static_cast<__int128>(UINT64_MAX) + 1});
  XmlWriteFailure failure = XmlWriteFailure::kNone;
  EXPECT_FALSE(WriteXmlPropertyList(Value(out_of_range), SIZE_MAX, &failure));
  EXPECT_EQ(failure, XmlWriteFailure::kNoXmlForm);
  const size_t whole = WriteXmlPropertyList(Value(list)).value_or("").size();
  EXPECT_TRUE(WriteXmlPropertyList(Value(list), whole, &failure));
  // One byte less than the document needs fails at its very end, after all the integers, while
  // half its size falls inside the first run.
  EXPECT_FALSE(WriteXmlPropertyList(Value(list), whole - 1, &failure));
  EXPECT_EQ(failure, XmlWriteFailure::kTooLarge);
  EXPECT_FALSE(WriteXmlPropertyList(Value(list), whole / 2, &failure));
  EXPECT_EQ(failure, XmlWriteFailure::kTooLarge);
}

}  // namespace
// The marked values' spans hold exactly the lines WriteXmlValueLines gives for them at their depth,
// and replacing one value's lines by another's gives the document of the tree so changed: what a
// progress save relies on when it rewrites a value in place.
TEST(PlistWriterTest, MarkedSpansHoldTheValueLinesAndReplacingThemRewritesTheTree) {
  Dictionary inner;
  inner.Set("Count", Value("120"));
  inner.Set("List", Value(Array{Value(int64_t{1}), Value(int64_t{2})}));
  inner.Set("Data", Value(Data{1, 2, 3}));
  inner.Set("Empty", Value(Dictionary()));
  inner.Set("Flag", Value(true));
  Dictionary top;
  top.Set("Before", Value("x&y"));
  top.Set("Entry", Value(inner));
  top.Set("After", Value(2.5));
  // entry and the marks refer to values inside top itself, not to copies, so top must stay
  // unchanged while they are in use.
  const Dictionary& entry = *top.Find("Entry")->AsDictionary();
  XmlValueMarks marks;
  for (const auto& [key, value] : entry.entries()) marks.values.push_back(&value);
  marks.values.push_back(top.Find("After"));
  const std::optional<std::string> document = WriteXmlPropertyList(top, SIZE_MAX, 0, nullptr, &marks);
  ASSERT_TRUE(document);
  // Spans run parallel to the marked values, index by index, and each is optional, hence the check
  // before it is dereferenced.
  ASSERT_EQ(marks.spans.size(), marks.values.size());
  for (size_t i = 0; i < marks.values.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(marks.spans[i]);
    const XmlValueSpan& span = *marks.spans[i];
    // The five values of Entry lie two containers deep; After was marked last and is an item of
    // the top dictionary, at depth 1.
    EXPECT_EQ(span.depth, i + 1 < marks.values.size() ? 2 : 1);
    EXPECT_EQ(document->substr(span.offset, span.length), WriteXmlValueLines(*marks.values[i], span.depth));
  }

  struct Case {
    const char* key;
    Value replacement;
  };
  // The replacements are shorter, need escaping, or swap a scalar for a container and the reverse,
  // so the number of lines may change along with their length.
  const std::vector<Case> cases = {{"Count", Value("7")},
                                   {"Count", Value("a<b>&\r")},
                                   {"Count", Value(Array{Value("n")})},
                                   {"List", Value(int64_t{-5})},
                                   {"Flag", Value(Dictionary())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The marks were filled by walking the same entries, so a key's index there is also the index
    // of its span. The search has no end check, so each key in the table must exist in Entry.
    size_t index = 0;
    while (entry.entries()[index].first != c.key) ++index;
    const XmlValueSpan& span = *marks.spans[index];
    const std::optional<std::string> lines = WriteXmlValueLines(c.replacement, span.depth);
    ASSERT_TRUE(lines);
    // Each case starts from the unchanged document, because a splice of another length shifts
    // everything behind it: "120" replaced by "7" moves later offsets by two bytes.
    std::string spliced = *document;
    spliced.replace(span.offset, span.length, *lines);
    // Changing a copy leaves top, and with it entry, as it was for the next case. Set keeps the
    // key's place, so the fresh document has its entries in the same order as the spliced one.
    Dictionary changed = top;
    changed.Find("Entry")->AsDictionary()->Set(c.key, c.replacement);
    EXPECT_EQ(spliced, WriteXmlPropertyList(Value(changed)));
  }
  EXPECT_FALSE(WriteXmlValueLines(Value("a\x01"), 2)) << "a control character has no XML form";
  EXPECT_FALSE(WriteXmlValueLines(Value("a"), 0)) << "a value's lines are those of an item";
}

}  // namespace platform
