// Tests of the sync job run in-process against temporary files: its exact output, the state it
// leaves in the state file, the stale-line and data-line passes, cancels and every early end.
#include "sync/sync_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/data_file_bytes.h"
#include "support/state_file_fixture.h"
#include "support/temp_dir.h"

namespace book_sync {

namespace {

using testing_support::MakeDirectories;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Base64 of bytes (standard alphabet, "=" padding), written here independently of the codec.
std::string ReferenceBase64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// The four base-36 characters of a data-line index.
std::string Index36(int index) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text(4, '0');
  for (int position = 3; position >= 0; --position) {
    text[position] = kDigits[index % 36];
    index /= 36;
  }
  return text;
}

// A payload of n bytes that runs through every byte value.
std::string Payload(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

// The header fields of a data file (Version 1, Uncompress 2, LineSize 80 unless set otherwise).
using DataHeader = testing_support::DataFileHeader;

// A data file with header and payload whose unread bytes between LineSize and SyncTime are not
// NUL, so that any use of them would show.
std::string DataFile(DataHeader header, const std::string& payload) {
  header.gap_byte = 'j';
  return testing_support::DataFileBytes(header, payload);
}

// The queue entry that the companion application writes (its queue name is set by StateFileXml).
using QueueEntry = testing_support::StateQueueEntry;

// An XML state file holding entry for queue (and another queue's entry), with a cancel request
// when cancel is set.
std::string StateFileXml(const std::string& queue, const QueueEntry& entry, bool cancel) {
  QueueEntry named = entry;
  named.queue = queue;
  return testing_support::StateFileXml({{.queue = "other"}, named},
                                       cancel ? std::optional<std::string>("cancel") : std::nullopt);
}

// The filter's keys of the queue's entry as python's plistlib reads them, "type:value" by key
// (for example LineIndex -> "str:3", JobID -> "int:37"); empty when there is no entry.
std::map<std::string, std::string> EntryKeys(const std::string& state_file, const std::string& queue) {
  return testing_support::StateEntryKeys(state_file, queue, {testing_support::kOwnedKeys});
}

// The expected ten header lines of a set.
struct ExpectedHeader {
  int set = 0;
  std::string job_id = "37";
  std::string version = "1";
  int next = 10;
  std::string sync_time = "2024-05-01\\ 10:20:30";
  int line_max = 0;
  std::string uncompress = "2";
  int size = 0;
  int line_size = 80;
};

// The ten header lines, in the order the job writes them.
std::string HeaderLines(const ExpectedHeader& h) {
  const std::string p = "PPD: TK" + std::to_string(h.set) + "AB";
  return p + "JobID=" + h.job_id + "\n" + p + "Version=" + h.version + "\n" + p + "SequenceEnd=0\n" + p +
         "SequenceTop=" + std::to_string(h.next) + "\n" + p + "RaioCount=0\n" + p +
         "SyncTime=" + h.sync_time + "\n" + p + "LineMaxCnt=" + std::to_string(h.line_max) + "\n" + p +
         "Uncompress=" + h.uncompress + "\n" + p + "Size=" + std::to_string(h.size) + "\n" + p +
         "LineSize=" + std::to_string(h.line_size) + "\n";
}

// Data line index of set carrying value.
std::string DataLine(int set, int index, const std::string& value) {
  return "PPD: TK" + std::to_string(set) + "DH" + Index36(index) + "=" + value + "\n";
}

// A keyword line of set.
std::string KeyLine(int set, const std::string& key, int value) {
  return "PPD: TK" + std::to_string(set) + "AB" + key + "=" + std::to_string(value) + "\n";
}

// PPD keyword lines of an earlier book in set: data lines 0 .. count - 1 as the scheduler keeps them.
std::string OldLines(int set, int count) {
  std::string lines;
  for (int index = 0; index < count; ++index) {
    lines += "*TK" + std::to_string(set) + "DH" + Index36(index) + ": QUJD\n";
  }
  return lines;
}

// Data lines first .. of the Base64 text, cut at line_size - 16 characters.
std::string DataLines(int set, const std::string& base64, int line_size, int first = 0, int count = -1) {
  const size_t capacity = static_cast<size_t>(line_size - 16);
  std::string lines;
  int index = 0;
  for (size_t offset = 0; offset < base64.size(); offset += capacity, ++index) {
    if (index < first) continue;
    if (count >= 0 && index >= first + count) break;
    lines += DataLine(set, index, base64.substr(offset, capacity));
  }
  return lines;
}

constexpr char kStatusLine[] = "INFO: Syncing Contacts\n";

class SyncJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    queue_ = std::string("q_") + info->test_suite_name() + "_" + info->name();
    for (char& c : queue_) {
      if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    ppd_path_ = dir_.Path("cups/ppd/" + queue_ + ".ppd");
    settings_.data_file = dir_.Path("ABData.data");
    settings_.state = {dir_.Path("commandFilter.xml"), dir_.Path("commandFilterKey1.plist")};
    settings_.bundle_dir = dir_.Path("commandFilter.app");
    settings_.bundle_id = "com.example.sync-test";
    settings_.clock_seconds = [this] { return clock_(); };
    settings_.os_version = [this] { return os_version_; };
    settings_.open_ppd = [this](const char* queue) {
      return WholeQueuePpd(ppdOpenFile(dir_.Path("cups/ppd/" + std::string(queue) + ".ppd").c_str()));
    };
    WriteFile(settings_.state.lock_file, "lock");
    WriteBundle({{"Str_FaxSyncContacts_Sync", "Syncing %@"},
                 {"Str_FaxAddressBook", "Address Book"},
                 {"Str_FaxContacts", "Contacts"}});
    WritePpd("");
    WriteState({}, false);
    output_path_ = dir_.Path("stderr");
  }

  // Writes the bundle with a strings table of the given translations.
  void WriteBundle(const std::vector<std::pair<std::string, std::string>>& strings) {
    WriteFile(settings_.bundle_dir + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "<key>CFBundleIdentifier</key><string>com.example.sync-test</string>\n"
              "<key>CFBundleDevelopmentRegion</key><string>en</string>\n</dict>\n</plist>\n");
    std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings)
      table += "<key>" + key + "</key><string>" + value + "</string>\n";
    table += "</dict>\n</plist>\n";
    WriteFile(settings_.bundle_dir + "/Contents/Resources/en.lproj/Localizable.strings", table);
  }

