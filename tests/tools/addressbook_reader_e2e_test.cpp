// Tests of the addressbook-reader tool on PPD files made here: the set it picks, what it prints,
// and its plain failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installed/version.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::MakeDirectories;
using testing_support::ProcessOptions;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kReader = std::string(TEST_BINARY_DIR) + "/addressbook-reader";

// A PPD file with keyword lines after its first line.
std::string Ppd(const std::string& keywords) {
  // The keyword lines must end with their own newline, since "*NickName" follows them directly.
  // With no keywords the result is still a PPD file of two lines, which the "no set" case relies
  // on.
  return "*PPD-Adobe: \"4.3\"\n" + keywords + "*NickName: \"Test Fax\"\n";
}

// A whole set: "hello world!" (aGVsbG8gd29ybGQh, 16 characters) in data lines of 10 and 6.
std::string WholeSet(int set, int sequence, const std::string& extra = "") {
  // Each line of the set starts with this prefix, such as "*TK1" for set 1. ABSize counts the
  // Base64 characters (10 + 6 = 16), not the 12 bytes they decode to, and both sequence keywords
  // carry the same number. A test that breaks a set changes one of these texts and keeps the
  // others in step.
  const std::string p = "*TK" + std::to_string(set);
  return p + "ABSequenceTop: " + std::to_string(sequence) + "\n" + p +
         "ABSequenceEnd: " + std::to_string(sequence) + "\n" + p + "ABLineCount: 2\n" + p + "ABSize: 16\n" +
         p + "ABLineSize: 26\n" + p + "ABSyncTime: today\n" + p + "DH0000: aGVsbG8gd2\n" + p +
         "DH0001: 9ybGQh\n" + extra;
}

class AddressBookReaderTest : public ::testing::Test {
 protected:
  // Runs the tool on a PPD file holding keywords.
  testing_support::ProcessResult Read(const std::string& keywords, std::vector<std::string> extra_args = {}) {
    // Each call overwrites queue.ppd, so one test can read several PPD files in turn.
    WriteFile(dir_.Path("queue.ppd"), Ppd(keywords));
    std::vector<std::string> args = {"--ppd", dir_.Path("queue.ppd")};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return RunProcess(kReader, args);
  }
  // GoogleTest builds a new fixture for each test, so no test sees the files of another.
  TempDir dir_;
};

// Checks the choice between two sets: the higher sequence number wins, provided the set is whole.
// The book has to reach standard output byte for byte, without a newline added.
TEST_F(AddressBookReaderTest, ReadsTheNewestWholeSet) {
  // Set 1 is newer; set 0 carries another book, which must not be read.
  std::string older = WholeSet(0, 12);
  // The replacement has the same 10 characters and is valid Base64, so set 0 stays whole and could
  // be decoded. Only its lower sequence number, 12 against 13, keeps it from being read, and a
  // wrong choice would show in the output.
  older.replace(older.find("aGVsbG8gd2"), 10, "AAAAAAAAAA");
  auto result = Read(older + WholeSet(1, 13));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "hello world!");

  // Set 1 being written (SequenceEnd 0) is not whole: set 0 is read.
  std::string written = WholeSet(1, 14);
  // The replaced text "ABSequenceEnd: 14" is 17 characters long. SequenceTop stays 14, above the
  // 13 of set 0, so a reader that looked at SequenceTop alone would choose the unfinished set.
  written.replace(written.find("ABSequenceEnd: 14"), 17, "ABSequenceEnd: 0");
  result = Read(WholeSet(0, 13) + written);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "hello world!");

  // With --output the book goes to the file and standard output stays empty.
  result = Read(WholeSet(0, 13), {"--output", dir_.Path("book.bin")});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ReadFile(dir_.Path("book.bin")), "hello world!");
}

