// Tests of the memory budget of the property-list readers: a document whose values, or whose markup
// in the XML parser, would take too much memory for its size is refused; documents of the same
// kinds within the budget, the largest legitimate state file's shape among them, are read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plist/plist_reader.h"
#include "plist_test_util.h"

namespace platform {
namespace {

// An XML document of an array holding count copies of element.
std::vector<uint8_t> XmlArray(const std::string& element, size_t count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
  text.reserve(text.size() + element.size() * count + 32);
  for (size_t i = 0; i < count; ++i) text += element;
  text += "</array></plist>\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A binary property list: an array of count references (4 bytes each) to one shared ASCII string
// of 15 characters, so the file stays small while its values grow with count.
std::vector<uint8_t> SharedStringArray(uint32_t count) {
  std::vector<uint8_t> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  auto put32 = [&bytes](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
  };
  auto put64 = [&bytes](uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
  };
  const uint64_t array_offset = bytes.size();
  bytes.push_back(0xAF);  // an array with its count following
  bytes.push_back(0x12);  // as a 4-byte integer
  put32(count);
  for (uint32_t i = 0; i < count; ++i) put32(1);
  const uint64_t string_offset = bytes.size();
  bytes.push_back(0x5F);
  bytes.push_back(0x10);
  bytes.push_back(15);
  bytes.insert(bytes.end(), 15, 'x');
  const uint64_t table = bytes.size();
  put64(array_offset);
  put64(string_offset);
  bytes.insert(bytes.end(), 6, 0);
  bytes.push_back(8);  // offset size
  bytes.push_back(4);  // reference size
  put64(2);            // objects
  put64(0);            // the top object
  put64(table);
  return bytes;
}

// One start tag of boolean with count attributes of distinct names, each of which the XML parser
// keeps apart to find a repeated one.
std::vector<uint8_t> XmlManyAttributes(size_t count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><true";
  for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
  text += "/></plist>\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(PlistBudgetTest, XmlParserMemoryIsBoundedByTheDocumentsSize) {
  std::string error;
  EXPECT_TRUE(plist_test::Noted(ParseXmlPropertyList(XmlManyAttributes(1000)), &error).has_value()) << error;
  EXPECT_FALSE(plist_test::Noted(ParseXmlPropertyList(XmlManyAttributes(2000000)), &error).has_value());
  EXPECT_EQ(error, "markup too large for the document's size");
}

TEST(PlistBudgetTest, XmlValuesAreBoundedByTheDocumentsSize) {
  struct Case {
    const char* what;
    std::string element;
    size_t count;
    bool read;
  };
  const Case cases[] = {
      // Values of 48 bytes for 7 or 10 bytes of text: the values' budget refuses them.
      {"tiny booleans", "<true/>", 1000000, false},
      {"padded booleans", "<true/>   ", 1000000, false},
      // The shape of the largest legitimate state file: every data line listed.
      {"indented integers", "\n\t\t\t<integer>1679615</integer>", 400000, true},
      {"short integers", "<integer>0</integer>", 400000, true},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto value = plist_test::Noted(ParseXmlPropertyList(XmlArray(c.element, c.count)), &error);
    EXPECT_EQ(value.has_value(), c.read) << c.what << ": " << error;
    if (value) {
      ASSERT_NE(value->AsArray(), nullptr);
      EXPECT_EQ(value->AsArray()->size(), c.count) << c.what;
    } else {
      EXPECT_NE(error.find("for the document's size"), std::string::npos) << c.what << ": " << error;
    }
  }
}

TEST(PlistBudgetTest, BinaryValuesAreBoundedByTheFilesSize) {
  // 100,000 references: 0.4 MB of file, 4.8 MB of values, within 4 x 0.4 MB + 4 MiB.
  std::string error;
  const auto read = plist_test::Noted(ParseBinaryPropertyList(SharedStringArray(100000)), &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->AsArray()->size(), 100000u);
  EXPECT_EQ(*read->AsArray()->back().AsString(), std::string(15, 'x'));
  // 500,000 references: 2 MB of file, 24 MB of values: refused while measuring.
  EXPECT_FALSE(plist_test::Noted(ParseBinaryPropertyList(SharedStringArray(500000)), &error));
  EXPECT_EQ(error, "values too large for the document's size");
}

}  // namespace
}  // namespace platform