  // Writes the queue's PPD: the fax PPD with extra keyword lines after its first line.
  void WritePpd(const std::string& extra_lines) {
    std::string ppd = ReadFile(std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd");
    const size_t first_line_end = ppd.find('\n') + 1;
    ppd.insert(first_line_end, extra_lines);
    WriteFile(ppd_path_, ppd);
  }

  void WriteState(const QueueEntry& entry, bool cancel) {
    WriteFile(settings_.state.state_file, StateFileXml(queue_, entry, cancel));
  }

  void WriteData(const DataHeader& header, const std::string& payload) {
    WriteFile(settings_.data_file, DataFile(header, payload));
  }

  // Runs the job with settings_, whose PPD for a queue is the test's cups/ppd/QUEUE.ppd, opened
  // with ppdOpenFile. Returns the job's result.
  int RunJob(const char* queue, const char* job_id, const volatile unsigned char* cancel_flag) {
    return RunSyncJob(queue, job_id, cancel_flag, settings_);
  }

  // Runs the job with the output going to a file; returns its result.
  int Run(const char* job_id = "37", const volatile unsigned char* cancel_flag = nullptr) {
    const int fd = open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    settings_.output_fd = fd;
    const int result = RunJob(queue_.c_str(), job_id, cancel_flag);
    close(fd);
    return result;
  }

  std::string Output() { return ReadFile(output_path_); }
  std::map<std::string, std::string> Entry() { return EntryKeys(settings_.state.state_file, queue_); }

  // Records LineIndex and RatioCount of the entry after each progress save of the line passes.
  void RecordSaves() {
    settings_.after_progress_save = [this] {
      auto keys = Entry();
      saves_.push_back(keys["LineIndex"] + " " + keys["RatioCount"] +
                       (keys.count("LastReply") ? " last" : ""));
    };
  }

  TempDir dir_;
  std::string queue_;
  std::string ppd_path_;
  std::string output_path_;
  SyncSettings settings_;
  std::function<int64_t()> clock_ = [] { return int64_t{1000}; };
  int32_t os_version_ = 101507;
  std::vector<std::string> saves_;
};

// The end state of a job: final counts and the end mark.
void ExpectEnded(const std::map<std::string, std::string>& entry, int line_index, int ratio_count) {
  EXPECT_EQ(entry.at("LineIndex"), "str:" + std::to_string(line_index));
  EXPECT_EQ(entry.at("RatioCount"), "str:" + std::to_string(ratio_count));
  EXPECT_EQ(entry.at("LastReply"), "str:LastReply");
}

TEST_F(SyncJobTest, CommitsA356ByteFileInThreeLinesOf80_80And24Bytes) {
  const std::string payload = Payload(100);
  WriteData({}, payload);
  const std::string base64 = ReferenceBase64(payload);
  ASSERT_EQ(base64.size(), 136u);

  EXPECT_EQ(Run(), 0);

  const std::string data = DataLines(0, base64, 80);
  EXPECT_EQ(data.size(), 80u + 80u + 24u);
  EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = 3, .size = 136}) + data +
                          KeyLine(0, "RaioCount", 3) + KeyLine(0, "LineCount", 3) +
                          KeyLine(0, "SequenceEnd", 10));
  const auto entry = Entry();
  ExpectEnded(entry, 3, 3);
  EXPECT_EQ(entry.at("JobID"), "int:37");
  EXPECT_EQ(entry.at("pid"), "int:" + std::to_string(getpid()));
}

