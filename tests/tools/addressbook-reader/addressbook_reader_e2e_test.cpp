// Tests of the addressbook-reader tool on PPD files made here: the set it picks, what it prints,
// and its plain failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installed/version.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace {

using testing_support::MakeDirectories;
using testing_support::ProcessOptions;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

// The tool runs as a separate process from the build directory, so these tests see it only through
// its exit status, its two output streams and the files it writes.
const std::string kReader = std::string(TEST_BINARY_DIR) + "/addressbook-reader";

// A PPD file with keyword lines after its first line.
std::string Ppd(const std::string& keywords) {
  // NickName is put straight after the keywords, so a non-empty keywords string must end with a
  // newline or the two lines would run together.
  return "*PPD-Adobe: \"4.3\"\n" + keywords + "*NickName: \"Test Fax\"\n";
}

// A whole set: "hello world!" (aGVsbG8gd29ybGQh, 16 characters) in data lines of 10 and 6.
std::string WholeSet(int set, int sequence, const std::string& extra = "") {
  // ABLineSize is 16 more than the data characters of a full line: 10 + 16 = 26 here, as 243 + 16
  // = 259 in SetOf. ABLineCount and ABSize describe the two DH lines, so a change to the payload
  // has to change them too.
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
    // Each call writes to the same path, so a test that reads several sets has only the latest one
    // on disk, and must check a result before it relies on that file again.
    WriteFile(dir_.Path("queue.ppd"), Ppd(keywords));
    std::vector<std::string> args = {"--ppd", dir_.Path("queue.ppd")};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return RunProcess(kReader, args);
  }
  // GoogleTest builds a new fixture for each test, so tests do not share this directory or the
  // files in it.
  TempDir dir_;
};

TEST_F(AddressBookReaderTest, ReadsTheNewestWholeSet) {
  // Set 1 is newer; set 0 carries another book, which must not be read.
  std::string older = WholeSet(0, 12);
  // Ten characters replace ten, so the set still agrees with its ABSize of 16 and stays whole.
  // Only its lower sequence, 12 against 13, can rule it out, and its different bytes would show in
  // the output if it were read.
  older.replace(older.find("aGVsbG8gd2"), 10, "AAAAAAAAAA");
  auto result = Read(older + WholeSet(1, 13));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "hello world!");

  // Set 1 being written (SequenceEnd 0) is not whole: set 0 is read.
  std::string written = WholeSet(1, 14);
  // The 17 characters replaced are the keyword and its value 14. SequenceTop stays 14, so the two
  // sequence numbers of set 1 now disagree although its data lines are all there.
  written.replace(written.find("ABSequenceEnd: 14"), 17, "ABSequenceEnd: 0");
  result = Read(WholeSet(0, 13) + written);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "hello world!");

  // With --output the payload goes to the file and standard output stays empty.
  result = Read(WholeSet(0, 13), {"--output", dir_.Path("book.bin")});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ReadFile(dir_.Path("book.bin")), "hello world!");
}

