// End-to-end tests of the sync: the real filter under a private cupsd (and run directly), with the
// staged data file, state file and lock, and the queue's PPD read back with the reader tool.
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "installed/fixed_paths.h"
#include "state/command_filter_lock.h"
#include "support/data_file_bytes.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/python.h"
#include "support/state_file_fixture.h"
#include "support/temp_dir.h"
#include "sync/ppd_format.h"

namespace book_sync {

namespace {

using testing_support::BackgroundProcess;
using testing_support::MakeDirectories;
using testing_support::PrivateCupsd;
using testing_support::ProcessOptions;
using testing_support::ReadFile;
using testing_support::ReadFileIfPresent;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kFilter = std::string(TEST_BINARY_DIR) + "/commandFilter";
const std::string kReader = std::string(TEST_BINARY_DIR) + "/addressbook-reader";
const std::string kFaxPpd = std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd";

// Bytes of a payload, pseudo-random from seed.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i += 4) {
    const auto word = static_cast<uint32_t>(generator());
    for (size_t k = 0; k < 4 && i + k < n; ++k) bytes[i + k] = static_cast<char>(word >> (8 * k));
  }
  return bytes;
}

// An address book as the companion application hands it over.
struct Book {
  std::string payload = {};
  uint32_t line_size = 256;
  std::string sync_time = "2024-05-01 10:20:30";
  uint32_t version = 3;
  uint32_t uncompress = 0;
};

// Writes book as the staged data file (readable by the filter's user).
void WriteDataFile(const Book& book) {
  WriteFile(installed::DataFilePath(), testing_support::DataFileBytes({.version = book.version,
                                                                       .uncompress = book.uncompress,
                                                                       .line_size = book.line_size,
                                                                       .sync_time = book.sync_time},
                                                                      book.payload));
  chmod(installed::DataFilePath().c_str(), 0644);
}

// The companion application's entry of one queue.
using Entry = testing_support::StateQueueEntry;

// Writes the staged state file afresh with these entries (mode 0666, as the companion leaves it).
void WriteStateFile(const std::vector<Entry>& entries, bool cancel = false) {
  WriteFile(
      installed::StateFilePath(),
      testing_support::StateFileXml(entries, cancel ? std::optional<std::string>("Cancel") : std::nullopt));
  chmod(installed::StateFilePath().c_str(), 0666);
}

// The queue's entry in the staged state file as python's plistlib reads it under the lock:
// "type:value" by key.
std::map<std::string, std::string> StateEntry(const std::string& queue) {
  return testing_support::StateEntryKeys(installed::StateFilePath(), queue, {}, installed::LockFilePath());
}

// Adds a cancel request to the staged state file, under the lock as every writer of it must.
void RequestCancelInStateFile() {
  state::CommandFilterLockGuard lock(10, installed::LockFilePath());
  ASSERT_TRUE(lock.held());
  const auto result =
      testing_support::RunPlistOracle("set-top", {installed::StateFilePath(), "Cancel", "CANCEL"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
}

// The keywords of a PPD file: the value of the first "*NAME: VALUE" line of each name (the
// scheduler writes the job's keywords right after the first line, unquoted). Without
// data_lines, the data lines ("*TK0DH", "*TK1DH") are left out.
std::map<std::string, std::string> PpdKeywords(const std::string& text, bool data_lines = true) {
  std::map<std::string, std::string> keywords;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() < 2 || line[0] != '*' || line[1] == '%') continue;
    if (!data_lines && (line.rfind("*TK0DH", 0) == 0 || line.rfind("*TK1DH", 0) == 0)) continue;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    keywords.emplace(line.substr(1, colon - 1), line.substr(colon + 2));
  }
  return keywords;
}

// The PPD's lines that do not belong to either attribute set.
std::vector<std::string> OtherPpdLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("*TK0", 0) == 0 || line.rfind("*TK1", 0) == 0) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Whether the CUPS library loads the PPD at path.
bool PpdLoads(const std::string& path) {
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  if (ppd == nullptr) return false;
  ppdClose(ppd);
  return true;
}

// What the reader tool gives for a PPD file.
struct ReaderResult {
  int exit_status = -1;
  std::string payload;
  std::string err;
};
ReaderResult ReadBack(const std::string& ppd_path, const TempDir& dir) {
  const std::string output = dir.Path("payload.out");
  unlink(output.c_str());
  const auto result = RunProcess(kReader, {"--ppd", ppd_path, "--output", output});
  ReaderResult read;
  read.exit_status = result.exit_status;
  read.err = result.err;
  if (result.exit_status == 0) read.payload = ReadFile(output);
  return read;
}