TEST_F(SyncJobTest, CommitsA257ByteFileInOneLineOf20Bytes) {
  WriteData({.line_size = 259}, std::string(1, '\xFB'));

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = 1, .size = 4, .line_size = 259}) +
                          "PPD: TK0DH0000=+w==\n" + KeyLine(0, "RaioCount", 1) + KeyLine(0, "LineCount", 1) +
                          KeyLine(0, "SequenceEnd", 10));
  ExpectEnded(Entry(), 1, 1);
}

// The set to overwrite and the next number follow the sequence keywords in the PPD.
TEST_F(SyncJobTest, OverwritesTheOlderSetWithTheNextNumber) {
  struct Case {
    std::string keywords;
    int set;
    int next;
  };
  const std::vector<Case> cases = {
      {"*TK0ABSequenceTop: 12\n*TK0ABSequenceEnd: 12\n*TK1ABSequenceTop: 13\n*TK1ABSequenceEnd: 13\n", 0, 14},
      {"*TK0ABSequenceTop: 15\n*TK0ABSequenceEnd: 15\n*TK1ABSequenceTop: 16\n*TK1ABSequenceEnd: 0\n", 1, 16},
      {"*TK0ABSequenceTop: 20\n*TK0ABSequenceEnd: 20\n", 1, 21},
  };
  const std::string payload = Payload(30);
  const std::string base64 = ReferenceBase64(payload);
  WriteData({.version = 0x80000000u, .uncompress = 0xFFFFFFFFu, .line_size = 17}, payload);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords);
    WritePpd(c.keywords);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Output(), kStatusLine +
                            HeaderLines({.set = c.set,
                                         .version = "-2147483648",
                                         .next = c.next,
                                         .line_max = 40,
                                         .uncompress = "-1",
                                         .size = 40,
                                         .line_size = 17}) +
                            DataLines(c.set, base64, 17) + KeyLine(c.set, "RaioCount", 40) +
                            KeyLine(c.set, "LineCount", 40) + KeyLine(c.set, "SequenceEnd", c.next));
  }
}

