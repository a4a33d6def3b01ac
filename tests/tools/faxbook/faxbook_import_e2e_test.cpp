// End-to-end tests of faxbook prepare with vCard and CSV files: the real binary on the build's
// staged root, a private cupsd with the real filter, and the data file checked byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "platform/file_descriptor.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kBinaryDir = TEST_BINARY_DIR;
using faxbook_test::kFaxbook;
const std::string kFilter = kBinaryDir + "/commandFilter";
const std::string kFaxPpd = kSourceDir + "/resources/fax.ppd";
const std::string kSampleCards = kSourceDir + "/resources/sample-contacts.vcf";

// Six contacts as vCards of the three versions: a person with a home and a work fax, a company
// card (4.0), a person with only a work fax (2.1, ISO-8859-1 quoted-printable), a person whose
// name is written family name first, one with a suffix, and one without any fax.
constexpr char kCards[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lindqvist;Maren;;;\r\nFN:Maren Lindqvist\r\nORG:Lindqvist & Berg\r\n"
    "TITLE:Partner\r\nTEL;TYPE=WORK,FAX:+46 8 555 0101\r\nTEL;TYPE=HOME,FAX:+46 8 555 0102\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:Quellbrunn Werkstoffe GmbH\r\nORG:Quellbrunn Werkstoffe "
    "GmbH\r\nTEL;VALUE=uri;TYPE=\"fax,work\":tel:+49-30-5550-1001\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\r\n"
    "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FC=\r\nller\r\nTEL;WORK;FAX:+49 211 555 "
    "0177\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:山田;太郎;;;\r\nFN:山田 太郎\r\nTEL;TYPE=FAX;TYPE=HOME:+81 3 5550 "
    "1234\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Okonkwo;Chidi;;;Jr.\r\nFN:Chidi Okonkwo Jr.\r\nitem1.TEL;type=fax:+234 "
    "1 555 "
    "0190\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n";

// The same six contacts as a CSV export.
constexpr char kRows[] =
    "First Name,Last Name,Display Name,Company,Job Title,Suffix,Business Fax,Home Fax,Other Fax,Mobile "
    "Phone\r\n"
    "Maren,Lindqvist,Maren Lindqvist,Lindqvist & Berg,Partner,,+46 8 555 0101,+46 8 555 0102,,\r\n"
    ",,,Quellbrunn Werkstoffe GmbH,,,+49-30-5550-1001,,,\r\n"
    "Jürgen,Müller,,,,,+49 211 555 0177,,,\r\n"
    "太郎,山田,山田 太郎,,,,,+81 3 5550 1234,,\r\n"
    "Chidi,Okonkwo,,,,Jr.,,,+234 1 555 0190,\r\n"
    "Ann,Lee,,,,,,,,+1 555 0100\r\n";

class FaxbookImportE2e : public faxbook_test::FaxbookSuite {
 protected:
  // Prepares file, syncs it into the queue "fax" and gives the table that show prints (without its
  // first line, which names the set and the time).
  std::string SyncedTable(const std::string& file) {
    const ProcessResult prepared = FaxbookOk({"prepare", file});
    EXPECT_NE(prepared.out.find(": 6 contact records, 5 fax entries (1 without a fax number left out)"),
              std::string::npos)
        << prepared.out;
    FaxbookOk({"register", "fax"});
    EXPECT_NE(FaxbookOk({"sync", "fax", "--no-progress"}).out.find("committed: "), std::string::npos);
    const std::string shown = FaxbookOk({"show", "fax"}).out;
    return shown.substr(shown.find('\n') + 1);
  }

  TempDir files_;
};

// The same contacts from a vCard file and from a CSV file reach the queue's PPD as the same book.
TEST_F(FaxbookImportE2e, AVcardAndACsvFileOfTheSameContactsShowTheSameEntries) {
  ASSERT_TRUE(cupsd_.Start(kFilter));
  ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));
  WriteFile(files_.Path("people.vcf"), std::string(kCards));
  WriteFile(files_.Path("people.csv"), std::string(kRows));

  const std::string from_cards = SyncedTable(files_.Path("people.vcf"));
  const std::string from_rows = SyncedTable(files_.Path("people.csv"));
  EXPECT_EQ(from_cards, from_rows);
  for (const char* shown :
       {"Maren Lindqvist", "+46 8 555 0102", "Lindqvist & Berg", "Partner", "Quellbrunn Werkstoffe GmbH",
        "+49-30-5550-1001", "Jürgen Müller", "+49 211 555 0177", "山田 太郎", "Chidi Okonkwo", "Jr."}) {
    EXPECT_NE(from_cards.find(shown), std::string::npos) << shown << "\n" << from_cards;
  }
  EXPECT_EQ(from_cards.find("+46 8 555 0101"), std::string::npos) << "a person's work fax was taken";
  EXPECT_EQ(from_cards.find("Ann Lee"), std::string::npos) << "a contact without fax was taken";
}

// The format comes from --format, else the extension, else the content.
TEST_F(FaxbookImportE2e, TheFormatComesFromTheOptionTheExtensionOrTheContent) {
  WriteFile(files_.Path("cards.txt"), std::string(kCards));
  WriteFile(files_.Path("rows"), std::string(kRows));
  WriteFile(files_.Path("cards.dat"), std::string(kCards));
  WriteFile(files_.Path("rows.VCF"), std::string(kRows));
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"prepare", files_.Path("cards.txt")}, "cards.txt (vCard): 6 contact records, 5 fax entries"},
      {{"prepare", files_.Path("rows")}, "rows (CSV): 6 contact records, 5 fax entries"},
      {{"prepare", files_.Path("cards.dat"), "--format", "VCARD"}, "cards.dat (vCard): 6 contact records"},
      {{"prepare", files_.Path("rows.VCF"), "--format", "csv"}, "rows.VCF (CSV): 6 contact records"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = FaxbookOk(c.args);
    EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
  }
}

