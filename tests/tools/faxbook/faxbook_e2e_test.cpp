// End-to-end tests of the companion tool faxbook: the real binary on the build's staged root, the
// real filter behind a private cupsd, and python3's plistlib as the independent reader of what the
// tool writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "installed/fixed_paths.h"
#include "installed/version.h"
#include "platform/decimal.h"
#include "support/held_lock.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::HeldLock;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunPlistOracle;
using testing_support::RunProcess;
using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kBinaryDir = TEST_BINARY_DIR;
using faxbook_test::kFaxbook;
const std::string kFilter = kBinaryDir + "/commandFilter";
const std::string kFaxPpd = kSourceDir + "/resources/fax.ppd";
const std::string kSampleContacts = kSourceDir + "/resources/sample-contacts.plist";

// The 32-bit big-endian number at offset of bytes.
uint32_t BigEndian32(const std::string& bytes, size_t offset) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + 3]));
}

// The number in "NAME: 1,234 WHAT" style output after prefix, commas removed, or -1.
int64_t NumberAfter(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + prefix.size();
       i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ','); ++i) {
    if (text[i] != ',') digits += text[i];
  }
  return digits.empty() ? -1 : std::stoll(digits);
}

// Writes a contacts property list of count people, each with a home fax number, to path.
void WriteGeneratedContacts(const std::string& path, int count) {
  const ProcessResult made =
      RunPlistOracle("write", {path, "xml",
                               "{'contacts': [{'firstName': 'Person%05d' % i, 'lastName': 'Generated', "
                               "'phone': ['_$!<HomeFAX>!$_', '+1 555 %07d' % i]} for i in range(" +
                                   std::to_string(count) + ")]}"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
}

class FaxbookE2e : public faxbook_test::FaxbookSuite {
 protected:
  // Starts the private scheduler with the built filter and the fax queue "fax".
  void StartScheduler() {
    ASSERT_TRUE(cupsd_.Start(kFilter));
    ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));
  }

  // What plistlib reads from the state file, printed by expression (a Python expression of d, the
  // value, and raw, the bytes).
  std::string StateFileSays(const std::string& expression) {
    const ProcessResult read =
        RunPlistOracle("print", {installed::StateFilePath(), "repr(" + expression + ")"});
    EXPECT_EQ(read.exit_status, 0) << read.err;
    return read.out;
  }

  // The value of "*KEYWORD:" in the queue's PPD as the scheduler keeps it, or nullopt.
  std::optional<std::string> PpdValue(const std::string& keyword) {
    const std::string text = "\n" + ReadFile(cupsd_.QueuePpdPath("fax"));
    const std::string marker = "\n*" + keyword + ": ";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + marker.size();
    return text.substr(start, text.find('\n', start) - start);
  }

  TempDir files_;
};