TEST_F(SyncJobTest, BlanksListedStaleLinesWhenTheEntryDescribesTheSameSet) {
  const std::string payload = Payload(100);
  const std::string base64 = ReferenceBase64(payload);
  WriteData({}, payload);
  WritePpd(OldLines(0, 8));
  WriteState({.set_number = 0, .line_max_count = 5, .delete_lines = {7, 3, 4, 3}}, false);
  // The second clock reading (the first data line) reaches the report time.
  int readings = 0;
  clock_ = [&readings] { return int64_t{1000} + (++readings >= 2 ? 1 : 0); };
  RecordSaves();

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = 5, .size = 136}) + KeyLine(0, "RaioCount", 3) +
                          DataLine(0, 3, "0") + DataLine(0, 4, "0") + KeyLine(0, "RaioCount", 0) +
                          DataLines(0, base64, 80) + KeyLine(0, "RaioCount", 5) + KeyLine(0, "LineCount", 3) +
                          KeyLine(0, "SequenceEnd", 10));
  // The stale-line save before line 3, then the data-line save before line 0 counting the blanked lines.
  EXPECT_EQ(saves_, (std::vector<std::string>{"str:0 str:0", "str:0 str:2"}));
  ExpectEnded(Entry(), 3, 5);
}

// An entry that describes the other set, or no set, keeps no line maximum: nothing is blanked.
TEST_F(SyncJobTest, BlanksNothingWhenTheEntryDescribesAnotherSetOrNone) {
  const std::string payload = Payload(100);
  const std::string base64 = ReferenceBase64(payload);
  WriteData({}, payload);
  WritePpd(OldLines(0, 5) + OldLines(1, 5));
  for (const std::optional<int> set_number :
       {std::optional<int>(1), std::optional<int>(-1), std::optional<int>()}) {
    SCOPED_TRACE(set_number ? *set_number : 99);
    WriteState({.set_number = set_number, .line_max_count = 5, .delete_lines = {3, 4}}, false);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = 3, .size = 136}) + DataLines(0, base64, 80) +
                            KeyLine(0, "RaioCount", 3) + KeyLine(0, "LineCount", 3) +
                            KeyLine(0, "SequenceEnd", 10));
  }
}

// The state file is anyone's to write, the PPD is not: a listed line is blanked only when the set
// holds it in the PPD, and the line maximum kept from the entry reaches no further than the set's
// highest data line there (never beyond what four digits name), whatever LineMaxCount says.
TEST_F(SyncJobTest, BlanksOnlyLinesTheSetHoldsAndKeepsNoLineMaximumBeyondThem) {
  const std::string payload = Payload(100);  // 3 data lines at LineSize 80
  const std::string base64 = ReferenceBase64(payload);
  WriteData({}, payload);
  struct Case {
    std::string name;
    std::string ppd;  // the old lines the PPD holds
    int line_max_count;
    std::vector<int> listed;
    int line_max;              // the header's LineMaxCnt
    std::vector<int> blanked;  // in order
  };
  const std::vector<Case> cases = {
      {"lines up to 6 held, more listed", OldLines(0, 7), 5000, {3, 5, 6, 7, 4000, 1679615}, 7, {3, 5, 6}},
      {"LineMaxCount beyond four digits", OldLines(0, 7), 1679617, {6, 1679616}, 7, {6}},
      {"held lines with gaps",
       "*TK0DH0004: QUJD\n*TK0DH0009: QUJD\n*tk0dh000c: QUJD\n",
       20,
       {3, 4, 5, 9, 11, 12, 13},
       13,
       {4, 9, 12}},
      {"LineMaxCount below the held lines", OldLines(0, 10), 6, {3, 4, 5, 6, 7}, 6, {3, 4, 5}},
      {"only the other set holds lines", OldLines(1, 50), 50, {3, 4, 40}, 3, {}},
      {"the set holds fewer lines than the new book", OldLines(0, 2), 50, {1, 2, 3}, 3, {}},
      {"a line held with another option and a quoted value",
       "*TK0DH0005 x/y: \"QUJD\"\n",
       9,
       {4, 5, 6},
       6,
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePpd(c.ppd);
    WriteState({.set_number = 0, .line_max_count = c.line_max_count, .delete_lines = c.listed}, false);
    EXPECT_EQ(Run(), 0);
    std::string blanked;
    for (const int line : c.blanked) blanked += DataLine(0, line, "0");
    const std::string first_save = c.blanked.empty() ? "" : KeyLine(0, "RaioCount", c.blanked.front());
    const int written = static_cast<int>(c.blanked.size()) + 3;
    EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = c.line_max, .size = 136}) + first_save +
                            blanked + DataLines(0, base64, 80) + KeyLine(0, "RaioCount", written) +
                            KeyLine(0, "LineCount", 3) + KeyLine(0, "SequenceEnd", 10));
    ExpectEnded(Entry(), 3, written);
  }
}