// Bad input is told by file, card or row and fault, with exit status 1 (2 for a bad command line),
// and the data file that was there stays as it was, byte for byte and inode for inode.
TEST_F(FaxbookImportE2e, BadInputChangesNothing) {
  FaxbookOk({"prepare", kSampleCards});
  const std::string data_file = installed::DataFilePath();
  const std::string before = ReadFile(data_file);
  struct stat was {};
  ASSERT_EQ(stat(data_file.c_str(), &was), 0);

  WriteFile(files_.Path("charset.vcf"),
            std::string(kCards).replace(std::string(kCards).find("ISO-8859-1"), 10, "X-NOWHERE"));
  WriteFile(files_.Path("open.vcf"), "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nTEL;TYPE=FAX:1\n");
  WriteFile(files_.Path("quote.csv"), std::string(kRows) + "Bob,\"Ray,,,,,,1\n");
  WriteFile(files_.Path("nofax.csv"), "First Name,Last Name\nAnn,Lee\n");
  WriteFile(files_.Path("latin1.csv"), "First Name,Last Name,Fax\nJos\xE9,G\xF3mez,1\n");
  {
    // A sparse file one byte over the cap of 1 GiB is refused by its size.
    const platform::FileDescriptor fd(
        open(files_.Path("huge.vcf").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(ftruncate(fd.get(), (off_t{1} << 30) + 1), 0);
  }
  const struct {
    std::vector<std::string> args;
    int exit_status;
    std::string message;
  } cases[] = {
      {{"prepare", files_.Path("charset.vcf")},
       1,
       files_.Path("charset.vcf") + ": card 3 (Jürgen Müller), line 19: N: the character set X-NOWHERE is "
                                    "not one this system converts"},
      {{"prepare", files_.Path("open.vcf")},
       1,
       files_.Path("open.vcf") + ": card 1 (Ann Lee), begun at line 1, has no END:VCARD"},
      {{"prepare", files_.Path("quote.csv")},
       1,
       files_.Path("quote.csv") + ": line 8: a quoted field is not closed"},
      {{"prepare", files_.Path("nofax.csv")}, 1, "the header row (line 1) names no fax column"},
      {{"prepare", files_.Path("latin1.csv")},
       1,
       files_.Path("latin1.csv") +
           ": line 2, column \"First Name\": the byte 0xE9 at byte 4 is not UTF-8 (if "
           "the file is not UTF-8, give its character set: --charset WINDOWS-1252"},
      {{"prepare", files_.Path("huge.vcf")},
       1,
       "huge.vcf is larger than 1 GiB, more than a contacts file may hold"},
      {{"prepare", files_.Path("people.csv")}, 1, "cannot read the contacts file: cannot open"},
      {{"prepare", kSampleCards, "--format", "plist"}, 1, "is not a property list"},
      {{"prepare", kSampleCards, "--format", "ldif"}, 2, "--format takes vcard, csv or plist, not \"ldif\""},
      {{"prepare", kSampleCards, "--columns", "first=Vorname"}, 2, "reads as vCard"},
      {{"prepare", files_.Path("nofax.csv"), "--columns", "nick=x"}, 2, "\"nick\" is none of the keys"},
      {{"prepare", files_.Path("nofax.csv"), "--columns", "work-fax=Fax"},
       1,
       "the header has no column \"Fax\" (named by --columns)"},
      {{"prepare", kSampleCards, "--format", "vcard", "--columns", "first=Vorname"},
       2,
       "--columns applies to CSV files only"},
      {{"prepare", kSampleCards, "--format", "plist", "--charset", "CP1252"},
       2,
       "--charset applies to CSV and vCard files only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Faxbook(c.args);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(ReadFile(data_file) == before) << "the data file changed";
    struct stat now {};
    ASSERT_EQ(stat(data_file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "the data file was replaced";
  }
  // The one that is right once it says so (a book of one entry replaces the larger one only with --force).
  const ProcessResult latin1 =
      FaxbookOk({"prepare", files_.Path("latin1.csv"), "--charset", "ISO-8859-1", "--force"});
  EXPECT_NE(latin1.out.find("1 contact records, 1 fax entries"), std::string::npos) << latin1.out;
}

// The demonstration's sample cards: every card with a TEL of the fax type becomes an entry, as an
// independent count (Python over the file's lines) has it.
TEST_F(FaxbookImportE2e, TheSampleCardsGiveAnEntryForEveryCardWithAFax) {
  const ProcessResult counted = RunPython(
      "import re, sys\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "cards = text.split('BEGIN:VCARD')[1:]\n"
      "fax = [c for c in cards if re.search(r'^(\\w+\\.)?TEL[^:]*fax', c, re.I | re.M)]\n"
      "print(len(cards), len(fax))\n",
      {kSampleCards});
  ASSERT_EQ(counted.exit_status, 0) << counted.err;
  const std::string cards = counted.out.substr(0, counted.out.find(' '));
  const std::string faxes =
      counted.out.substr(counted.out.find(' ') + 1, counted.out.find('\n') - counted.out.find(' ') - 1);
  const ProcessResult prepared = FaxbookOk({"prepare", kSampleCards});
  EXPECT_NE(prepared.out.find("sample-contacts.vcf (vCard): " + cards + " contact records, " + faxes +
                              " fax entries"),
            std::string::npos)
      << prepared.out << " / " << counted.out;
}

}  // namespace
