// Tests of the choice of a contacts file's reader (by extension, else by the opening text) and of
// reading a whole contacts file into a book within the caps.
#include "contact_import/contact_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "book/fax_entries.h"
#include "contact_import/contact_fields.h"
#include "contact_import/csv_reader.h"
#include "contact_import/source_file.h"
#include "contact_import/vcard_reader.h"
#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using tools::ContactFormat;

// A sparse file of size bytes at path, holding nothing but its opening text.
void MakeSparse(const std::string& path, const std::string& opening, off_t size) {
  const platform::FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(write(fd.get(), opening.data(), opening.size()), static_cast<ssize_t>(opening.size()));
  ASSERT_EQ(ftruncate(fd.get(), size), 0);
}

TEST(GuessContactFormat, TakesTheExtensionElseTheOpeningText) {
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
  EXPECT_EQ(tools::ContactFormatNamed("vcf"), std::nullopt);
}

// vCard and CSV files share a cap of 1 GiB, far above the property lists' 64 MiB: a file larger
// than 64 MiB is read whole, its entries all in the book, and one over its format's cap is refused
// by its size with the cap named.
TEST(ReadContactSource, ReadsLargeFilesWithinTheirFormatsCap) {
  const TempDir dir;
  constexpr size_t kOverPlistCap = (size_t{64} << 20) + 4096;
  static_assert(kOverPlistCap > tools::kMaxContactsPlistBytes);
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nTEL;TYPE=FAX:+1 555 0100\r\nEND:VCARD\r\n";
  // Blank lines between cards are no cards: the bulk of the file is one line of spaces.
  WriteFile(dir.Path("big.vcf"), card + std::string(kOverPlistCap, ' ') + "\r\n" + card);
  WriteFile(dir.Path("big.csv"),
            "Name,Fax\nAnn Lee,+1 555 0100\n" + std::string(kOverPlistCap, '\n') + "Bo Chan,+1 555 0101\n");
  for (const char* name : {"big.vcf", "big.csv"}) {
    SCOPED_TRACE(name);
    std::string error;
    const std::optional<tools::ContactSource> source = tools::ReadContactSource(dir.Path(name), {}, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->book.records, 2);
    EXPECT_EQ(source->book.entries, 2);
    const platform::Result<std::vector<tools::FaxEntry>> entries = tools::ParsePayload(
        {reinterpret_cast<const uint8_t*>(source->book.document.data()), source->book.document.size()});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].fax, std::string(name) == "big.vcf" ? "+1 555 0100" : "+1 555 0101");
  }

  constexpr off_t kOverCap = static_cast<off_t>(tools::kMaxSourceFileBytes) + 1;
  const struct {
    const char* name;
    std::string opening;
    off_t size;
    std::string said;
  } refused[] = {
      {"huge.vcf", card, kOverCap, " is larger than 1 GiB, more than a contacts file may hold"},
      {"huge.csv", "Name,Fax\n", kOverCap, " is larger than 1 GiB, more than a contacts file may hold"},
      {"huge.plist", "<?xml version=\"1.0\"?>\n<plist>", (off_t{64} << 20) + 1,
       " is larger than 64 MiB, more than a contacts file may hold"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    MakeSparse(dir.Path(c.name), c.opening, c.size);
    std::string error;
    EXPECT_FALSE(tools::ReadContactSource(dir.Path(c.name), {}, &error));
    EXPECT_EQ(error, "cannot read the contacts file: " + dir.Path(c.name) + c.said);
  }
  // A file whose text shows a property list is held to that cap once its format is known.
  WriteFile(dir.Path("contacts"), "<?xml version=\"1.0\"?>\n<plist>" + std::string(kOverPlistCap, ' '));
  std::string error;
  EXPECT_FALSE(tools::ReadContactSource(dir.Path("contacts"), {}, &error));
  EXPECT_EQ(error,
            dir.Path("contacts") + " is larger than 64 MiB, more than a property list of contacts may hold");
}

