// Tests of the OS version probe: the ProductVersion rules, convPP's cursor, reading the system
// version file in both property-list encodings, and the process-wide cache.
#include <gtest/gtest.h>

#include <cstdio>

#include "entry/system_version_testing.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace entry {

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A system version file in the host's layout, with invented values beside the given ProductVersion.
std::string SystemVersionXml(const std::string& product_version) {
  // The version goes in as it is, with no XML escaping, so it must not hold characters such as &
  // or <. It appears under both ProductUserVisibleVersion and ProductVersion, so this text alone
  // cannot show which of the two keys a reader used; the "other key" case below settles that.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>ProductBuildVersion</key>\n\t<string>EX0042</string>\n"
         "\t<key>ProductName</key>\n\t<string>Example System</string>\n"
         "\t<key>ProductUserVisibleVersion</key>\n\t<string>" +
         product_version +
         "</string>\n"
         "\t<key>ProductVersion</key>\n\t<string>" +
         product_version + "</string>\n</dict>\n</plist>\n";
}

// Writes a binary property list with python3's plistlib; literal is a Python expression.
void WriteBinaryPlist(const std::string& path, const std::string& literal) {
  // ASSERT_EQ leaves only this helper, not the test that called it. After a failed write the test
  // goes on, and its own expectation then runs against whatever is at the path.
  testing_support::ProcessResult python = testing_support::RunPlistOracle("write", {path, "binary", literal});
  ASSERT_EQ(python.exit_status, 0) << python.err;
}

// The expected number is first * 10000 + second * 100 + third, with an absent third component
// counted as 0: "10.15.7" gives 100000 + 1500 + 7 = 101507, and "12.6" gives 120600. Two decimal
// places for each component keep 10.10 (101000) above 10.9 (100900).
TEST(PackedVersionTest, ProductVersionTexts) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  // The first component needs two digits, whatever its value: "05.1" gives 50100 while "9.8" is
  // refused. One point may trail a second or third component, as in "10.15.", but "10." has no
  // second component and is refused. A component of three digits, a fourth component, or a space
  // at either end also gives the fallback.
  const Case cases[] = {
      {"10.9", 100900},
      {"10.9.5", 100905},
      {"10.10", 101000},
      {"10.15.7", 101507},
      {"10.15.10", 101510},
      {"10.15.", 101500},
      {"10.9.1.", 100901},
      {"10.8", 100800},
      {"10.7.5", 100705},
      {"11.0.1", 110001},
      {"12.6", 120600},
      {"05.1", 50100},
      {"99.99.99", 999999},
      {"9.8", kFallbackOSVersion},
      {"00.1", kFallbackOSVersion},
      {"10.100", kFallbackOSVersion},
      {"10.1.2.3", kFallbackOSVersion},
      {"10.1a", kFallbackOSVersion},
      {"10..1", kFallbackOSVersion},
      {"10.10.10.1", kFallbackOSVersion},
      {"", kFallbackOSVersion},
      {"10.", kFallbackOSVersion},
      {"1x.1", kFallbackOSVersion},
      {" 10.9", kFallbackOSVersion},
      {"10.9 ", kFallbackOSVersion},
      {"10.9.5.1.2.3.4", kFallbackOSVersion},   // 14 characters: fits the buffer, too long a text
      {"10.9.5.1.2.3.45", kFallbackOSVersion},  // 15 characters: does not fit the buffer
      {"10.\xd9\xa3", kFallbackOSVersion},      // a non-ASCII digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackedVersionFromProductVersion(c.text), c.expected) << "\"" << c.text << "\"";
  }
}

// A call reads one number of one or two digits and steps over a point behind it. Failure returns
// -1 in two forms: a text that does not start with a digit leaves the cursor where it was, and a
// number that runs on into a third digit or another character sets it to nullptr.
TEST(ConvPPTest, AdvancesTheCursor) {
  // consumed: characters the cursor moves forward; -1 means it is set to nullptr.
  struct Case {
    const char* text;
    int value;
    int consumed;
  };
  // "10.9" gives 10 and moves 3 characters, two digits and the point. "00." gives 0, so zero is a
  // valid value and only -1 means failure.
  const Case cases[] = {
      {"10.9", 10, 3}, {"9.8", 9, 2},  {"5", 5, 1},     {"12", 12, 2},   {"7.", 7, 2},
      {"123", -1, -1}, {"1a", -1, -1}, {"12a", -1, -1}, {"a1", -1, 0},   {"", -1, 0},
      {".5", -1, 0},   {"00.", 0, 3},  {"99", 99, 2},   {"1-2", -1, -1},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    EXPECT_EQ(convPP(&cursor), c.value) << "\"" << c.text << "\"";
    if (c.consumed < 0) {
      EXPECT_EQ(cursor, nullptr) << "\"" << c.text << "\"";
    } else {
      // EXPECT_EQ compares const char* operands by address, so this checks the exact position
      // within c.text and not equal characters.
      EXPECT_EQ(cursor, c.text + c.consumed) << "\"" << c.text << "\"";
    }
  }
  // A cursor that an earlier failure set to nullptr can be passed in again and gives -1, so calls
  // can be chained without a check between them.
  const char* missing = nullptr;
  EXPECT_EQ(convPP(&missing), -1);
  EXPECT_EQ(convPP(nullptr), -1);

  // Successive components of one text.
  const char* text = "10.15.7";
  // The cursor stands at offset 3 after 10, at 6 after 15 and at 7, the terminating null, after
  // the last number. Another call there returns -1 without moving, so a text that has ended stays
  // distinct from a malformed one, which gives nullptr.
  const char* cursor = text;
  EXPECT_EQ(convPP(&cursor), 10);
  EXPECT_EQ(convPP(&cursor), 15);
  EXPECT_EQ(convPP(&cursor), 7);
  EXPECT_EQ(*cursor, '\0');
  EXPECT_EQ(convPP(&cursor), -1);
  EXPECT_EQ(*cursor, '\0');
}