// One private scheduler for the whole suite, with the real filter installed.
class SyncE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cupsd_ = new PrivateCupsd();
    const auto started = cupsd_->Start(kFilter);
    if (!started) {
      start_error_ = started.message();
      delete cupsd_;
      cupsd_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(cupsd_, nullptr) << start_error_;
    ASSERT_EQ(access(installed::LockFilePath().c_str(), R_OK), 0)
        << "the staged layout is missing (build target stage)";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    queue_ = std::string("fax_") + info->name();
    for (char& c : queue_) {
      if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    if (queue_.size() > 100) queue_.resize(100);
    ASSERT_TRUE(cupsd_->CreateQueue(queue_, kFaxPpd));
    WriteStateFile({{.queue = "other_queue"}, {.queue = queue_}});
  }

  std::string PpdPath() const { return cupsd_->QueuePpdPath(queue_); }
  std::string PpdText() const { return ReadFile(PpdPath()); }

  // Submits a sync job to the queue; its job ID.
  int Submit() { return cupsd_->SubmitCommandFile(queue_, PrivateCupsd::CommandFileText("SyncContacts")); }

  // Waits for a job to end normally.
  void WaitEnded(int job) {
    const auto end = cupsd_->WaitForJob(job, 120);
    ASSERT_TRUE(end.ended) << end.alerts << "\n" << cupsd_->ErrorLog();
    ASSERT_FALSE(end.stopped) << end.alerts << "\n" << cupsd_->ErrorLog();
  }

  // Writes book, runs one sync job through the scheduler and waits for it; its job ID.
  int Sync(const Book& book) {
    WriteDataFile(book);
    const int job = Submit();
    EXPECT_GT(job, 0);
    WaitEnded(job);
    return job;
  }

  // Expects set to be the whole, newest set with sequence and the reader to give back payload.
  void ExpectNewest(int set, int sequence, const std::string& payload) {
    const std::string text = PpdText();
    const auto keywords = PpdKeywords(text);
    const std::string prefix = "TK" + std::to_string(set) + "AB";
    EXPECT_EQ(keywords.count(prefix + "SequenceTop") ? keywords.at(prefix + "SequenceTop") : "none",
              std::to_string(sequence));
    EXPECT_EQ(keywords.count(prefix + "SequenceEnd") ? keywords.at(prefix + "SequenceEnd") : "none",
              std::to_string(sequence));
    // The reader opens the PPD with ppdOpenFile, so a read also shows that the PPD loads.
    const ReaderResult read = ReadBack(PpdPath(), dir_);
    ASSERT_EQ(read.exit_status, 0) << read.err;
    EXPECT_TRUE(read.payload == payload) << "the address book read back differs (" << read.payload.size()
                                         << " vs " << payload.size() << " bytes)";
  }

  // Waits until the filter has saved progress from within its data-line pass: a "LineIndex" above
  // 0 in the queue's entry. A save may come at data line 0 (the first report time can fall there)
  // or from the stale-line pass, so neither "RatioCount" alone nor a first save is proof of data
  // lines. False when the job ends first or nothing comes within the bound.
  bool WaitForDataLineProgress() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto entry = StateEntry(queue_);
      if (entry.count("LastReply")) return false;
      const auto line_index = entry.find("LineIndex");
      if (line_index != entry.end() && std::stol(line_index->second.substr(4)) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits until the queue's PPD holds keyword (the scheduler writes a job's keywords after the
  // job's filter has ended); false when it does not within 60 s.
  bool WaitForPpdKeyword(const std::string& keyword) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // The scheduler replaces the file as it writes it: a moment without one is no failure.
      const std::optional<std::string> text = ReadFileIfPresent(PpdPath());
      if (text && PpdKeywords(*text, false).count(keyword)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static PrivateCupsd* cupsd_;
  static std::string start_error_;
  TempDir dir_;
  std::string queue_;
};

PrivateCupsd* SyncE2eTest::cupsd_ = nullptr;
std::string SyncE2eTest::start_error_;

TEST_F(SyncE2eTest, SyncsAlternateBetweenTheTwoSets) {
  const Book first{.payload = RandomBytes(5000, 1)};
  const int first_job = Sync(first);
  ExpectNewest(0, 10, first.payload);
  EXPECT_TRUE(PpdLoads(PpdPath()));
  auto keywords = PpdKeywords(PpdText());
  EXPECT_EQ(keywords["TK0ABJobID"], std::to_string(first_job));
  EXPECT_EQ(keywords["TK0ABLineCount"], "28");  // 6668 characters at 240 a line
  EXPECT_EQ(keywords["TK0ABRaioCount"], "28");
  EXPECT_EQ(keywords["TK0ABSize"], "6668");
  EXPECT_EQ(keywords["TK0ABVersion"], "3");
  EXPECT_EQ(keywords["TK0ABSyncTime"], "2024-05-01 10:20:30");
  const auto entry = StateEntry(queue_);
  EXPECT_EQ(entry.at("JobID"), "int:" + std::to_string(first_job));
  EXPECT_EQ(entry.at("LineIndex"), "str:28");
  EXPECT_EQ(entry.at("RatioCount"), "str:28");
  EXPECT_EQ(entry.at("LastReply"), "str:LastReply");
  EXPECT_EQ(StateEntry("other_queue").size(), 1u) << "another queue's entry was changed";

  const Book second{.payload = RandomBytes(7000, 2), .line_size = 80};
  Sync(second);
  ExpectNewest(1, 11, second.payload);

  const Book third{.payload = RandomBytes(300, 3), .line_size = 259};
  Sync(third);
  ExpectNewest(0, 12, third.payload);
  keywords = PpdKeywords(PpdText());
  EXPECT_EQ(keywords["TK1ABSequenceEnd"], "11") << "the older set stays whole";

  // The tool also finds the queue through the scheduler.
  ProcessOptions options;
  options.env = cupsd_->ClientEnv();
  const auto by_queue = RunProcess(kReader, {"--queue", queue_}, options);
  EXPECT_EQ(by_queue.exit_status, 0) << by_queue.err;
  EXPECT_TRUE(by_queue.out == third.payload);
  const auto header = RunProcess(kReader, {"--queue", queue_, "--header"}, options);
  EXPECT_NE(header.out.find("TK0ABSequenceTop=12\n"), std::string::npos) << header.out;
  EXPECT_NE(header.out.find("TK0ABLineSize=259\n"), std::string::npos) << header.out;
}

// A smaller book over a set that held more lines: the companion names the set, its line maximum
// and the lines to blank, and the set's old data lines beyond the new count become "0".
TEST_F(SyncE2eTest, ASmallerBookBlanksTheStaleLines) {
  const Book big{.payload = RandomBytes(9000, 4), .line_size = 100};  // 12000 characters, 143 lines
  Sync(big);
  const Book middle{.payload = RandomBytes(100, 5)};
  Sync(middle);
  ExpectNewest(1, 11, middle.payload);

  const Book small{.payload = RandomBytes(1000, 6), .line_size = 100};  // 1336 characters, 16 lines
  std::vector<int> stale;
  for (int line = 16; line < 143; ++line) stale.push_back(line);
  WriteStateFile({{.queue = queue_, .set_number = 0, .line_max_count = 143, .delete_lines = stale}});
  Sync(small);

  ExpectNewest(0, 12, small.payload);
  const auto keywords = PpdKeywords(PpdText());
  EXPECT_EQ(keywords.at("TK0ABLineCount"), "16");
  EXPECT_EQ(keywords.at("TK0ABLineMaxCnt"), "143");
  EXPECT_EQ(keywords.at("TK0ABRaioCount"), "143");
  EXPECT_EQ(keywords.at("TK0DH0010"), "0");  // line 36
  EXPECT_EQ(keywords.at("TK0DH003Y"), "0");  // line 142
  EXPECT_NE(keywords.at("TK0DH000F"), "0");  // line 15 carries data
  for (int line = 16; line < 143; ++line) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "TK0DH00";
    name += kDigits[line / 36];
    name += kDigits[line % 36];
    EXPECT_EQ(keywords.at(name), "0") << name;
  }
}

// Any local user may write the state file. An entry that names the set the next sync overwrites,
// with the largest LineMaxCount and a DeleteLineInfo of lines that set never held, must not add
// keywords to the queue's PPD (the scheduler never removes one) nor put its LineMaxCount into the
// set's header: only the set's own old lines are blanked, and its line maximum stays what it held.
TEST_F(SyncE2eTest, AHostileStaleListAddsNoLinesToThePpd) {
  const Book big{.payload = RandomBytes(9000, 7), .line_size = 100};  // 12000 characters, 143 lines
  Sync(big);
  const Book middle{.payload = RandomBytes(100, 8)};
  Sync(middle);
  ExpectNewest(1, 11, middle.payload);
  const std::string before = PpdText();
  const auto lines_of = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };

  // The set's old lines 16 .. 142, then every 61st index from 143 to the last one four digits name:
  // about 27,500 lines set 0 does not hold.
  std::vector<int> listed;
  for (int line = 16; line < 143; ++line) listed.push_back(line);
  for (int line = 143; line < kMaxDataLines; line += 61) listed.push_back(line);
  ASSERT_GT(listed.size(), 27000u);
  WriteStateFile(
      {{.queue = queue_, .set_number = 0, .line_max_count = kMaxDataLines, .delete_lines = listed}});
  const Book small{.payload = RandomBytes(1000, 9), .line_size = 100};  // 1336 characters, 16 lines
  Sync(small);

  ExpectNewest(0, 12, small.payload);
  const std::string after = PpdText();
  EXPECT_LE(lines_of(after), lines_of(before)) << "the PPD grew by lines set 0 never held";
  const auto keywords = PpdKeywords(after);
  EXPECT_EQ(keywords.at("TK0ABLineMaxCnt"), "143") << "not the line maximum set 0 held";
  EXPECT_EQ(keywords.at("TK0ABRaioCount"), "143") << "127 old lines blanked and 16 written";
  EXPECT_EQ(keywords.count("TK0DH003Z"), 0u) << "line 143, listed, was never held";
  EXPECT_EQ(keywords.at("TK0DH003Y"), "0");  // line 142, held and listed
  for (int line = 16; line < 143; ++line) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "TK0DH00";
    name += kDigits[line / 36];
    name += kDigits[line % 36];
    EXPECT_EQ(keywords.at(name), "0") << name;
  }
  const auto entry = StateEntry(queue_);
  EXPECT_EQ(entry.at("RatioCount"), "str:143");
  EXPECT_EQ(entry.at("LineIndex"), "str:16");
}

