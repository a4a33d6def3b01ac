// End-to-end tests of faxbook prepare with the exports of Windows programs and other languages:
// files that are not UTF-8 (with and without --charset, CSV and vCard), localized column names,
// and contacts given on standard input ("prepare -").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the faxbook program on contact exports that hold non-ASCII bytes and checks its exit
// status, its messages and the data file it leaves. Two table-driven tests cover prepare alone,
// one reading named files and the other standard input; each case starts without a data file, so
// the file's presence afterwards tells whether that run wrote it. The last test follows the German
// rows through prepare, register and sync on a private CUPS scheduler and reads them back with
// show. The byte strings below are shared by the tests, so a changed row also changes the expected
// counts, byte positions and names.
const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kFilter = std::string(TEST_BINARY_DIR) + "/commandFilter";
// Built from kSourceDir when the program starts. Constants of one source file are initialized from
// top to bottom, so kSourceDir has to stay above this line and the next.
const std::string kFaxPpd = kSourceDir + "/resources/fax.ppd";
const std::string kSamplePlist = kSourceDir + "/resources/sample-contacts.plist";

// A German mail program's export in Windows-1252 ("ü" is 0xFC, the quotes 0x84 and 0x93).
constexpr char kGermanRows[] =
    "Anrede;Vorname;Nachname;Firma;Abteilung;Position;Fax gesch\xE4"
    "ftlich;Fax privat\r\n"
    "Dr.;J\xFCrgen;M\xFCller;B\xFCro K\xF6ln;Einkauf;Leiter;+49 221 555 0101;+49 221 555 0102\r\n"
    ";;;\x84Gr\xFCn & Co\x93;;;+49 221 555 0200;\r\n";