TEST_F(AddressBookReaderTest, PrintsTheHeaderKeywords) {
  // The output drops the leading asterisk and writes "=" for ": ", in the order of the PPD file.
  // The two data lines are not part of it.
  const auto result = Read(WholeSet(1, 20), {"--header"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "TK1ABSequenceTop=20\nTK1ABSequenceEnd=20\nTK1ABLineCount=2\nTK1ABSize=16\nTK1ABLineSize=26\n"
            "TK1ABSyncTime=today\n");
}

// Each case starts from a set that would be read and breaks one thing, so the message shows which
// check refused it.
TEST_F(AddressBookReaderTest, FailuresArePlainAndExitWithOne) {
  struct Case {
    std::string name;
    std::string keywords;
    std::string message;
  };
  // The erase runs to the end of the text, and the second data line is the last one there.
  // ABLineCount still says 2, so the reader has to notice that the line is missing.
  std::string missing_line = WholeSet(0, 10);
  missing_line.erase(missing_line.find("*TK0DH0001"));
  std::string long_size = WholeSet(0, 10);
  // The data lines keep their 16 characters while ABSize claims 17.
  long_size.replace(long_size.find("ABSize: 16"), 10, "ABSize: 17");
  std::string not_base64 = WholeSet(0, 10);
  // The dot is outside the Base64 alphabet. The piece keeps its 6 characters, so the total still
  // matches ABSize and the failure comes from the decoding.
  not_base64.replace(not_base64.find("9ybGQh"), 6, "9y.GQh");
  // Sequence number 9 leaves no whole set, while the sets numbered 10 in the next cases get as far
  // as their data lines. That puts the lower limit at 10.
  const std::vector<Case> cases = {
      {"no set", "", "no whole address-book set"},
      {"sequence out of range", WholeSet(0, 9), "no whole address-book set"},
      {"missing data line", missing_line, "data line TK0DH0001 of set 0 is missing"},
      {"length mismatch", long_size, "hold 16 characters, but TK0ABSize is 17"},
      {"not Base64", not_base64, "not valid Base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Read(c.keywords);
    EXPECT_EQ(result.exit_status, 1);
    // A failed read must print nothing on standard output, or a caller that pipes it would take a
    // part of a book for a whole one.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST_F(AddressBookReaderTest, AnUnknownQueueOrAMissingFileIsReported) {
  // The ppd directory exists but is empty, and CUPS_SERVER names a socket that does not exist.
  // Neither the server nor the directory can supply the queue, whatever CUPS setup the test
  // machine has.
  MakeDirectories(dir_.Path("cups/ppd"));
  ProcessOptions options;
  options.env["CUPS_SERVER"] = "/nonexistent/cups.sock";
  options.env["CUPS_SERVERROOT"] = dir_.Path("cups");
  auto result = RunProcess(kReader, {"--queue", "nosuch"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("no PPD for the queue nosuch"), std::string::npos) << result.err;

  // A file named with --ppd needs no CUPS, so this run does without the environment set above.
  result = RunProcess(kReader, {"--ppd", dir_.Path("missing.ppd")});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("cannot open the PPD " + dir_.Path("missing.ppd")), std::string::npos)
      << result.err;
}

// Usage errors exit with 2, as those of faxbook do.
TEST_F(AddressBookReaderTest, BadArgumentsShowTheUsage) {
  // The cases in order: no source, two sources, an option without its value, an unknown option, a
  // stray argument, and a value given to a flag that takes none.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--queue", "a", "--ppd", "b"},
                                             {"--ppd"},
                                             {"--ppd", "x", "--bogus"},
                                             {"--ppd", "x", "stray"},
                                             {"--header=yes", "--ppd", "x"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto result = RunProcess(kReader, args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: addressbook-reader"), std::string::npos) << result.err;
  }
  // Help that was asked for is a success: it goes to standard output with status 0, while the
  // usage after an error goes to standard error.
  const auto help = RunProcess(kReader, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--queue NAME"), std::string::npos);
}

TEST_F(AddressBookReaderTest, VersionIsTheProjectVersion) {
  // The expected text is built from the project's constant, so a new version number needs no
  // change here.
  const auto result = RunProcess(kReader, {"--version"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, std::string("addressbook-reader ") + installed::kProjectVersion + "\n");
}

TEST_F(AddressBookReaderTest, OptionValuesMayFollowAnEqualsSign) {
  // The file is written here because Read passes the path as a separate argument, and this test
  // needs the joined form "--ppd=path".
  WriteFile(dir_.Path("queue.ppd"), Ppd(WholeSet(0, 13)));
  const auto result = RunProcess(kReader, {"--ppd=" + dir_.Path("queue.ppd")});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "hello world!");
}

}  // namespace