TEST_F(AddressBookReaderTest, PrintsTheHeaderKeywords) {
  // The expected text has the keywords in the order WholeSet writes them, without the leading
  // star; the DH data lines and the NickName are left out.
  const auto result = Read(WholeSet(1, 20), {"--header"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "TK1ABSequenceTop=20\nTK1ABSequenceEnd=20\nTK1ABLineCount=2\nTK1ABSize=16\nTK1ABLineSize=26\n"
            "TK1ABSyncTime=today\n");
}

TEST_F(AddressBookReaderTest, FailuresArePlainAndExitWithOne) {
  struct Case {
    std::string name;
    std::string keywords;
    std::string message;
  };
  std::string missing_line = WholeSet(0, 10);
  // DH0001 is the last line of the set, so erasing to the end removes just that line, while
  // ABLineCount still promises 2.
  missing_line.erase(missing_line.find("*TK0DH0001"));
  std::string long_size = WholeSet(0, 10);
  // The lines still hold 10 + 6 = 16 characters, so the header is now one too high.
  long_size.replace(long_size.find("ABSize: 16"), 10, "ABSize: 17");
  std::string not_base64 = WholeSet(0, 10);
  // A full stop is outside the Base64 alphabet. The length stays 6, so the set passes the size
  // check and fails only when decoded.
  not_base64.replace(not_base64.find("9ybGQh"), 6, "9y.GQh");
  // In the second case both sequence numbers are 9 and agree, so the value itself is what is
  // refused. The cases after it use 10 and get past the choice of a set to their own errors.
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
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

// A whole set 0 whose data lines (243 characters each, LineSize 259) carry base64, with the given
// Version and Uncompress.
std::string SetOf(const std::string& base64, const std::string& version, const std::string& uncompress) {
  std::string lines;
  int count = 0;
  // The last piece may be shorter, as substr stops at the end of the string. For example, 500
  // characters give pieces of 243, 243 and 14 in DH0000 to DH0002, and count ends at 3, which
  // becomes ABLineCount.
  for (size_t at = 0; at < base64.size(); at += 243, ++count) {
    char keyword[32];
    std::snprintf(keyword, sizeof keyword, "*TK0DH%04d: ", count % 10000);  // fewer than 10,000 lines here
    lines += keyword + base64.substr(at, 243) + "\n";
  }
  // The header is built after the loop because it needs count. Line count and size always fit the
  // data, while version and uncompress go in unchecked, so a caller can make a set that is whole
  // yet contradicts its payload.
  return "*TK0ABSequenceTop: 10\n*TK0ABSequenceEnd: 10\n*TK0ABVersion: " + version +
         "\n*TK0ABLineCount: " + std::to_string(count) + "\n*TK0ABUncompress: " + uncompress +
         "\n*TK0ABSize: " + std::to_string(base64.size()) + "\n*TK0ABLineSize: 259\n" + lines;
}

// The Base64 of zlib's stream of what a Python expression makes, from python3's zlib.
std::string ZlibBase64(const std::string& expression) {
  // The empty end keeps Python's newline out of the result, where it would be counted in ABSize
  // and split a data line.
  const auto made = testing_support::RunPython("import base64, zlib\nprint(base64.b64encode(zlib.compress(" +
                                               expression + ")).decode(), end='')\n");
  // ASSERT_EQ cannot be used here, since it returns without a value and this function returns a
  // string.
  EXPECT_EQ(made.exit_status, 0) << made.err;
  return made.out;
}

// --document decodes the payload by the set's Version and checks it against its Uncompress; without
// it the payload comes out as the data lines carry it, whatever its Version.
TEST_F(AddressBookReaderTest, DocumentDecodesBothVersionsAndRefusesWhatDisagrees) {
  const std::string plain = "aGVsbG8gd29ybGQh";  // "hello world!"
  const std::string compressed = ZlibBase64("b'hello world!'");
  const std::string bomb = ZlibBase64("bytes(1000000)");  // 1 MB of zeros in a few lines
  struct Case {
    std::string name;
    std::string keywords;
    std::string document;  // empty: refused
    std::string message;
  };
  // The text is 12 bytes long, so 11 and 13 miss it by one on either side, and Versions 0 and 3
  // lie just outside the two known ones. The last case uses WholeSet because SetOf always writes a
  // Version.
  const std::vector<Case> cases = {
      {"Version 1", SetOf(plain, "1", "12"), "hello world!", ""},
      {"Version 2", SetOf(compressed, "2", "12"), "hello world!", ""},
      {"Version 1, Uncompress too large", SetOf(plain, "1", "13"), "", "Uncompress says 13"},
      {"Version 2, Uncompress too small", SetOf(compressed, "2", "11"), "", "more than the 11 bytes"},
      {"Version 2, Uncompress too large", SetOf(compressed, "2", "13"), "", "inflates to 12 bytes"},
      {"a stream that inflates far past Uncompress", SetOf(bomb, "2", "1000"), "",
       "more than the 1000 bytes"},
      {"Version 2 that is no stream", SetOf(plain, "2", "12"), "", "not a valid zlib stream"},
      {"Version 3", SetOf(plain, "3", "12"), "", "payload Version 3 is unknown"},
      {"Version 0", SetOf(plain, "0", "12"), "", "payload Version 0 is unknown"},
      {"no Version", WholeSet(0, 10), "", "set 0 has no TK0ABVersion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading without --document must succeed for every case, which shows that the set is whole
    // and that a refusal below comes from decoding the document.
    const auto raw = Read(c.keywords);
    EXPECT_EQ(raw.exit_status, 0) << raw.err;
    const auto result = Read(c.keywords, {"--document"});
    if (c.document.empty()) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      // The first fragment is common to all refusals; the second tells which check refused this
      // case.
      EXPECT_NE(result.err.find("cannot be decoded: "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.out, c.document);
    }
  }
  // The payload as carried is the stream itself.
  const auto raw = Read(SetOf(compressed, "2", "12"), {"--output", dir_.Path("payload.z")});
  // A failed read ends the test here, as the Python step below needs payload.z.
  ASSERT_EQ(raw.exit_status, 0) << raw.err;
  const auto inflated = testing_support::RunPython(
      "import sys, zlib\nprint(zlib.decompress(open(sys.argv[1], 'rb').read()).decode(), end='')\n",
      {dir_.Path("payload.z")});
  EXPECT_EQ(inflated.out, "hello world!");
}

TEST_F(AddressBookReaderTest, AnUnknownQueueOrAMissingFileIsReported) {
  MakeDirectories(dir_.Path("cups/ppd"));
  ProcessOptions options;
  // No scheduler can be reached at this socket path, and the server root below has an empty ppd
  // directory, so the queues of the machine running the test cannot affect the result.
  options.env["CUPS_SERVER"] = "/nonexistent/cups.sock";
  options.env["CUPS_SERVERROOT"] = dir_.Path("cups");
  auto result = RunProcess(kReader, {"--queue", "nosuch"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("no PPD for the queue nosuch"), std::string::npos) << result.err;

  result = RunProcess(kReader, {"--ppd", dir_.Path("missing.ppd")});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("cannot open the PPD " + dir_.Path("missing.ppd")), std::string::npos)
      << result.err;
}

// Usage errors exit with 2, as those of faxbook do.
TEST_F(AddressBookReaderTest, BadArgumentsShowTheUsage) {
  // In turn: no source, two sources, an option without its value, an unknown option, a stray
  // argument, and a value given to a flag. The file x is never created, yet status 2 is expected
  // instead of the 1 for a missing PPD, so the arguments must be checked before the file is
  // opened.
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
  // Help that was asked for goes to standard output with status 0, unlike the usage text after an
  // error, which goes to standard error.
  const auto help = RunProcess(kReader, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--queue NAME"), std::string::npos);
}

TEST_F(AddressBookReaderTest, VersionIsTheProjectVersion) {
  const auto result = RunProcess(kReader, {"--version"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, std::string("addressbook-reader ") + installed::kProjectVersion + "\n");
}

TEST_F(AddressBookReaderTest, OptionValuesMayFollowAnEqualsSign) {
  // The file is written here directly because Read passes --ppd and its path as two separate
  // arguments.
  WriteFile(dir_.Path("queue.ppd"), Ppd(WholeSet(0, 13)));
  const auto result = RunProcess(kReader, {"--ppd=" + dir_.Path("queue.ppd")});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "hello world!");
}

}  // namespace