// The entry a reader's fields give is the one the accessors find in the record made of them, over
// every combination of kind, name order, names, company, titles and faxes of each kind.
TEST(FaxEntryOfFields, IsTheEntryOfTheRecord) {
  const std::vector<std::vector<tools::FaxNumber>> fax_lists = {
      {},
      {{"+1 1", false, false}},
      {{"+1 1", true, false}},
      {{"+1 1", false, true}},
      {{"+1 1", true, true}},
      {{"+1 1", true, false}, {"+1 2", false, true}, {"+1 3", false, false}},
      {{"+1 1", false, false}, {"+1 2", false, true}, {"+1 3", true, false}},
      {{"", false, true}, {"+1 2", true, false}},
      {{"", true, false}, {"+1 2", false, true}},
      {{"", true, true}},
  };
  int compared = 0;
  for (int bits = 0; bits < 256; ++bits) {
    for (const std::vector<tools::FaxNumber>& faxes : fax_lists) {
      tools::ContactFields fields;
      fields.is_company = (bits & 1) != 0;
      fields.first_name_first = (bits & 2) != 0;
      if ((bits & 4) != 0) fields.first_name = "Ann";
      if ((bits & 8) != 0) fields.last_name = "Lee";
      if ((bits & 16) != 0) fields.organization = "Acme";
      if ((bits & 32) != 0) fields.job_title = "Sales";
      if ((bits & 64) != 0) fields.prefix = "Dr.";
      if ((bits & 128) != 0) fields.suffix = "Jr.";
      fields.faxes = faxes;
      EXPECT_EQ(tools::FaxEntryOfFields(fields), tools::FaxEntryFromRecord(tools::ContactRecord(fields)))
          << "bits " << bits << ", faxes " << faxes.size();
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2560);
}

// A file's book is the payload of the entries of its records, as the record readers give them.
TEST(ReadContactSource, GivesThePayloadOfTheRecords) {
  const TempDir dir;
  WriteFile(dir.Path("people.csv"),
            "First Name,Last Name,Company,Job Title,Title,Suffix,Business Fax,Home Fax,Other Fax\n"
            "Ann,Lee,,,Dr.,,+1 555 0100,+1 555 0101,\n"
            ",,Acme & Sons,Sales,,,+1 555 0200,,\n"
            "Bo,,Acme,,,Jr.,,,+1 555 0300\n"
            "Cy,Dunn,,,,,,,\n");
  const std::string cards = std::string(TEST_SOURCE_DIR) + "/resources/sample-contacts.vcf";
  std::string error;
  const std::optional<std::vector<platform::Dictionary>> card_records = tools::ReadVcardFile(cards, &error);
  ASSERT_TRUE(card_records) << error;
  const std::optional<std::vector<platform::Dictionary>> row_records =
      tools::ReadCsvFile(dir.Path("people.csv"), {}, &error);
  ASSERT_TRUE(row_records) << error;
  const std::pair<std::string, const std::vector<platform::Dictionary>*> files[] = {
      {cards, &*card_records}, {dir.Path("people.csv"), &*row_records}};
  for (const auto& [path, records] : files) {
    SCOPED_TRACE(path);
    const tools::FaxEntryList list = tools::FaxEntriesFromRecords(*records);
    const platform::Result<std::string> expected = tools::BuildPayload(list.entries);
    ASSERT_TRUE(expected);
    const std::optional<tools::ContactSource> source = tools::ReadContactSource(path, {}, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->book.document, *expected);
    EXPECT_EQ(source->book.records, list.records);
    EXPECT_EQ(source->book.without_fax, list.without_fax);
    EXPECT_EQ(source->book.entries, static_cast<int64_t>(list.entries.size()));
    EXPECT_GT(list.entries.size(), 2u);
  }
}

}  // namespace