// Every usable LineSize round-trips; 260 is refused with nothing but the status line.
TEST_F(SyncE2eTest, LineSizesRoundTripUpTo259) {
  int sequence = 10;
  for (const uint32_t line_size : {17u, 80u, 256u, 259u}) {
    SCOPED_TRACE(line_size);
    const Book book{.payload = RandomBytes(line_size == 17 ? 400 : 3000, line_size), .line_size = line_size};
    Sync(book);
    ExpectNewest((sequence - 10) % 2, sequence, book.payload);
    const auto keywords = PpdKeywords(PpdText());
    EXPECT_EQ(keywords.at("TK" + std::to_string((sequence - 10) % 2) + "ABLineSize"),
              std::to_string(line_size));
    ++sequence;
  }
  const std::string before = PpdText();
  Sync({.payload = RandomBytes(3000, 7), .line_size = 260});
  EXPECT_EQ(PpdText(), before);
  const auto entry = StateEntry(queue_);
  EXPECT_EQ(entry.at("LineIndex"), "str:0");
  EXPECT_EQ(entry.at("RatioCount"), "str:0");
  EXPECT_EQ(entry.at("LastReply"), "str:LastReply");
}

// SyncTime texts either arrive as the exact bytes of the one SyncTime value, or the file is
// refused; no other keyword of the PPD changes and the PPD always loads.
TEST_F(SyncE2eTest, SyncTimeTextsArriveExactlyOrAreRefused) {
  struct Case {
    std::string sync_time;
    bool arrives;
  };
  const std::vector<Case> cases = {
      {"Mon 1 Jan 2024 10:20", true},
      {"back\\slash and \\ space", true},
      {"{brace} and }", true},
      {"'single' quotes", true},
      {"x NickName=Evil", true},
      {"a=b c=d *TKEvil: 1", true},
      {"say \"hi\"", false},
      {"two\nlines", false},
      {" leading space", false},
      {"", true},
      // A quote or brace after leading commas opens a quoted string or a collection in the
      // scheduler's parser.
      {",'a b", true},
      {",,'x' y,'", true},
      {",{a b} c", true},
      {",,\"x", false},
  };
  const Book base{.payload = RandomBytes(500, 8)};
  Sync(base);
  const std::vector<std::string> other_lines = OtherPpdLines(PpdText());
  int sequence = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sync_time);
    const std::string before = PpdText();
    Book book{.payload = RandomBytes(500, static_cast<uint32_t>(c.sync_time.size())),
              .sync_time = c.sync_time};
    Sync(book);
    const std::string after = PpdText();
    EXPECT_TRUE(PpdLoads(PpdPath()));
    EXPECT_EQ(OtherPpdLines(after), other_lines);
    if (!c.arrives) {
      EXPECT_EQ(after, before);
      continue;
    }
    ++sequence;
    const int set = (sequence - 10) % 2;
    ExpectNewest(set, sequence, book.payload);
    // Read the value as the CUPS library gives it.
    ppd_file_t* ppd = ppdOpenFile(PpdPath().c_str());
    ASSERT_NE(ppd, nullptr);
    const std::string keyword = "TK" + std::to_string(set) + "ABSyncTime";
    ppd_attr_t* attr = ppdFindAttr(ppd, keyword.c_str(), nullptr);
    const std::string value = attr != nullptr && attr->value != nullptr ? attr->value : "(none)";
    ppdClose(ppd);
    if (c.sync_time.empty()) {
      EXPECT_TRUE(value.empty() || value == "(none)") << value;
    } else {
      EXPECT_EQ(value, c.sync_time);
    }
  }
}