TEST_F(SyncJobTest, SavesProgressEvery50BlankedLines) {
  const std::string payload = Payload(100);
  const std::string base64 = ReferenceBase64(payload);
  WriteData({}, payload);
  std::vector<int> stale;
  for (int line = 3; line < 123; ++line) stale.push_back(line);
  // Set 1 is the one overwritten here; the entry describes it.
  WritePpd("*TK0ABSequenceTop: 30\n*TK0ABSequenceEnd: 30\n" + OldLines(1, 200));
  WriteState({.set_number = 1, .line_max_count = 200, .delete_lines = stale}, false);
  RecordSaves();

  EXPECT_EQ(Run(), 0);

  std::string blanked;
  for (int line = 3; line < 123; ++line) {
    if (line == 3 || line == 53 || line == 103) blanked += KeyLine(1, "RaioCount", line);
    blanked += DataLine(1, line, "0");
  }
  EXPECT_EQ(Output(), kStatusLine + HeaderLines({.set = 1, .next = 31, .line_max = 200, .size = 136}) +
                          blanked + DataLines(1, base64, 80) + KeyLine(1, "RaioCount", 123) +
                          KeyLine(1, "LineCount", 3) + KeyLine(1, "SequenceEnd", 31));
  EXPECT_EQ(saves_, (std::vector<std::string>{"str:0 str:0", "str:0 str:50", "str:0 str:100"}));
  ExpectEnded(Entry(), 3, 123);
}

TEST_F(SyncJobTest, ACancelRequestSeenAtADataLineSaveEndsTheJobWithoutCommit) {
  const std::string payload = Payload(100);
  const std::string base64 = ReferenceBase64(payload);
  WriteData({.line_size = 17}, payload);
  WriteState({}, true);
  // Readings: the stale pass, then lines 0 and 10 (not yet), then line 20 (report time).
  int readings = 0;
  clock_ = [&readings] { return int64_t{1000} + (++readings >= 4 ? 1 : 0); };
  RecordSaves();

  EXPECT_EQ(Run(), -1);

  EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = 136, .size = 136, .line_size = 17}) +
                          DataLines(0, base64, 17, 0, 20) + KeyLine(0, "RaioCount", 20));
  EXPECT_EQ(saves_, (std::vector<std::string>{"str:20 str:20"}));
  ExpectEnded(Entry(), 20, 20);
}

// The report time moves to one second after each data-line save; saves come only at multiples of 10.
TEST_F(SyncJobTest, DataLineSavesFollowTheReportTime) {
  const std::string payload = Payload(60);
  WriteData({.line_size = 17}, payload);
  // Every reading is one second later than the one before.
  int64_t now = 1000;
  clock_ = [&now] { return ++now; };
  RecordSaves();

  EXPECT_EQ(Run(), 0);

  std::vector<std::string> expected;
  for (int index = 0; index < 80; index += 10)
    expected.push_back("str:" + std::to_string(index) + " str:" + std::to_string(index));
  EXPECT_EQ(saves_, expected);
  const std::string output = Output();
  for (int index = 0; index < 80; index += 10) {
    EXPECT_NE(output.find(KeyLine(0, "RaioCount", index) +
                          DataLine(0, index, ReferenceBase64(payload).substr(index, 1))),
              std::string::npos)
        << index;
  }
  ExpectEnded(Entry(), 80, 80);
}