TEST(SystemVersionFileTest, ReadsXmlAndBinary) {
  TempDir dir;
  std::string xml = dir.Path("xml.plist");
  WriteFile(xml, SystemVersionXml("12.6"));
  EXPECT_EQ(ReadPackedVersionFile(xml), 120600);

  // This version differs from the XML file's, so an answer carried over from the first read would
  // show.
  std::string binary = dir.Path("binary.plist");
  WriteBinaryPlist(binary, "{'ProductName': 'Example System', 'ProductVersion': '10.15.7'}");
  EXPECT_EQ(ReadPackedVersionFile(binary), 101507);
}

TEST(SystemVersionFileTest, UnusableFilesGiveTheFallback) {
  TempDir dir;
  EXPECT_EQ(ReadPackedVersionFile(dir.Path("missing.plist")), kFallbackOSVersion);
  // The path of the directory itself exists but holds no file content to read.
  EXPECT_EQ(ReadPackedVersionFile(dir.path()), kFallbackOSVersion);

  struct Case {
    const char* name;
    std::string content;
  };
  // Each content fails at a different stage. The cut at 200 characters falls in the closing tag of
  // the first key, before any version. The array has the right text but no key, the number has the
  // right key but no string, and the last file parses well but its version is refused.
  const Case cases[] = {
      {"empty", ""},
      {"text", "ProductVersion = 10.15.7\n"},
      {"truncated", SystemVersionXml("10.15.7").substr(0, 200)},
      {"array",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>10.15.7</string></array></plist>"},
      {"number",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProductVersion</key><real>10.15</real>"
       "</dict></plist>"},
      {"other key",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProductUserVisibleVersion</key>"
       "<string>10.15.7</string></dict></plist>"},
      {"bad version", SystemVersionXml("9.8")},
  };
  for (const Case& c : cases) {
    std::string path = dir.Path(c.name);
    WriteFile(path, c.content);
    EXPECT_EQ(ReadPackedVersionFile(path), kFallbackOSVersion) << c.name;
  }
  std::string binary_array = dir.Path("binary array");
  WriteBinaryPlist(binary_array, "['10.15.7']");
  EXPECT_EQ(ReadPackedVersionFile(binary_array), kFallbackOSVersion);
}

// The cache: the first answer stands for the process, also when it was the fallback.
class OSVersionCacheTest : public ::testing::Test {
 protected:
  // The cache outlives a test, so it is cleared here, before dir_ is destroyed, and a later test
  // in the same process does not get this one's answer.
  void TearDown() override { ResetOSVersionForTesting(""); }
  TempDir dir_;
};

TEST_F(OSVersionCacheTest, SecondCallDoesNotReadAgain) {
  std::string path = dir_.Path("SystemVersion.plist");
  WriteFile(path, SystemVersionXml("11.0.1"));
  ResetOSVersionForTesting(path);
  EXPECT_EQ(OSVersion(), 110001);

  WriteFile(path, SystemVersionXml("12.6"));
  // The direct read shows that the new content is in place and usable, so the 110001 that follows
  // can only come from the cache.
  EXPECT_EQ(ReadPackedVersionFile(path), 120600);
  EXPECT_EQ(OSVersion(), 110001);
  std::remove(path.c_str());
  EXPECT_EQ(OSVersion(), 110001);
}

TEST_F(OSVersionCacheTest, FallbackIsCachedToo) {
  std::string path = dir_.Path("SystemVersion.plist");
  // Nothing has been written at this path yet, so the first call finds no file and stores the
  // fallback.
  ResetOSVersionForTesting(path);
  EXPECT_EQ(OSVersion(), kFallbackOSVersion);

  WriteFile(path, SystemVersionXml("10.15.7"));
  EXPECT_EQ(OSVersion(), kFallbackOSVersion);

  // Forgetting the cache shows that the file would now give another answer.
  ResetOSVersionForTesting(path);
  EXPECT_EQ(OSVersion(), 101507);
}

}  // namespace

}  // namespace entry
