// Property lists against Python's plistlib: we read what it writes, it reads what we write, same layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"
#include "plist_test_util.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using plist_test::Bytes;
using plist_test::CanonicalForm;
using plist_test::RunOracle;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The value as XML carries it: UIDs become CF$UID dictionaries and dates lose their fractions.
Value AsWrittenToXml(const Value& value) {
  if (const Uid* uid = value.AsUid()) {
    Dictionary d;
    d.Set("CF$UID", Integer{uid->value});
    return Value(d);
  }
  if (const Date* date = value.AsDate()) return Value(Date{std::floor(date->seconds_since_2001)});
  if (const Array* array = value.AsArray()) {
    Array out;
    for (const Value& item : *array) out.push_back(AsWrittenToXml(item));
    return Value(out);
  }
  if (const Dictionary* dictionary = value.AsDictionary()) {
    Dictionary out;
    for (const auto& [key, item] : dictionary->entries()) out.Set(key, AsWrittenToXml(item));
    return Value(out);
  }
  return value;
}

// The same as AsWrittenToXml, but UIDs stay UIDs (our reader turns CF$UID dictionaries back).
Value AsReadBackFromXml(const Value& value) {
  if (const Date* date = value.AsDate()) return Value(Date{std::floor(date->seconds_since_2001)});
  if (const Array* array = value.AsArray()) {
    Array out;
    for (const Value& item : *array) out.push_back(AsReadBackFromXml(item));
    return Value(out);
  }
  if (const Dictionary* dictionary = value.AsDictionary()) {
    Dictionary out;
    for (const auto& [key, item] : dictionary->entries()) out.Set(key, AsReadBackFromXml(item));
    return Value(out);
  }
  return value;
}

// A data value of n bytes counting up.
Value Bytes(size_t n) {
  Data data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return Value(data);
}

// Edge values that plistlib writes the same way we do (no CR, no UID).
Dictionary LayoutTree() {
  const double inf = std::numeric_limits<double>::infinity();
  Dictionary tree;
  tree.Set("zulu first",
           Array{Value(0), Value(-1), Value(INT64_MIN), Value(INT64_MAX),
                 Value(Integer{static_cast<__int128>(UINT64_MAX)}), Value(Integer{__int128{1} << 63})});
  tree.Set("reals",
           Array{Value(0.0), Value(-0.0), Value(std::nan("")), Value(inf), Value(-inf), Value(0.1),
                 Value(1e16), Value(1e-5), Value(123.0), Value(5e-324), Value(1.7976931348623157e308)});
  tree.Set("dates", Array{Value(Date{0}), Value(Date{-1}), Value(Date{-63113904000}),
                          Value(Date{-31622400000}), Value(Date{1e9 + 0.75})});
  tree.Set("strings", Array{Value(""), Value("   "), Value("a&b<c>d"), Value("tab\tnew\nline"),
                            Value("\xc3\xa9\xe6\x97\xa5 \xf0\x9f\x98\x80"), Value("\x7f")});
  tree.Set("booleans", Array{Value(true), Value(false)});
  Dictionary nested;
  nested.Set("m", Dictionary{});
  nested.Set("a", Array{});
  nested.Set("k&<>", Bytes(1));
  Value deep = Bytes(200);
  for (int i = 0; i < 9; ++i) deep = Value(Array{Bytes(100 + i), deep});
  nested.Set("deep data", deep);
  tree.Set("nested", nested);
  tree.Set("data", Array{Bytes(0), Bytes(2), Bytes(3), Bytes(57), Bytes(58), Bytes(1000)});
  return tree;
}

// Writes our document to a file and returns plistlib's canonical form of it.
std::string OracleFormOfWritten(const Value& value, const TempDir& dir) {
  const std::optional<std::string> written = WriteXmlPropertyList(value);
  EXPECT_TRUE(written.has_value());
  WriteFile(dir.Path("ours.plist"), written.value_or(""));
  return RunOracle({"canon", dir.Path("ours.plist")});
}