TEST_F(SyncJobTest, ACancelFlagSetBeforeTheLinePassesStopsAfterTheHeader) {
  WriteData({}, Payload(100));
  WritePpd(OldLines(0, 5));
  WriteState({.set_number = 0, .line_max_count = 5, .delete_lines = {3}}, false);
  const volatile unsigned char flag = 1;

  EXPECT_EQ(Run("37", &flag), -1);

  EXPECT_EQ(Output(), kStatusLine + HeaderLines({.line_max = 5, .size = 136}));
  ExpectEnded(Entry(), 0, 0);
}

TEST_F(SyncJobTest, StatusLineTakesTheLocalizedNameAndTheOsVersion) {
  struct Case {
    std::string text;
    int32_t os_version;
    std::string contacts;  // Str_FaxContacts, empty for no translation
    std::string status;
  };
  std::vector<Case> cases = {
      {"Syncing %@", 100799, "Contacts", "INFO: Syncing Address Book\n"},
      {"Syncing %@", 100800, "Contacts", "INFO: Syncing Contacts\n"},
      {"%@ to %@!", 120600, "Contacts", "INFO: Contacts to Contacts!\n"},
      {"Plain 100% text %d", 100800, "Contacts", "INFO: Plain 100% text %d\n"},
      {"Sync %@", 100800, "", "INFO: Sync Str_FaxContacts\n"},
      {"Sync %@", 100800, "[%@]", "INFO: Sync [%@]\n"},
      {"", 100800, "Contacts", "INFO: Str_FaxSyncContacts_Sync\n"},
      {"Two\nlines\tand %@", 100800, "Contacts", "INFO: Two lines and Contacts\n"},
  };
  // A text longer than the scheduler reads as one line is cut at a character boundary, so the
  // line stays at most 2047 bytes with its newline.
  std::string long_text = "a";
  for (int i = 0; i < 1500; ++i) long_text += "\u00e9";
  std::string cut = "INFO: a";
  for (int i = 0; i < 1019; ++i) cut += "\u00e9";
  cases.push_back({long_text, 100800, "Contacts", cut + "\n"});
  WriteData({}, Payload(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    std::vector<std::pair<std::string, std::string>> strings = {{"Str_FaxAddressBook", "Address Book"}};
    if (!c.text.empty()) strings.emplace_back("Str_FaxSyncContacts_Sync", c.text);
    if (!c.contacts.empty()) strings.emplace_back("Str_FaxContacts", c.contacts);
    WriteBundle(strings);
    os_version_ = c.os_version;
    EXPECT_EQ(Run(), 0);
    const std::string output = Output();
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), c.status);
    EXPECT_EQ(output.substr(c.status.size(), 18), "PPD: TK0ABJobID=37");
  }
}

TEST_F(SyncJobTest, AMissingBundleLeavesOutOnlyTheStatusLine) {
  WriteData({.line_size = 259}, std::string(1, '\xFB'));
  settings_.bundle_id = "com.example.another";

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Output(), HeaderLines({.line_max = 1, .size = 4, .line_size = 259}) + "PPD: TK0DH0000=+w==\n" +
                          KeyLine(0, "RaioCount", 1) + KeyLine(0, "LineCount", 1) +
                          KeyLine(0, "SequenceEnd", 10));
}

TEST_F(SyncJobTest, NoPpdWritesNothingAndStillEndsTheJob) {
  WriteData({}, Payload(100));
  unlink(ppd_path_.c_str());

  EXPECT_EQ(Run(), -1);

  EXPECT_EQ(Output(), "");
  const auto entry = Entry();
  ExpectEnded(entry, 0, 0);
  EXPECT_EQ(entry.at("JobID"), "int:37");
}