// The three ways a running job stops early: a cancel request in the state file, cancel of the job
// (SIGTERM) and SIGKILL of the filter. None commits; the other set still holds the earlier book,
// and the next sync commits.
TEST_F(SyncE2eTest, AJobStoppedMidRunLeavesTheEarlierBookWhole) {
  enum class Stop { kStateFile, kCancelJob, kKill };
  // 24 MB of payload: about 130000 data lines, which the scheduler takes many seconds to absorb,
  // so the job is still running at its second report time.
  const Book big{.payload = RandomBytes(24'000'000, 9), .line_size = 259};
  const long big_lines = static_cast<long>(((big.payload.size() + 2) / 3 * 4 + 242) / 243);
  for (const Stop stop : {Stop::kStateFile, Stop::kCancelJob, Stop::kKill}) {
    SCOPED_TRACE(static_cast<int>(stop));
    queue_ += "x";
    ASSERT_TRUE(cupsd_->CreateQueue(queue_, kFaxPpd));
    WriteStateFile({{.queue = queue_}});
    const Book earlier{.payload = RandomBytes(2000, 10)};
    Sync(earlier);
    ExpectNewest(0, 10, earlier.payload);

    WriteStateFile({{.queue = queue_}});
    WriteDataFile(big);
    const int job = Submit();
    ASSERT_GT(job, 0);
    // Every stop comes once the job is in its data lines, so it stops with some but not all.
    ASSERT_TRUE(WaitForDataLineProgress()) << "the filter saved no progress in its data lines";
    switch (stop) {
      case Stop::kStateFile:
        // The filter sees the request at its next progress save.
        RequestCancelInStateFile();
        break;
      case Stop::kCancelJob:
        ASSERT_TRUE(cupsd_->CancelJob(job));
        break;
      case Stop::kKill: {
        const auto running = StateEntry(queue_);
        ASSERT_TRUE(running.count("pid"));
        const pid_t pid = static_cast<pid_t>(std::stol(running.at("pid").substr(4)));
        ASSERT_GT(pid, 1);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        break;
      }
    }
    const auto end = cupsd_->WaitForJob(job, 180);
    ASSERT_TRUE(end.ended) << end.alerts;
    // A cancelled job is listed as ended at once; the scheduler writes the keywords it collected
    // only when the filter has gone, a moment later on a loaded machine.
    ASSERT_TRUE(cupsd_->WaitForFiltersToEnd());
    ASSERT_TRUE(WaitForPpdKeyword("TK1ABSequenceTop")) << "the stopped job's keywords never reached the PPD";

    const auto keywords = PpdKeywords(PpdText(), false);
    EXPECT_EQ(keywords.at("TK1ABSequenceTop"), "11");
    EXPECT_EQ(keywords.at("TK1ABSequenceEnd"), "0");
    EXPECT_EQ(keywords.count("TK1ABLineCount"), 0u) << "commit lines were written";
    const auto entry = StateEntry(queue_);
    EXPECT_EQ(entry.count("LastReply"), stop == Stop::kKill ? 0u : 1u);
    ASSERT_TRUE(entry.count("LineIndex"));
    const long line_index = std::stol(entry.at("LineIndex").substr(4));
    EXPECT_GT(line_index, 0) << "the job did not reach its data lines";
    EXPECT_LT(line_index, big_lines) << "the job was not stopped early";
    ExpectNewest(0, 10, earlier.payload);

    WriteStateFile({{.queue = queue_}});
    const Book next{.payload = RandomBytes(3000, 11)};
    Sync(next);
    ExpectNewest(1, 11, next.payload);
  }
}