TEST(PlistOracleTest, ReadsWhatPlistlibWritesValueForValue) {
  for (const std::string format : {"xml", "binary"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const std::string path = dir.Path("fixture.plist");
    RunOracle({"fixture", format, path});
    const std::string bytes = ReadFile(path);
    std::string error;
    const platform::Result<Value> value = plist_test::Noted(ParsePropertyList(Bytes(bytes)), &error);
    ASSERT_TRUE(value.has_value()) << error;
    const std::string ours = CanonicalForm(*value);
    EXPECT_EQ(ours, RunOracle({"canon", path}));
    // The fixture reaches the edges it is meant to: unsigned maximum, -0.0, a pre-2001 fraction.
    EXPECT_NE(ours.find("int:18446744073709551615"), std::string::npos);
    EXPECT_NE(ours.find("int:-9223372036854775808"), std::string::npos);
    if (format == "xml") {
      // plistlib's binary writer shares one object for 0.0 and -0.0, so only XML keeps the sign.
      EXPECT_NE(ours.find("real:8000000000000000"), std::string::npos);
    } else {
      EXPECT_NE(ours.find("date:-500000"), std::string::npos);
      EXPECT_NE(ours.find("uid:18446744073709551615"), std::string::npos);
    }

    const platform::Result<Dictionary> from_file = ReadDictionaryFile(path);
    ASSERT_TRUE(from_file.has_value());
    EXPECT_EQ(Value(*from_file), *value);
  }
}

TEST(PlistOracleTest, WritesPlistlibsXmlLayoutByteForByte) {
  TempDir dir;
  // The fixture as plistlib writes it comes back from our reader and writer unchanged.
  RunOracle({"fixture", "xml", dir.Path("fixture.plist")});
  const std::string fixture = ReadFile(dir.Path("fixture.plist"));
  const platform::Result<Value> read = ParseXmlPropertyList(Bytes(fixture));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(WriteXmlPropertyList(*read).value_or(""), fixture);

  // What we write from our own tree plistlib writes again identically.
  for (const Value& tree : {Value(LayoutTree()), Value(Array{Value(LayoutTree())}), Value(Dictionary{}),
                            Value(Array{}), Value("top"), Bytes(300)}) {
    const std::optional<std::string> ours = WriteXmlPropertyList(tree);
    ASSERT_TRUE(ours.has_value());
    WriteFile(dir.Path("ours.plist"), *ours);
    RunOracle({"redump", dir.Path("ours.plist"), dir.Path("theirs.plist")});
    EXPECT_EQ(*ours, ReadFile(dir.Path("theirs.plist")));
  }
}

TEST(PlistOracleTest, RealsReadAndWriteExactlyAsPlistlib) {
  TempDir dir;
  RunOracle({"reals", dir.Path("reals.plist")});
  const std::string theirs = ReadFile(dir.Path("reals.plist"));
  const platform::Result<Value> read = ParseXmlPropertyList(Bytes(theirs));
  ASSERT_TRUE(read.has_value());
  ASSERT_NE(read->AsArray(), nullptr);
  EXPECT_GT(read->AsArray()->size(), 2000u);
  EXPECT_EQ(WriteXmlPropertyList(*read).value_or(""), theirs);
}

TEST(PlistOracleTest, PlistlibReadsWhatWeWriteValueForValue) {
  TempDir dir;
  Dictionary tree = LayoutTree();
  // What plistlib does not write itself but reads: CR, UIDs, fractional and early dates.
  tree.Set("carriage", Array{Value("cr\rhere"), Value("crlf\r\n"), Value("\r")});
  tree.Set("uids", Array{Value(Uid{0}), Value(Uid{4294967295u}), Value(Uid{UINT64_MAX})});
  tree.Set("fractions", Array{Value(Date{-0.5}), Value(Date{-1e-6}), Value(Date{0.999}),
                              Value(Date{-63113903999.75}), Value(Date{-31560000000.5})});
  const Value value(tree);
  EXPECT_EQ(OracleFormOfWritten(value, dir), CanonicalForm(AsWrittenToXml(value)));

  // Our reader takes our output back: UIDs again, dates floored.
  const platform::Result<Value> back = ParseXmlPropertyList(Bytes(WriteXmlPropertyList(value).value_or("")));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, AsReadBackFromXml(value));
}

TEST(PlistOracleTest, BinaryFixtureWrittenAsXmlReadsBackInPlistlib) {
  TempDir dir;
  RunOracle({"fixture", "binary", dir.Path("fixture.plist")});
  const platform::Result<Value> read = ParseBinaryPropertyList(Bytes(ReadFile(dir.Path("fixture.plist"))));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(OracleFormOfWritten(*read, dir), CanonicalForm(AsWrittenToXml(*read)));
}

}  // namespace
}  // namespace platform
