// Tests of the choice of a contacts file's reader: by extension, else by the opening text.
#include "contact_import/contact_sources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tools::ContactFormat;

// Checks how a reader is chosen from a path and the file's opening bytes. A known extension
// decides in either letter case, even against the content; otherwise a vCard or property-list
// beginning counts, then a separator in the first line, and a property list is the fallback. A
// name that is just ".vcf" has no extension.
TEST(GuessContactFormat, TakesTheExtensionElseTheOpeningText) {
  // The length is given because the text holds NUL bytes, at the first of which a plain literal
  // would end: 2 bytes of mark and 11 characters of 2 bytes make 24.
  const std::string utf16_card(
      "\xFF\xFE"
      "B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0",
      24);
  const struct {
    const char* path;
    std::string opening;
    ContactFormat format;
  } cases[] = {
      {"people.vcf", "First Name,Fax\n", ContactFormat::kVcard},
      {"dir.csv/People.VCARD", "", ContactFormat::kVcard},
      {"people.CSV", "BEGIN:VCARD\n", ContactFormat::kCsv},
      {"people.tsv", "", ContactFormat::kCsv},
      {"people.plist", "BEGIN:VCARD\n", ContactFormat::kPropertyList},
      {"people.xml", "a,b\n", ContactFormat::kPropertyList},
      {"people.txt", "\xEF\xBB\xBF\r\n  begin:vcard\r\n", ContactFormat::kVcard},
      {"people", utf16_card, ContactFormat::kVcard},
      {"people", "First Name;Fax\nAnn;1\n", ContactFormat::kCsv},
      {"people", "Name\tFax\n", ContactFormat::kCsv},
      {"people.dat", "bplist00\x01,\x02", ContactFormat::kPropertyList},
      {"people.dat", "<?xml version=\"1.0\"?>\n<plist>,", ContactFormat::kPropertyList},
      {".vcf", "a,b\n", ContactFormat::kCsv},
      {"people", "just words\nand, then\n", ContactFormat::kPropertyList},
      {"people", "", ContactFormat::kPropertyList},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::GuessContactFormat(c.path, c.opening), c.format) << c.path << ": " << c.opening;
  }
}

TEST(ContactFormatNamed, KnowsTheThreeWords) {
  EXPECT_EQ(tools::ContactFormatNamed("vCard"), ContactFormat::kVcard);
  EXPECT_EQ(tools::ContactFormatNamed("CSV"), ContactFormat::kCsv);
  EXPECT_EQ(tools::ContactFormatNamed("plist"), ContactFormat::kPropertyList);
  // The words name formats, not extensions, so "vcf" is unknown here though it decides above.
  EXPECT_EQ(tools::ContactFormatNamed("vcf"), std::nullopt);
}

}  // namespace