// prepare writes the header fields it is given (or its defaults) and a payload of fax entries that
// python3 reads: zlib's stream of a property list for Version 2, the property list itself for 1.
TEST_F(FaxbookE2e, PrepareWritesTheHeaderAndAPayloadOfFaxEntries) {
  struct Case {
    std::vector<std::string> options;
    bool compressed;
    uint32_t version;
    std::optional<uint32_t> uncompress;  // nullopt: the document's length
    uint32_t line_size;
  };
  const Case cases[] = {
      {{}, true, 2, std::nullopt, 256},
      {{"--uncompressed"}, false, 1, std::nullopt, 256},
      {{"--line-size", "80", "--version", "7", "--uncompress=4294967295"}, true, 7, 4294967295u, 80},
      {{"--line-size", "17", "--uncompressed"}, false, 1, std::nullopt, 17},
      {{"--line-size", "259", "--version", "0", "--uncompressed"}, false, 0, std::nullopt, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"prepare", kSampleContacts};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult result = FaxbookOk(args);
    const std::string file = ReadFile(installed::DataFilePath());
    ASSERT_GT(file.size(), 256u);
    const std::string payload = file.substr(256);
    EXPECT_EQ(BigEndian32(file, 0), c.version);
    EXPECT_EQ(BigEndian32(file, 8), c.line_size);
    EXPECT_EQ(file.substr(12, 20), std::string(20, '\0'));
    const std::string sync_time = file.substr(32, file.find('\0', 32) - 32);
    EXPECT_TRUE(std::regex_match(sync_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << sync_time;
    EXPECT_EQ(file.substr(32 + sync_time.size(), 256 - 32 - sync_time.size()),
              std::string(256 - 32 - sync_time.size(), '\0'));

    // The counts the tool reports are those of the file it wrote.
    const int64_t entries = NumberAfter(result.out, "contact records, ");
    EXPECT_EQ(NumberAfter(result.out, "book: "), static_cast<int64_t>(payload.size())) << result.out;
    const int64_t base64 = (static_cast<int64_t>(payload.size()) + 2) / 3 * 4;
    const int64_t capacity = c.line_size - 16;
    EXPECT_EQ(NumberAfter(result.out, "Base64 characters, "), (base64 + capacity - 1) / capacity)
        << result.out;

    // The document as the payload carries it: inflated by Python's zlib when compressed.
    WriteFile(files_.Path("payload"), payload);
    const ProcessResult inflated = RunPython(
        "import sys, zlib\n"
        "payload = open(sys.argv[1], 'rb').read()\n"
        "document = zlib.decompress(payload) if sys.argv[2] == 'compressed' else payload\n"
        "open(sys.argv[3], 'wb').write(document)\n",
        {files_.Path("payload"), c.compressed ? "compressed" : "plain", files_.Path("payload.plist")});
    ASSERT_EQ(inflated.exit_status, 0) << inflated.err;
    const ProcessResult shape = RunPlistOracle(
        "check", {files_.Path("payload.plist"), "-",
                  "d['Version'] == 1 and all(isinstance(e['IsCompany'], bool) for e in d['Entries'])"});
    ASSERT_EQ(shape.exit_status, 0) << shape.err;
    const ProcessResult read =
        RunPlistOracle("print", {files_.Path("payload.plist"),
                                 "'%d %d %s' % (len(raw), len(d['Entries']), "
                                 "{e.get('Name'): e['Fax'] for e in d['Entries']}.get('José Gómez'))"});
    ASSERT_EQ(read.exit_status, 0) << read.err;
    const int64_t document_length = NumberAfter(read.out, "");
    EXPECT_EQ(read.out,
              std::to_string(document_length) + " " + std::to_string(entries) + " +34 621 613 628\n");
    EXPECT_EQ(BigEndian32(file, 4), c.uncompress.value_or(static_cast<uint32_t>(document_length)));
    if (c.compressed) {
      EXPECT_LT(payload.size() * 4, static_cast<size_t>(document_length))
          << "the sample book compresses well";
      EXPECT_NE(
          result.out.find("(Version 2, compressed from " + platform::WithThousands(document_length) + ")"),
          std::string::npos)
          << result.out;
    } else {
      EXPECT_NE(result.out.find("(Version 1, uncompressed)"), std::string::npos) << result.out;
    }
  }
}

// A book that would keep the scheduler busy is written only with --force; one that four base-36
// digits cannot number is never written.
TEST_F(FaxbookE2e, PrepareWarnsAboutSlowBooksAndRefusesImpossibleOnes) {
  // At LineSize 17 every data line carries one Base64 character.
  const std::string slow = files_.Path("slow.plist");
  const std::string impossible = files_.Path("impossible.plist");
  WriteGeneratedContacts(slow, 1000);
  WriteGeneratedContacts(impossible, 14000);

  ProcessResult refused = Faxbook({"prepare", slow, "--line-size", "17", "--uncompressed"});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  const int64_t lines = NumberAfter(refused.out, "Base64 characters, ");
  EXPECT_GE(lines, 100000) << refused.out;
  EXPECT_LE(lines, 1679616) << refused.out;
  EXPECT_NE(refused.err.find("warning: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("scheduler"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));

  // The same book at the default LineSize is fine and needs no warning.
  ProcessResult fine = FaxbookOk({"prepare", slow, "--uncompressed"});
  EXPECT_EQ(fine.err, "");
  std::filesystem::remove(installed::DataFilePath());

  ProcessResult forced = FaxbookOk({"prepare", slow, "--line-size", "17", "--force", "--uncompressed"});
  EXPECT_NE(forced.err.find("warning: "), std::string::npos) << forced.err;
  EXPECT_EQ(BigEndian32(ReadFile(installed::DataFilePath()), 8), 17u);
  std::filesystem::remove(installed::DataFilePath());

  ProcessResult too_many = Faxbook({"prepare", impossible, "--line-size", "17", "--force", "--uncompressed"});
  EXPECT_EQ(too_many.exit_status, 1) << too_many.out << too_many.err;
  EXPECT_GT(NumberAfter(too_many.out, "Base64 characters, "), 1679616) << too_many.out;
  EXPECT_NE(too_many.err.find("refusing"), std::string::npos) << too_many.err;
  EXPECT_NE(too_many.err.find("1,679,616"), std::string::npos) << too_many.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
}

// Bad input of prepare: a message naming the problem, a non-zero exit, and no data file.
TEST_F(FaxbookE2e, PrepareRefusesBadInput) {
  WriteFile(files_.Path("not-a-plist"), "this is not a property list");
  WriteFile(files_.Path("wrong-shape.plist"),
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>contacts</string></plist>");
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string message;
  };
  const Case cases[] = {
      {{"prepare", files_.Path("missing.plist")}, 1, "cannot read the contacts file"},
      {{"prepare", files_.path()}, 1, "cannot read the contacts file"},
      {{"prepare", files_.Path("not-a-plist")}, 1, "is not a property list"},
      {{"prepare", files_.Path("wrong-shape.plist")}, 1, "wrong-shape.plist"},
      {{"prepare", kSampleContacts, "--line-size", "16"}, 2, "--line-size must lie from 17 to 259"},
      {{"prepare", kSampleContacts, "--line-size", "260"}, 2, "--line-size must lie from 17 to 259"},
      {{"prepare", kSampleContacts, "--line-size", "8x"}, 2, "--line-size takes a number"},
      {{"prepare", kSampleContacts, "--line-size"}, 2, "--line-size needs a value"},
      {{"prepare", kSampleContacts, "--version", "-1"}, 2, "--version takes a number"},
      {{"prepare", kSampleContacts, "--uncompress", "4294967296"}, 2, "--uncompress takes a number"},
      {{"prepare", kSampleContacts, "--colour"}, 2, "unknown option --colour"},
      {{"prepare"}, 2, "missing argument"},
      {{"prepare", kSampleContacts, "extra"}, 2, "unexpected argument \"extra\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Faxbook(c.args);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  }
}

// register creates a missing state file (0666) and otherwise changes only the planning keys of
// its own entry, whatever else the file holds, binary or XML.
TEST_F(FaxbookE2e, RegisterCreatesTheStateFileOrUpdatesTheEntryKeepingEverythingElse) {
  StartScheduler();
  FaxbookOk({"register", "fax"});
  struct stat info {};
  ASSERT_EQ(stat(installed::StateFilePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(
      StateFileSays("d"),
      "{'QueueArray': [{'QueueName': 'fax', 'ABSetNumber': 0, 'LineMaxCount': 0, 'DeleteLineInfo': []}]}\n");

  // A binary state file written by someone else, with keys and entries the tool does not own.
  const ProcessResult written = RunPlistOracle(
      "write",
      {installed::StateFilePath(), "binary",
       "{'Other': {'nested': [1, 2.5, b'x']}, 'QueueArray': ["
       "{'QueueName': 'fax2', 'ABSetNumber': 1}, "
       "'not an entry', "
       "{'QueueName': 'fax', 'Custom': 'keep me', 'JobID': 41, 'ABSetNumber': 1, 'LastReply': 'LastReply'}, "
       "{'QueueName': 'fax', 'Custom': 'second entry of the same name'}], "
       "'Cancel': 'no'}"});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  chmod(installed::StateFilePath().c_str(), 0600);
  const ProcessResult updated = FaxbookOk({"register", "fax"});
  EXPECT_NE(updated.out.find("updated fax"), std::string::npos) << updated.out;
  EXPECT_EQ(StateFileSays("d"),
            "{'Other': {'nested': [1, 2.5, b'x']}, 'QueueArray': [{'QueueName': 'fax2', 'ABSetNumber': 1}, "
            "'not an entry', {'QueueName': 'fax', 'Custom': 'keep me', 'JobID': 41, 'ABSetNumber': 0, "
            "'LastReply': 'LastReply', 'LineMaxCount': 0, 'DeleteLineInfo': []}, "
            "{'QueueName': 'fax', 'Custom': 'second entry of the same name'}], 'Cancel': 'no'}\n");
  ASSERT_EQ(stat(installed::StateFilePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(StateFileSays("raw[:6]"), "b'<?xml '\n");
}

// A whole round: prepare, register, sync (committed into set 0), show, sync again (set 1 takes
// over), and the entry as the filter left it.
TEST_F(FaxbookE2e, SyncCommitsAndShowPrintsTheBook) {
  StartScheduler();
  const ProcessResult prepared = FaxbookOk({"prepare", kSampleContacts});
  const int64_t lines = NumberAfter(prepared.out, "Base64 characters, ");
  FaxbookOk({"register", "fax"});

  const ProcessResult first = FaxbookOk({"sync", "fax"});
  EXPECT_NE(first.out.find("committed: set 0, sequence 10, " + std::to_string(lines) + " data lines"),
            std::string::npos)
      << first.out;
  // Without a terminal the progress comes as plain lines, never as a redrawn bar.
  EXPECT_EQ(first.out.find('\r'), std::string::npos);
  EXPECT_EQ(PpdValue("TK0ABSequenceEnd"), "10");
  EXPECT_EQ(PpdValue("TK0ABLineCount"), std::to_string(lines));

  const ProcessResult shown = FaxbookOk({"show", "fax"});
  EXPECT_EQ(shown.out.rfind("set 0, sequence 10, ", 0), 0u) << shown.out;
  for (const char* name : {"José Gómez", "Lindström Björn", "張 家豪", "Krämer Käthe"}) {
    EXPECT_NE(shown.out.find(name), std::string::npos) << name << "\n" << shown.out;
  }
  // Every fax number starts in the FAX column, by display width (wide characters count two).
  {
    ProcessOptions options;
    options.stdin_bytes = shown.out;
    const ProcessResult checked = RunPython(
        "import sys, unicodedata\n"
        "def width(c):\n"
        "    if unicodedata.category(c) in ('Mn', 'Me', 'Cf'): return 0\n"
        "    return 2 if unicodedata.east_asian_width(c) in 'WF' else 1\n"
        "lines = sys.stdin.read().splitlines()[1:]\n"
        "column = lines[0].index('FAX')\n"
        "bad = []\n"
        "for line in lines[1:]:\n"
        "    at, i = 0, 0\n"
        "    while at < column and i < len(line): at += width(line[i]); i += 1\n"
        "    if at != column or not line[i:].startswith('+') or not line[:i].endswith('  '): "
        "bad.append(line)\n"
        "print(len(lines) - 1, bad)\n",
        {}, options);
    ASSERT_EQ(checked.exit_status, 0) << checked.err;
    EXPECT_EQ(checked.out, std::to_string(NumberAfter(prepared.out, "contact records, ")) + " []\n");
  }

  const ProcessResult limited = FaxbookOk({"show", "fax", "--limit", "3"});
  EXPECT_NE(limited.out.find("\n... "), std::string::npos) << limited.out;
  EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 1 + 1 + 3 + 1) << limited.out;

  const ProcessResult second = FaxbookOk({"sync", "fax", "--no-progress"});
  EXPECT_EQ(second.out.find("progress:"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("committed: set 1, sequence 11, "), std::string::npos) << second.out;
  EXPECT_EQ(FaxbookOk({"show", "fax", "--limit", "1"}).out.rfind("set 1, sequence 11, ", 0), 0u);
  const int64_t job = NumberAfter(second.out, "job ");
  EXPECT_EQ(StateFileSays(
                "[(e['JobID'], e['LineIndex'], e['RatioCount'], e['LastReply']) for e in d['QueueArray']]"),
            "[(" + std::to_string(job) + ", '" + std::to_string(lines) + "', '" + std::to_string(lines) +
                "', 'LastReply')]\n");
  // In words: the job, how far it came of how far it was to go, the cancel request; --raw as stored.
  const ProcessResult status = FaxbookOk({"status", "fax"});
  EXPECT_EQ(status.out.rfind("last sync of fax: job " + std::to_string(job) +
                                 " ended after writing every data line\n"
                                 "lines written: " +
                                 platform::WithThousands(lines) + " of " + platform::WithThousands(lines) +
                                 " data lines\n"
                                 "cancel request: no\n"
                                 "state file: ",
                             0),
            0u)
      << status.out;
  EXPECT_EQ(status.out.find("LastReply"), std::string::npos) << "internals in the words: " << status.out;
  EXPECT_EQ(status.out.find("pid"), std::string::npos) << "internals in the words: " << status.out;
  const ProcessResult raw = FaxbookOk({"status", "fax", "--raw"});
  EXPECT_NE(raw.out.find("  JobID: " + std::to_string(job) + "\n"), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find("  LastReply: \"LastReply\"\n"), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find("  SyncDataLines: " + std::to_string(lines) + "\n"), std::string::npos) << raw.out;
}

// A book large enough that the scheduler takes a while to store its lines: after the filter's
// last line the sync says that the scheduler is storing them, and waits for the job to end; on a
// terminal the bar's clock goes on ticking meanwhile.
TEST_F(FaxbookE2e, SyncShowsTheSchedulerStoringTheLines) {
  StartScheduler();
  const std::string contacts = files_.Path("large.plist");
  WriteGeneratedContacts(contacts, 400);
  const int64_t lines = NumberAfter(
      FaxbookOk({"prepare", contacts, "--line-size", "17", "--uncompressed", "--force"}).out, "characters, ");
  ASSERT_GT(lines, 50000);
  FaxbookOk({"register", "fax"});

  const ProcessResult plain = FaxbookOk({"sync", "fax"});
  const std::string all = platform::WithThousands(lines);
  const size_t written = plain.out.find("progress: " + all + "/" + all + " data lines (100%)\n");
  const size_t storing =
      plain.out.find("storing: the filter is done; the scheduler is storing the lines in the queue's PPD\n");
  const size_t committed = plain.out.find("committed: set 0, sequence 10, " + all + " data lines");
  ASSERT_NE(written, std::string::npos) << plain.out;
  ASSERT_NE(storing, std::string::npos) << plain.out;
  ASSERT_NE(committed, std::string::npos) << plain.out;
  EXPECT_LT(written, storing) << plain.out;
  EXPECT_LT(storing, committed) << plain.out;

  // On a terminal (script(1) gives the tool one): the storing phase is redrawn with a clock that
  // moves, one drawing per tenth of a second at most.
  ProcessOptions terminal;
  terminal.env = cupsd_.ClientEnv();
  const ProcessResult live =
      RunProcess("/usr/bin/script", {"-qfec", kFaxbook + " sync fax", "/dev/null"}, terminal);
  ASSERT_EQ(live.exit_status, 0) << live.out << live.err;
  EXPECT_NE(live.out.find("committed: set 1, sequence 11, "), std::string::npos) << live.out;
  std::vector<std::string> clocks;
  const std::regex drawing(
      R"(\[#{30}\] 100%  the filter is done; the scheduler is storing the lines in the PPD )"
      R"(\((\d+\.\d) s\)  (\d+\.\d) s)");
  for (std::sregex_iterator at(live.out.begin(), live.out.end(), drawing), end; at != end; ++at) {
    clocks.push_back((*at)[2].str());
  }
  ASSERT_GE(clocks.size(), 2u) << "the storing phase was not drawn with a ticking clock:\n" << live.out;
  EXPECT_TRUE(std::adjacent_find(clocks.begin(), clocks.end()) == clocks.end())
      << "a drawing repeated the clock it showed before: " << ::testing::PrintToString(clocks);
  EXPECT_LT(std::stod(clocks.front()), std::stod(clocks.back()));
}

// An interrupt before the job is submitted (here the tool waits for the state file's lock that
// the test holds) stops the sync at once: a message, status 130, no job, the state file as it was.
TEST_F(FaxbookE2e, SyncInterruptedBeforeTheSubmissionSendsNothing) {
  StartScheduler();
  FaxbookOk({"prepare", kSampleContacts});
  FaxbookOk({"register", "fax"});
  const std::string state = ReadFile(installed::StateFilePath());
  ProcessOptions client;
  client.env = cupsd_.ClientEnv();
  {
    HeldLock lock(installed::LockFilePath());
    ASSERT_TRUE(lock.held());
    testing_support::BackgroundProcess sync(kFaxbook, {"sync", "fax", "--lock-wait", "60"}, client);
    ASSERT_TRUE(testing_support::WaitCatchingSignal(sync.pid(), SIGINT)) << "faxbook never caught SIGINT";
    sync.Signal(SIGINT);
    const ProcessResult stopped = sync.Wait();
    EXPECT_EQ(stopped.exit_status, 130) << stopped.out << stopped.err;
    EXPECT_EQ(stopped.err,
              "faxbook: interrupted before the sync job was submitted; nothing was sent to the queue\n");
    EXPECT_EQ(stopped.out, "");
  }
  EXPECT_EQ(ReadFile(installed::StateFilePath()), state);
  EXPECT_EQ(RunProcess("/usr/bin/lpstat", {"-W", "all", "-o"}, client).out, "") << "a job was submitted";
}

// An interrupt once the job is submitted asks the scheduler to cancel it: the job ends cancelled,
// the tool says so with status 3, and the PPD keeps its last whole book. The test holds the state
// file's lock from before the filter starts, so the filter cannot write a line before the cancel.
TEST_F(FaxbookE2e, SyncInterruptedAfterTheSubmissionCancelsTheJob) {
  StartScheduler();
  FaxbookOk({"prepare", kSampleContacts});
  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax"});  // set 0, sequence 10: the book to keep
  const std::string contacts = files_.Path("large.plist");
  WriteGeneratedContacts(contacts, 400);
  FaxbookOk({"prepare", contacts, "--line-size", "17", "--uncompressed", "--force"});

  ProcessOptions client;
  client.env = cupsd_.ClientEnv();
  ASSERT_EQ(RunProcess("/usr/sbin/cupsdisable", {"fax"}, client).exit_status, 0);
  testing_support::BackgroundProcess sync(kFaxbook, {"sync", "fax"}, client);
  // Submitted once the tool has recorded the job it sent (then it follows the job).
  std::string sent;
  for (int i = 0; i < 600 && (sent.empty() || sent == "None\n"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sent = StateFileSays("d['QueueArray'][0].get('SyncJobID')");
  }
  ASSERT_NE(sent, "None\n") << "the tool never recorded its job";
  const std::string job = sent.substr(0, sent.size() - 1);
  {
    HeldLock lock(installed::LockFilePath());
    ASSERT_TRUE(lock.held());
    ASSERT_EQ(RunProcess("/usr/sbin/cupsenable", {"fax"}, client).exit_status, 0);
    bool printing = false;
    for (int i = 0; i < 600 && !printing; ++i) {
      printing = RunProcess("/usr/bin/lpstat", {"-p", "fax"}, client).out.find("now printing fax-" + job) !=
                 std::string::npos;
      if (!printing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(printing) << "the scheduler never started the job's filter";
    sync.Signal(SIGINT);
    const ProcessResult cancelled = sync.Wait();
    EXPECT_EQ(cancelled.exit_status, 3) << cancelled.out << cancelled.err;
    EXPECT_NE(cancelled.out.find("cancelling: asked the scheduler to cancel job " + job + ";"),
              std::string::npos)
        << cancelled.out;
    EXPECT_NE(cancelled.out.find("cancelled: job " + job + " stopped after 0 of "), std::string::npos)
        << cancelled.out;
    // The lock is held until the filter has ended: a filter still waiting for it when it is let go
    // would register and end the job as one that wrote no line.
    const testing_support::JobEnd end = cupsd_.WaitForJob(std::stoi(job));
    ASSERT_TRUE(end.ended) << end.alerts;
    ASSERT_TRUE(cupsd_.WaitForFiltersToEnd()) << "the job's filter is still running";
  }
  const ProcessResult done = RunProcess("/usr/bin/lpstat", {"-W", "completed", "-o", "fax"}, client);
  EXPECT_NE(done.out.find("fax-" + job + " "), std::string::npos) << done.out;
  EXPECT_EQ(FaxbookOk({"show", "fax", "--limit", "1"}).out.rfind("set 0, sequence 10, ", 0), 0u);
  const ProcessResult status = FaxbookOk({"status", "fax"});
  EXPECT_EQ(
      status.out.rfind("last sync of fax: job " + job + " was sent but the filter has not taken it up", 0),
      0u)
      << status.out;
}

// The same contacts synced compressed (the default) and with --uncompressed: show lists the same
// entries, and the payloads that addressbook-reader takes out of the PPD decode to one document.
TEST_F(FaxbookE2e, BothPayloadVersionsCarryTheSameBook) {
  StartScheduler();
  ProcessOptions client;
  client.env = cupsd_.ClientEnv();
  const std::string reader = kBinaryDir + "/addressbook-reader";
  struct Synced {
    int64_t data_lines = 0;
    std::string header;    // show's first line
    std::string table;     // show's entries
    std::string payload;   // addressbook-reader's output
    std::string document;  // addressbook-reader --document's output
    std::string keywords;  // addressbook-reader --header's output
  };
  const auto sync = [&](const std::vector<std::string>& prepare_options) {
    std::vector<std::string> args = {"prepare", kSampleContacts};
    args.insert(args.end(), prepare_options.begin(), prepare_options.end());
    Synced synced;
    synced.data_lines = NumberAfter(FaxbookOk(args).out, "Base64 characters, ");
    FaxbookOk({"register", "fax"});
    EXPECT_NE(FaxbookOk({"sync", "fax"}).out.find("committed: "), std::string::npos);
    const std::string shown = FaxbookOk({"show", "fax"}).out;
    synced.header = shown.substr(0, shown.find('\n'));
    synced.table = shown.substr(shown.find('\n') + 1);
    const ProcessResult raw = RunProcess(reader, {"--queue", "fax"}, client);
    const ProcessResult document = RunProcess(reader, {"--queue", "fax", "--document"}, client);
    const ProcessResult keywords = RunProcess(reader, {"--queue", "fax", "--header"}, client);
    EXPECT_EQ(raw.exit_status, 0) << raw.err;
    EXPECT_EQ(document.exit_status, 0) << document.err;
    EXPECT_EQ(keywords.exit_status, 0) << keywords.err;
    synced.payload = raw.out;
    synced.document = document.out;
    synced.keywords = keywords.out;
    return synced;
  };
  const Synced compressed = sync({});
  const Synced plain = sync({"--uncompressed"});

  const std::string length = std::to_string(plain.document.size());
  EXPECT_NE(compressed.keywords.find("TK0ABVersion=2\n"), std::string::npos) << compressed.keywords;
  EXPECT_NE(compressed.keywords.find("TK0ABUncompress=" + length + "\n"), std::string::npos)
      << compressed.keywords;
  EXPECT_NE(plain.keywords.find("TK1ABVersion=1\n"), std::string::npos) << plain.keywords;
  EXPECT_NE(plain.keywords.find("TK1ABUncompress=" + length + "\n"), std::string::npos) << plain.keywords;
  EXPECT_LT(compressed.data_lines * 4, plain.data_lines);
  EXPECT_LT(compressed.payload.size() * 4, plain.payload.size());

  EXPECT_EQ(compressed.table, plain.table);
  EXPECT_GT(std::count(plain.table.begin(), plain.table.end(), '\n'), 100);
  const std::string described =
      " (Version 2, " + platform::WithThousands(static_cast<int64_t>(plain.document.size()));
  EXPECT_NE(compressed.header.find(" bytes" + described + " bytes uncompressed), synced "), std::string::npos)
      << compressed.header;
  EXPECT_NE(plain.header.find("(Version 1, "), std::string::npos) << plain.header;

  // A Version 1 payload is the document; a Version 2 payload is zlib's stream of it.
  EXPECT_EQ(plain.payload, plain.document);
  EXPECT_TRUE(compressed.document == plain.document) << "the documents differ";
  WriteFile(files_.Path("payload.z"), compressed.payload);
  WriteFile(files_.Path("document.plist"), plain.document);
  const ProcessResult inflated = RunPython(
      "import sys, zlib\n"
      "assert zlib.decompress(open(sys.argv[1], 'rb').read()) == open(sys.argv[2], 'rb').read()\n",
      {files_.Path("payload.z"), files_.Path("document.plist")});
  ASSERT_EQ(inflated.exit_status, 0) << inflated.err;
  const ProcessResult checked = RunPlistOracle("print", {files_.Path("document.plist"), "len(d['Entries'])"});
  ASSERT_EQ(checked.exit_status, 0) << checked.err;
  EXPECT_NE(compressed.header.find(", " + platform::WithThousands(NumberAfter(checked.out, "")) + " entries"),
            std::string::npos)
      << compressed.header << " / " << checked.out;
}

// A data file whose payload no reader could decode is not synced: the tool says why and the
// queue's PPD keeps what it had.
TEST_F(FaxbookE2e, SyncRefusesABookThatCannotBeDecoded) {
  StartScheduler();
  FaxbookOk({"register", "fax"});
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--version", "3"}, "payload Version 3 is unknown"},
      {{"--uncompress", "1000"}, "more than the 1000 bytes"},
      {{"--uncompressed", "--uncompress", "1000"}, "but Uncompress says 1000"},
      {{"--version", "2", "--uncompressed"}, "not a valid zlib stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"prepare", kSampleContacts};
    args.insert(args.end(), c.options.begin(), c.options.end());
    FaxbookOk(args);
    const ProcessResult refused = Faxbook({"sync", "fax"});
    EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("holds a book that cannot be read: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    EXPECT_EQ(PpdValue("TK0ABSequenceTop"), std::nullopt);
  }
}

// After a shorter book, the next sync of the set that held the longer one blanks its old lines.
TEST_F(FaxbookE2e, SyncBlanksTheOldDataLinesOfTheSetItOverwrites) {
  StartScheduler();
  const std::string longer = files_.Path("longer.plist");
  const std::string shorter = files_.Path("shorter.plist");
  WriteGeneratedContacts(longer, 60);
  WriteGeneratedContacts(shorter, 10);
  const int64_t long_lines =
      NumberAfter(FaxbookOk({"prepare", longer, "--line-size", "64"}).out, "characters, ");
  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax"});  // set 0 holds the longer book
  const int64_t short_lines =
      NumberAfter(FaxbookOk({"prepare", shorter, "--line-size", "64", "--force"}).out, "characters, ");
  ASSERT_LT(short_lines, long_lines);
  FaxbookOk({"sync", "fax"});  // set 1, nothing old there

  const ProcessResult third = FaxbookOk({"sync", "fax"});
  EXPECT_NE(third.out.find(std::to_string(long_lines - short_lines) + " old lines to blank"),
            std::string::npos)
      << third.out;
  EXPECT_NE(third.out.find("committed: set 0, sequence 12, " + std::to_string(short_lines) + " data lines"),
            std::string::npos)
      << third.out;
  EXPECT_EQ(PpdValue("TK0ABLineMaxCnt"), std::to_string(long_lines));
  for (int64_t index = 0; index < long_lines; ++index) {
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string keyword = "TK0DH";
    for (int64_t divisor : {46656, 1296, 36, 1}) keyword += digits[(index / divisor) % 36];
    const std::optional<std::string> value = PpdValue(keyword);
    ASSERT_TRUE(value) << keyword;
    if (index < short_lines) {
      EXPECT_NE(*value, "0") << keyword;
    } else {
      EXPECT_EQ(*value, "0") << keyword;
    }
  }
  EXPECT_NE(FaxbookOk({"show", "fax"}).out.find("Person00009"), std::string::npos);
  // Nothing is left to blank: the next plan of set 0 lists no line.
  EXPECT_NE(FaxbookOk({"sync", "fax"}).out.find("committed: set 1, sequence 13"), std::string::npos);
  EXPECT_EQ(StateFileSays("(d['QueueArray'][0]['ABSetNumber'], d['QueueArray'][0]['DeleteLineInfo'])"),
            "(1, [])\n");
}

// cancel sets the request and allow removes it; while it stands, sync refuses, and a sync that the
// request reaches stops, leaves the last whole book in place and says so.
TEST_F(FaxbookE2e, CancelAndAllowSetAndRemoveTheRequest) {
  StartScheduler();
  FaxbookOk({"register", "fax"});
  FaxbookOk({"cancel"});
  EXPECT_EQ(StateFileSays("(d['Cancel'], d['QueueArray'][0]['QueueName'])"), "('Cancel', 'fax')\n");
  EXPECT_NE(FaxbookOk({"status", "fax"}).out.find("cancel request: yes"), std::string::npos);
  FaxbookOk({"prepare", kSampleContacts});
  const ProcessResult refused = Faxbook({"sync", "fax"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("a cancel request stands"), std::string::npos) << refused.err;

  const ProcessResult allowed = FaxbookOk({"allow"});
  EXPECT_NE(allowed.out.find("cancel request removed"), std::string::npos) << allowed.out;
  EXPECT_EQ(StateFileSays("'Cancel' in d"), "False\n");
  EXPECT_NE(FaxbookOk({"allow"}).out.find("no cancel request"), std::string::npos);
  std::filesystem::remove(installed::StateFilePath());
  EXPECT_NE(FaxbookOk({"allow"}).out.find("no state file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(installed::StateFilePath()));
  FaxbookOk({"cancel"});  // creates the file to hold the request
  EXPECT_EQ(StateFileSays("d"), "{'QueueArray': [], 'Cancel': 'Cancel'}\n");
}

// A cancel request that reaches a running sync: the filter's first progress save (before its first
// old line is blanked) sees it, and the tool reports the sync as cancelled.
TEST_F(FaxbookE2e, SyncReportsACancelThatReachesTheFilter) {
  StartScheduler();
  const std::string longer = files_.Path("longer.plist");
  WriteGeneratedContacts(longer, 60);
  FaxbookOk({"prepare", longer, "--line-size", "64"});
  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax"});
  // Fewer lines (and fewer than half the entries: --force): set 0 will have old lines.
  FaxbookOk({"prepare", kSampleContacts, "--line-size", "259", "--force"});
  FaxbookOk({"sync", "fax"});
  FaxbookOk({"prepare", longer, "--line-size", "259", "--force"});

  // With the queue stopped, the job waits; the request comes in before the filter starts.
  ProcessOptions client;
  client.env = cupsd_.ClientEnv();
  ASSERT_EQ(RunProcess("/usr/sbin/cupsdisable", {"fax"}, client).exit_status, 0);
  testing_support::BackgroundProcess sync(kFaxbook, {"sync", "fax"}, client);
  bool waiting = false;
  for (int i = 0; i < 300 && !waiting; ++i) {
    waiting = RunProcess("/usr/bin/lpstat", {"-o", "fax"}, client).out.find("fax-") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting) << "the sync job never reached the queue";
  FaxbookOk({"cancel"});
  ASSERT_EQ(RunProcess("/usr/sbin/cupsenable", {"fax"}, client).exit_status, 0);
  const ProcessResult cancelled = sync.Wait();
  EXPECT_EQ(cancelled.exit_status, 3) << cancelled.out << cancelled.err;
  EXPECT_NE(cancelled.out.find("cancelled: job "), std::string::npos) << cancelled.out;
  FaxbookOk({"allow"});
  // Set 1 still holds the sample book: the cancelled write of set 0 spoiled nothing.
  const ProcessResult shown = FaxbookOk({"show", "fax", "--limit", "1"});
  EXPECT_EQ(shown.out.rfind("set 1, sequence 11, ", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("José Gómez"), std::string::npos) << shown.out;
  EXPECT_EQ(PpdValue("TK0ABSequenceEnd"), "0");
}

// Every bad situation ends with a message and a non-zero exit status.
TEST_F(FaxbookE2e, CommandsExplainWhatIsWrong) {
  StartScheduler();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Before any state file or data file exists.
  const Case before[] = {
      {{"sync", "fax"}, "there is no data file"},
      {{"status", "fax"}, "there is no state file"},
      {{"show", "fax"}, "no whole address-book set"},
      {{"register", "nosuch"}, "there is no queue \"nosuch\""},
      {{"sync", "nosuch"}, "there is no queue \"nosuch\""},
      {{"show", "nosuch"}, "nosuch"},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Faxbook(c.args);
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  FaxbookOk({"prepare", kSampleContacts});
  const ProcessResult unregistered = Faxbook({"sync", "fax"});
  EXPECT_EQ(unregistered.exit_status, 1);
  EXPECT_NE(unregistered.err.find("there is no state file"), std::string::npos) << unregistered.err;
  FaxbookOk({"cancel"});
  FaxbookOk({"allow"});
  const Case unknown_entry[] = {
      {{"sync", "fax"}, "has no entry in the state file; run 'faxbook register fax' first"},
      {{"status", "fax"}, "has no entry"},
  };
  for (const Case& c : unknown_entry) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Faxbook(c.args);
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }

  // The lock held by another process.
  {
    HeldLock lock(installed::LockFilePath(), /*wait=*/false);
    ASSERT_TRUE(lock.held());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"cancel", "--lock-wait", "0"},
                                               {"register", "fax", "--lock-wait=0"},
                                               {"status", "fax", "--lock-wait", "0"}}) {
      const ProcessResult result = Faxbook(args);
      EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
      // The holder is named, here the test itself.
      EXPECT_NE(result.err.find("could not take the state file's lock within 0 s: another process holds " +
                                installed::LockFilePath() + ": process " + std::to_string(getpid()) + " ("),
                std::string::npos)
          << result.err;
    }
  }
  EXPECT_EQ(StateFileSays("'Cancel' in d"), "False\n");

  // The scheduler cannot be reached.
  const ProcessResult unreachable = Faxbook({"sync", "fax"}, {{"CUPS_SERVER", files_.Path("no.sock")}});
  EXPECT_EQ(unreachable.exit_status, 1);
  EXPECT_NE(unreachable.err.find("cannot reach the scheduler"), std::string::npos) << unreachable.err;

  // The state file's directory is missing (the filter is not installed).
  const std::filesystem::path directory = installed::SyncDirectoryPath();
  const std::filesystem::path aside = directory.string() + ".aside";
  std::filesystem::rename(directory, aside);
  const ProcessResult no_directory = Faxbook({"cancel"});
  const ProcessResult no_data_directory = Faxbook({"prepare", kSampleContacts});
  std::filesystem::rename(aside, directory);
  for (const ProcessResult* result : {&no_directory, &no_data_directory}) {
    EXPECT_EQ(result->exit_status, 1);
    EXPECT_NE(result->err.find("the directory " + directory.string() + " is missing: this build's root " +
                               installed::kFilterRoot + " is not staged"),
              std::string::npos)
        << result->err;
  }

  // A state file that is a link is not followed.
  std::filesystem::remove(installed::StateFilePath());
  std::filesystem::create_symlink(files_.Path("elsewhere.xml"), installed::StateFilePath());
  const ProcessResult linked = Faxbook({"cancel"});
  EXPECT_EQ(linked.exit_status, 1);
  EXPECT_NE(linked.err.find("is a symbolic link, which is not followed"), std::string::npos) << linked.err;
  EXPECT_FALSE(std::filesystem::exists(files_.Path("elsewhere.xml")));
}

// A state file that no reader can use makes every command say so and name the repair; register
// keeps each one byte for byte under a dated name, none over another, and writes a new file with
// the queue's entry and its plan, after which the queue syncs again.
TEST_F(FaxbookE2e, RegisterRepairsABrokenStateFileAndTheOthersSayHow) {
  StartScheduler();
  // Set 0 holds the sample book and set 1 is the newest: the next sync, of a smaller book,
  // overwrites set 0 and must blank its old lines past the new count.
  FaxbookOk({"prepare", kSampleContacts});
  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax", "--no-progress"});
  FaxbookOk({"sync", "fax", "--no-progress"});
  const std::string few = files_.Path("few.plist");
  WriteGeneratedContacts(few, 3);
  FaxbookOk({"prepare", few, "--force"});  // far fewer entries than the sample book
  FaxbookOk({"register", "fax"});
  const std::string plan_keys =
      "[(e['QueueName'], e['ABSetNumber'], e['LineMaxCount'], e['DeleteLineInfo']) for e in d['QueueArray']]";
  const std::string healthy_plan = StateFileSays(plan_keys);
  ASSERT_EQ(healthy_plan.rfind("[('fax', 0, ", 0), 0u) << healthy_plan;
  ASSERT_EQ(healthy_plan.find(", [])]"), std::string::npos) << "no old lines to blank: " << healthy_plan;
  const ProcessResult binary_array = RunPython(
      "import plistlib, sys; sys.stdout.buffer.write(plistlib.dumps([1, 2], fmt=plistlib.FMT_BINARY))");
  ASSERT_EQ(binary_array.exit_status, 0) << binary_array.err;
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", "is empty"},
      {"cut short", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Queue",
       "is not a property-list dictionary"},
      {"not a property list", std::string("\0\xff garbage", 10), "is not a property-list dictionary"},
      {"a binary array", binary_array.out, "is not a property-list dictionary"},
  };
  const std::filesystem::path directory = installed::SyncDirectoryPath();
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(installed::StateFilePath(), c.bytes);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", "fax"}, {"sync", "fax"}, {"cancel"}, {"allow"}}) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const ProcessResult result = Faxbook(args);
      EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
      EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("'faxbook register QUEUE', run by a member of"), std::string::npos)
          << result.err;
      EXPECT_EQ(ReadFile(installed::StateFilePath()), c.bytes);
    }
    const ProcessResult repaired = FaxbookOk({"register", "fax"});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        repaired.out, match,
        std::regex("kept it as (\\S+/commandFilter\\.xml\\.broken-\\d{8}T\\d{6}Z(-\\d+)?)\n")))
        << repaired.out;
    EXPECT_EQ(ReadFile(match[1]), c.bytes);
    kept.push_back(match[1]);
    // The new file holds the queue's entry alone, with the plan a healthy file gets.
    EXPECT_EQ(StateFileSays(plan_keys), healthy_plan);
    struct stat info {};
    ASSERT_EQ(stat(installed::StateFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
  }
  // Every broken file is still there, each under its own name.
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ReadFile(kept[i]), cases[i].bytes) << kept[i];
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), kept.size());
  EXPECT_NE(FaxbookOk({"sync", "fax"}).out.find("committed: set 0, sequence 12, "), std::string::npos);
  for (const std::string& path : kept) std::filesystem::remove(path);
}

// --help of the tool and of each command, --version, and usage errors.
TEST_F(FaxbookE2e, HelpAndUsage) {
  for (const char* command : {"prepare", "register", "sync", "cancel", "allow", "show", "status"}) {
    SCOPED_TRACE(command);
    const ProcessResult help = Faxbook({command, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: faxbook ") + command, 0), 0u) << help.out;
    EXPECT_EQ(Faxbook({"help", command}).out, help.out);
  }
  const ProcessResult overall = Faxbook({"--help"});
  EXPECT_EQ(overall.exit_status, 0);
  EXPECT_EQ(overall.out.rfind("usage: faxbook COMMAND", 0), 0u) << overall.out;
  const ProcessResult version = Faxbook({"--version"});
  EXPECT_EQ(version.exit_status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("faxbook ") + installed::kProjectVersion + "\n");
  const ProcessResult version_and_more = Faxbook({"--version", "fax"});
  EXPECT_EQ(version_and_more.exit_status, 2);
  EXPECT_EQ(version_and_more.out, "");
  const ProcessResult none = Faxbook({});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_NE(none.err.find("usage: faxbook COMMAND"), std::string::npos);
  const ProcessResult unknown = Faxbook({"frobnicate"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_NE(unknown.err.find("unknown command \"frobnicate\""), std::string::npos) << unknown.err;
  const ProcessResult limit = Faxbook({"show", "fax", "--limit", "0"});
  EXPECT_EQ(limit.exit_status, 2);
  EXPECT_NE(limit.err.find("--limit takes a number above 0"), std::string::npos) << limit.err;
}

}  // namespace