// A vCard 3.0 in Latin-1 without a CHARSET parameter.
constexpr char kLatinCard[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;J\xFCrgen;;;\r\nFN:J\xFCrgen M\xFCller\r\n"
    "TEL;TYPE=FAX,HOME:+49 221 555 0102\r\nEND:VCARD\r\n";

// Adds piped input and a scratch directory to the shared suite. The suite's Faxbook serves the
// runs that need no input.
class PrepareExportsE2e : public faxbook_test::FaxbookSuite {
 protected:
  // faxbook with the bytes given on its standard input.
  ProcessResult FaxbookWithInput(const std::vector<std::string>& args, const std::string& input) {
    ProcessOptions options;
    // The scheduler's environment is added only while it runs. The prepare-only tests never start
    // it, and the last test starts it before its first faxbook call.
    if (cupsd_.running()) options.env = cupsd_.ClientEnv();
    options.stdin_bytes = input;
    options.timeout_seconds = 120;
    return RunProcess(faxbook_test::kFaxbook, args, options);
  }

  TempDir files_;
};

// Each export: refused without --charset, the message naming the option; read with it.
TEST_F(PrepareExportsE2e, FilesThatAreNotUtf8AreReadWithTheirCharacterSet) {
  WriteFile(files_.Path("german.csv"), kGermanRows);
  WriteFile(files_.Path("latin.vcf"), kLatinCard);
  const struct {
    std::vector<std::string> args;
    int exit_status;
    std::string said;
  } cases[] = {
      {{"prepare", files_.Path("german.csv")},
       1,
       files_.Path("german.csv") +
           ": line 1, column \"header 7\": the byte 0xE4 at byte 10 is not UTF-8 (if the "
           "file is not UTF-8, give its character set: --charset WINDOWS-1252"},
      {{"prepare", files_.Path("latin.vcf")},
       1,
       files_.Path("latin.vcf") +
           ": card 1, line 4: FN: the byte 0xFC at byte 2 is not UTF-8 (if the file is "
           "not UTF-8, give its character set: --charset WINDOWS-1252"},
      {{"prepare", files_.Path("german.csv"), "--charset", "WINDOWS-1252"},
       0,
       "german.csv (CSV): 2 contact records, 2 fax entries"},
      {{"prepare", files_.Path("latin.vcf"), "--charset", "ISO-8859-1"},
       0,
       "latin.vcf (vCard): 1 contact records, 1 fax entries"},
      {{"prepare", files_.Path("latin.vcf"), "--format", "vcard", "--charset", "latin1"},
       0,
       "latin.vcf (vCard): 1 contact records, 1 fax entries"},
      {{"prepare", kSamplePlist, "--charset", "WINDOWS-1252"},
       2,
       "--charset applies to CSV and vCard files only, and " + kSamplePlist + " reads as a property list"},
      {{"prepare", files_.Path("latin.vcf"), "--format", "vcard", "--columns", "first=Vorname"},
       2,
       "--columns applies to CSV files only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A file left by an earlier successful case would make a refused one look as if it had written
    // data.
    std::filesystem::remove(installed::DataFilePath());
    const ProcessResult result = Faxbook(c.args);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
    // Success is reported on standard output and refusals on standard error, so the text is looked
    // for only in the stream that fits the expected status.
    EXPECT_NE((c.exit_status == 0 ? result.out : result.err).find(c.said), std::string::npos)
        << result.out << result.err;
    // Holds in both directions: status 0 must leave a data file, and any other status must leave
    // none.
    EXPECT_EQ(std::filesystem::exists(installed::DataFilePath()), c.exit_status == 0);
  }
}

// "prepare -": the contacts come from standard input in the format --format names, within the
// same cap as a file; without --format, from nothing, or over the cap, nothing is written.
TEST_F(PrepareExportsE2e, ContactsAreReadFromStandardInput) {
  // The last two cases show that the cap depends on the format. (64u << 20) + 1 is 67108865 bytes,
  // one more than 64 MiB: as a property list that is refused, while a vCard followed by as many
  // newlines is still read as one record. The unsigned literal and the shift stay well within 32
  // bits.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int exit_status;
    std::string said;
  } cases[] = {
      {"a CSV export",
       {"prepare", "-", "--format", "csv", "--charset", "CP1252"},
       kGermanRows,
       0,
       "standard input (CSV): 2 contact records, 2 fax entries"},
      {"a vCard",
       {"prepare", "-", "--format", "vcard", "--charset", "ISO-8859-1"},
       kLatinCard,
       0,
       "standard input (vCard): 1 contact records, 1 fax entries"},
      {"a property list",
       {"prepare", "-", "--format", "plist"},
       ReadFile(kSamplePlist),
       0,
       "standard input (property list): "},
      {"no --format",
       {"prepare", "-"},
       kLatinCard,
       2,
       "reading the contacts from standard input (\"-\") needs --format vcard, csv or plist"},
      {"nothing", {"prepare", "-", "--format", "csv"}, "", 1, "standard input: no header row"},
      {"not a property list",
       {"prepare", "-", "--format", "plist"},
       kLatinCard,
       1,
       "standard input is not a property list"},
      {"a vCard larger than a property list may be",
       {"prepare", "-", "--format", "vcard", "--charset", "ISO-8859-1"},
       kLatinCard + std::string((64u << 20) + 1, '\n'),
       0,
       "standard input (vCard): 1 contact records, 1 fax entries"},
      {"a property list over its cap",
       {"prepare", "-", "--format", "plist"},
       std::string((64u << 20) + 1, '\n'),
       1,
       "standard input is larger than 64 MiB, more than a contacts file may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for each case, since successful and refused inputs alternate in the table.
    std::filesystem::remove(installed::DataFilePath());
    const ProcessResult result = FaxbookWithInput(c.args, c.input);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
    EXPECT_NE((c.exit_status == 0 ? result.out : result.err).find(c.said), std::string::npos)
        << result.out << result.err;
    EXPECT_EQ(std::filesystem::exists(installed::DataFilePath()), c.exit_status == 0);
  }
}

// The German export, piped in and read as Windows-1252, reaches the queue's PPD with its names,
// company and department as the export has them.
TEST_F(PrepareExportsE2e, ALocalizedExportReachesTheQueueWithItsNames) {
  // The order matters from here on: the queue must exist before register names it, and sync needs
  // the data that prepare wrote.
  ASSERT_TRUE(cupsd_.Start(kFilter));
  ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));
  const ProcessResult prepared =
      FaxbookWithInput({"prepare", "-", "--format", "csv", "--charset", "WINDOWS-1252"}, kGermanRows);
  ASSERT_EQ(prepared.exit_status, 0) << prepared.err;
  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax", "--no-progress"});
  const std::string shown = FaxbookOk({"show", "fax"}).out;
  // The expected text is UTF-8 while the input was Windows-1252: bytes 0x84 and 0x93 must come
  // back as U+201E and U+201C. The first row contributes its private number ending in 0102, and
  // the second, which has a company but no person, its business number ending in 0200.
  for (const char* expected : {"Jürgen Müller", "+49 221 555 0102", "Büro Köln", "Einkauf", "Dr.",
                               "\u201eGrün & Co\u201c", "+49 221 555 0200"}) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
  }
  // Finding the right values is not enough, because a wrong column could be shown beside them;
  // these two checks rule out the person's business number and the job title.
  EXPECT_EQ(shown.find("+49 221 555 0101"), std::string::npos) << "a person's work fax was taken\n" << shown;
  EXPECT_EQ(shown.find("Leiter"), std::string::npos) << "the job title took the department's place\n"
                                                     << shown;
}

}  // namespace