// Direct runs of the filter, outside the scheduler.
class SyncDirectRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(installed::LockFilePath().c_str(), R_OK), 0)
        << "the staged layout is missing (build target stage)";
    WriteFile(dir_.Path("job.command"), "#CUPS-COMMAND\nSyncContacts\n");
    MakeDirectories(dir_.Path("cups/ppd"));
    MakeDirectories(dir_.Path("tmp"));
    WriteStateFile({{.queue = "fax_direct"}});
    WriteDataFile({.payload = RandomBytes(100, 12), .line_size = 80});
  }

  // The filter as the scheduler starts it, with the PPD taken from dir_/cups/ppd.
  ProcessOptions FilterOptions() const {
    ProcessOptions options;
    options.argv0 = "fax_direct";
    options.env["CUPS_SERVER"] = "/nonexistent/cups.sock";
    options.env["CUPS_SERVERROOT"] = dir_.Path("cups");
    options.env["LANG"] = "en.UTF-8";
    options.env["TMPDIR"] = dir_.Path("tmp");
    options.timeout_seconds = 60;
    return options;
  }
  std::vector<std::string> FilterArgs() const {
    return {"42", "user", "title", "1", "", dir_.Path("job.command")};
  }

  TempDir dir_;
};

TEST_F(SyncDirectRunTest, SigtermBeforeTheLinePassesStopsAfterTheHeader) {
  WriteFile(dir_.Path("cups/ppd/fax_direct.ppd"), ReadFile(kFaxPpd));
  std::optional<BackgroundProcess> filter;
  {
    // While the lock is held here, the filter waits in its registration.
    state::CommandFilterLockGuard lock(10, installed::LockFilePath());
    ASSERT_TRUE(lock.held());
    filter.emplace(kFilter, FilterArgs(), FilterOptions());
    ASSERT_TRUE(testing_support::WaitCatchingSignal(filter->pid(), SIGTERM, 8));
    filter->Signal(SIGTERM);
  }
  const auto result = filter->Wait();
  EXPECT_EQ(result.exit_status, 0);
  const std::string status = result.err.substr(0, result.err.find('\n') + 1);
  EXPECT_EQ(status.rfind("INFO: ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.substr(status.size()),
            "PPD: TK0ABJobID=42\nPPD: TK0ABVersion=3\nPPD: TK0ABSequenceEnd=0\nPPD: TK0ABSequenceTop=10\n"
            "PPD: TK0ABRaioCount=0\nPPD: TK0ABSyncTime=2024-05-01\\ 10:20:30\nPPD: TK0ABLineMaxCnt=3\n"
            "PPD: TK0ABUncompress=0\nPPD: TK0ABSize=136\nPPD: TK0ABLineSize=80\n");
  const auto entry = StateEntry("fax_direct");
  EXPECT_EQ(entry.at("JobID"), "int:42");
  EXPECT_EQ(entry.at("LineIndex"), "str:0");
  EXPECT_EQ(entry.at("RatioCount"), "str:0");
  EXPECT_EQ(entry.at("LastReply"), "str:LastReply");
}

TEST_F(SyncDirectRunTest, NoPpdForTheQueueWritesNothing) {
  const auto result = RunProcess(kFilter, FilterArgs(), FilterOptions());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  const auto entry = StateEntry("fax_direct");
  EXPECT_EQ(entry.at("JobID"), "int:42");
  EXPECT_EQ(entry.at("LineIndex"), "str:0");
  EXPECT_EQ(entry.at("RatioCount"), "str:0");
  EXPECT_EQ(entry.at("LastReply"), "str:LastReply");
}

TEST_F(SyncDirectRunTest, ACommittedRunEndsWithTheCommitLines) {
  WriteFile(dir_.Path("cups/ppd/fax_direct.ppd"), ReadFile(kFaxPpd));
  const auto result = RunProcess(kFilter, FilterArgs(), FilterOptions());
  EXPECT_EQ(result.exit_status, 0);
  const std::string tail = "PPD: TK0ABRaioCount=3\nPPD: TK0ABLineCount=3\nPPD: TK0ABSequenceEnd=10\n";
  ASSERT_GE(result.err.size(), tail.size());
  EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail);
  // The temporary link to the PPD is gone; the queue's PPD itself stays.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
  EXPECT_EQ(access(dir_.Path("cups/ppd/fax_direct.ppd").c_str(), R_OK), 0);
}

}  // namespace

}  // namespace book_sync
