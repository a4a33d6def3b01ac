// End-to-end tests of the rule that keeps a failed export from emptying the book: prepare refuses to
// replace a data file of entries with a book of none, or of fewer than half as many, unless --force;
// and it stops while an update holds faxbook's own lock. The real binary on the staged root.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/held_lock.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::HeldLock;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::ReadFileIfPresent;
using testing_support::TempDir;
using testing_support::WriteFile;

// A vCard 3.0 file of count people, each with a work fax, numbered from first.
std::string Cards(int count, int first = 0) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person" + n + ";Test;;;\r\nFN:Test Person" + n +
            "\r\nTEL;TYPE=FAX,WORK:+1 555 01" + n + "\r\nEND:VCARD\r\n";
  }
  return text;
}

class BookSafetyE2e : public faxbook_test::FaxbookSuite {
 protected:
  TempDir files_;
};

// Against a data file of 10 entries: what replaces it, and what is refused with both counts named
// and the data file left byte for byte.
TEST_F(BookSafetyE2e, ABookOfFarFewerEntriesReplacesTheDataFileOnlyWithForce) {
  WriteFile(files_.Path("ten.vcf"), Cards(10));
  WriteFile(files_.Path("empty.vcf"), "");
  WriteFile(files_.Path("header.csv"), "First Name,Last Name,Business Fax\r\n");
  WriteFile(files_.Path("nofax.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nofax;Nora;;;\r\nFN:Nora Nofax\r\nTEL;TYPE=WORK:+1 555 0100\r\n"
            "END:VCARD\r\n");
  WriteFile(files_.Path("four.vcf"), Cards(4, 100));
  WriteFile(files_.Path("five.vcf"), Cards(5, 100));
  const struct {
    std::vector<std::string> args;
    bool replaced;
    std::string said;  // on standard error when refused, on standard output when replaced
  } cases[] = {
      {{"prepare", files_.Path("empty.vcf")}, false, "replace a book of 10 entries with one of 0 entries"},
      {{"prepare", files_.Path("header.csv")}, false, "replace a book of 10 entries with one of 0 entries"},
      {{"prepare", files_.Path("nofax.vcf")}, false, "replace a book of 10 entries with one of 0 entries"},
      {{"prepare", files_.Path("four.vcf")},
       false,
       "replace a book of 10 entries with one of 4 entries, fewer than half as many"},
      {{"prepare", files_.Path("five.vcf")}, true, "5 fax entries"},
      {{"prepare", files_.Path("empty.vcf"), "--force"}, true, "0 fax entries"},
      {{"prepare", files_.Path("four.vcf"), "--force"}, true, "4 fax entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FaxbookOk({"prepare", files_.Path("ten.vcf"), "--force"});
    const std::string before = ReadFile(installed::DataFilePath());
    const ProcessResult result = Faxbook(c.args);
    if (c.replaced) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
      EXPECT_NE(ReadFile(installed::DataFilePath()), before);
    } else {
      EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
      EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("--force"), std::string::npos) << result.err;
      EXPECT_EQ(ReadFile(installed::DataFilePath()), before);
    }
  }
}

// A book whose document is larger than the property-list reader takes is counted all the same:
// one of a single entry does not replace it without --force.
TEST_F(BookSafetyE2e, ABookBeyondThePropertyListCapIsKeptToo) {
  WriteFile(files_.Path("big.vcf"), faxbook_test::LongCards(220000));
  WriteFile(files_.Path("one.vcf"), Cards(1));
  const ProcessResult big = FaxbookOk({"prepare", files_.Path("big.vcf")});
  ASSERT_NE(big.out.find("220,000 fax entries"), std::string::npos) << big.out;
  ASSERT_NE(big.out.find("compressed from 72,"), std::string::npos) << "a document over 64 MiB: " << big.out;
  const std::string before = ReadFile(installed::DataFilePath());

  const ProcessResult refused = Faxbook({"prepare", files_.Path("one.vcf")});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("replace a book of 220,000 entries with one of 1 entry"), std::string::npos)
      << refused.err;
  EXPECT_TRUE(ReadFile(installed::DataFilePath()) == before) << "the data file changed";
}

// With no book to lose (no data file, or one that holds none), an empty book is written.
TEST_F(BookSafetyE2e, AnEmptyBookIsWrittenWhereThereIsNoBookToLose) {
  WriteFile(files_.Path("empty.vcf"), "");
  ASSERT_FALSE(ReadFileIfPresent(installed::DataFilePath()));
  EXPECT_NE(FaxbookOk({"prepare", files_.Path("empty.vcf")}).out.find("0 fax entries"), std::string::npos);
  EXPECT_NE(FaxbookOk({"prepare", files_.Path("empty.vcf")}).out.find("wrote "), std::string::npos);
}

// While an update holds faxbook's own lock, prepare says so and changes nothing; once it is let go,
// prepare writes.
TEST_F(BookSafetyE2e, PrepareStopsWhileAnUpdateHoldsTheLock) {
  WriteFile(files_.Path("ten.vcf"), Cards(10));
  FaxbookOk({"prepare", files_.Path("ten.vcf")});
  const std::string before = ReadFile(installed::DataFilePath());
  WriteFile(files_.Path("eleven.vcf"), Cards(11));
  // faxbook's own lock, in the cache directory beside the data file, taken as an update takes it.
  const std::string lock_file = installed::SyncDirectoryPath() + "/faxbook-update.lock";
  if (!ReadFileIfPresent(lock_file)) WriteFile(lock_file, "");
  HeldLock lock(lock_file);
  ASSERT_TRUE(lock.held());
  const ProcessResult refused = Faxbook({"prepare", files_.Path("eleven.vcf")});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("an update ('faxbook update') is running"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(installed::DataFilePath()), before);
  lock.Release();
  EXPECT_NE(FaxbookOk({"prepare", files_.Path("eleven.vcf")}).out.find("11 fax entries"), std::string::npos);
}

}  // namespace