TEST_F(SyncJobTest, FailedRegistrationLeavesNoTrace) {
  WriteData({}, Payload(100));
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  const std::string state_file = settings_.state.state_file;
  const std::vector<Case> cases = {
      {"no entry for the queue", [&] { WriteFile(state_file, StateFileXml("someone_else", {}, false)); }},
      {"no state file", [&] { unlink(state_file.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::string before = access(state_file.c_str(), F_OK) == 0 ? ReadFile(state_file) : "missing";
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(access(state_file.c_str(), F_OK) == 0 ? ReadFile(state_file) : "missing", before);
  }
}

TEST_F(SyncJobTest, MissingArgumentsDoNothing) {
  WriteData({}, Payload(100));
  const std::string before = ReadFile(settings_.state.state_file);
  const int fd = open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  settings_.output_fd = fd;
  EXPECT_EQ(RunJob(queue_.c_str(), "", nullptr), -1);
  EXPECT_EQ(RunJob(queue_.c_str(), nullptr, nullptr), -1);
  EXPECT_EQ(RunJob("", "37", nullptr), -1);
  EXPECT_EQ(RunJob(nullptr, "37", nullptr), -1);
  close(fd);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(ReadFile(settings_.state.state_file), before);
}

// Settings without a PPD opener, a clock or an OS version are refused before anything is done;
// the same settings made complete commit the set.
TEST_F(SyncJobTest, IncompleteSettingsDoNothing) {
  WriteData({}, Payload(100));
  const std::string before = ReadFile(settings_.state.state_file);
  const SyncSettings complete = settings_;
  const std::pair<const char*, std::function<void(SyncSettings&)>> cases[] = {
      {"no PPD opener", [](SyncSettings& settings) { settings.open_ppd = nullptr; }},
      {"no clock", [](SyncSettings& settings) { settings.clock_seconds = nullptr; }},
      {"no OS version", [](SyncSettings& settings) { settings.os_version = nullptr; }},
  };
  for (const auto& [what, drop] : cases) {
    SCOPED_TRACE(what);
    settings_ = complete;
    drop(settings_);
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(ReadFile(settings_.state.state_file), before);
  }
  settings_ = complete;
  EXPECT_EQ(Run(), 0);
}

// The installed settings are complete, with the OS version probe they are given and the wall clock.
TEST(InstalledSyncSettingsTest, AreCompleteWithTheGivenOsVersion) {
  const SyncSettings settings = InstalledSyncSettings([] { return int32_t{100799}; });
  ASSERT_TRUE(settings.open_ppd && settings.clock_seconds && settings.os_version);
  EXPECT_EQ(settings.os_version(), 100799);
  const int64_t before = time(nullptr);
  const int64_t now = settings.clock_seconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<int64_t>(time(nullptr)));
  EXPECT_EQ(settings.output_fd, 2);
  EXPECT_EQ(settings.data_file, installed::DataFilePath());
  EXPECT_EQ(settings.state.state_file, state::InstalledStateFileLocation().state_file);
  EXPECT_EQ(settings.state.lock_file, state::InstalledStateFileLocation().lock_file);
  EXPECT_EQ(settings.bundle_dir, installed::BundleDirectoryPath());
  EXPECT_EQ(settings.bundle_id, installed::kBundleIdentifier);
  EXPECT_FALSE(settings.after_progress_save);
}

// Data files that are refused: only the status line goes out, and the job ends with 0 and 0.
TEST_F(SyncJobTest, RefusedDataFilesWriteOnlyTheStatusLine) {
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: no data file
    std::string job_id = "37";
    QueueEntry entry = {};
  };
  const std::vector<Case> cases = {
      {"no data file", std::nullopt},
      {"256 bytes", DataFile({}, "")},
      {"LineSize 16", DataFile({.line_size = 16}, Payload(10))},
      {"LineSize 260", DataFile({.line_size = 260}, Payload(10))},
      {"LineSize 2147483614", DataFile({.line_size = 2147483614u}, Payload(10))},
      {"LineSize 4294967295", DataFile({.line_size = 4294967295u}, Payload(10))},
      {"SyncTime with a newline", DataFile({.sync_time = "10:20\nPPD: TK0ABSize=1"}, Payload(10))},
      {"SyncTime with a quote", DataFile({.sync_time = "a\"b"}, Payload(10))},
      {"SyncTime ending in a space", DataFile({.sync_time = "10:20 "}, Payload(10))},
      {"job ID with a quote", DataFile({}, Payload(10)), "3\"7"},
      {"job ID with a tab", DataFile({}, Payload(10)), "3\t7"},
      // 1,259,713 bytes are 1,679,620 Base64 characters: one line each at LineSize 17.
      {"more data lines than four digits name", DataFile({.line_size = 17}, Payload(1259713))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) {
      WriteFile(settings_.data_file, *c.bytes);
    } else {
      unlink(settings_.data_file.c_str());
    }
    WriteState(c.entry, false);
    EXPECT_EQ(Run(c.job_id.c_str()), -1);
    EXPECT_EQ(Output(), kStatusLine);
    ExpectEnded(Entry(), 0, 0);
  }
}

// Text values go out in the form that reaches the PPD as exactly one keyword's value.
TEST_F(SyncJobTest, TextValuesGoOutInTheirTransportForm) {
  WriteData({.sync_time = "x NickName=Evil"}, Payload(3));
  EXPECT_EQ(Run("12 34"), 0);
  const std::string output = Output();
  EXPECT_NE(output.find("PPD: TK0ABJobID=12\\ 34\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PPD: TK0ABSyncTime=x\\ NickName=Evil\n"), std::string::npos) << output;

  // A SyncTime of 223 bytes (its NUL at the header's last byte) is taken whole.
  WriteData({.sync_time = std::string(223, 'T')}, Payload(3));
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Output().find("PPD: TK0ABSyncTime=" + std::string(223, 'T') + "\n"), std::string::npos);
}

// Each write(2) of the job carries whole lines and at most 4096 bytes: a sequenced-packet socket
// keeps the boundaries of every write.
TEST_F(SyncJobTest, EveryWriteCarriesWholeLinesOfAtMost4096Bytes) {
  const std::string payload = Payload(3000);
  const std::string base64 = ReferenceBase64(payload);
  WriteData({.line_size = 17}, payload);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  std::vector<std::string> writes;
  std::thread reader([&writes, fd = sockets[1]] {
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
      if (got <= 0) break;
      writes.emplace_back(buffer.data(), static_cast<size_t>(got));
    }
  });
  settings_.output_fd = sockets[0];
  const int result = RunJob(queue_.c_str(), "37", nullptr);
  shutdown(sockets[0], SHUT_WR);
  reader.join();
  close(sockets[0]);
  close(sockets[1]);

  EXPECT_EQ(result, 0);
  ASSERT_GT(writes.size(), 10u);
  std::string joined;
  for (const std::string& write : writes) {
    EXPECT_LE(write.size(), 4096u);
    EXPECT_EQ(write.back(), '\n');
    joined += write;
  }
  EXPECT_EQ(joined, kStatusLine + HeaderLines({.line_max = 4000, .size = 4000, .line_size = 17}) +
                        DataLines(0, base64, 17) + KeyLine(0, "RaioCount", 4000) +
                        KeyLine(0, "LineCount", 4000) + KeyLine(0, "SequenceEnd", 10));
  // The status line and the header go out on their own, before any data line.
  EXPECT_EQ(writes[0], kStatusLine);
  EXPECT_EQ(writes[1], HeaderLines({.line_max = 4000, .size = 4000, .line_size = 17}));
}

}  // namespace

}  // namespace book_sync
