// Fuzz target of the sync job over a fuzzed data file and strings table: the data-file reader,
// the status line and the slicing of the Base64 text into data lines, with the output in a file.
//
// Input: byte 0 holds flags (bit 0: request a cancel at the first progress save; bit 1: the queue
// entry names set 0 with a line maximum of 7 * (byte 0 >> 2) and every index below it as stale),
// bytes 1-2 the big-endian length n of the strings table (0: the usual English one), then n bytes
// of strings table, then the data file.
//
// Every message must be one line the scheduler takes as one message that the PPD can hold: the
// status line first, at most 2047 bytes without control characters; "PPD: KEY=VALUE" lines whose
// keys belong to one set, whose values hold no quote, no control character and no unescaped white
// space, whose PPD form "*KEY: VALUE" has at most 255 characters, and whose data lines are at most
// LineSize bytes (the rules the tests hold the filter to, in tests/support/message_rules.h). A
// commit carries the payload's Base64 text; after a cancel nothing more is written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/convert_base64.h"
#include "fuzz_support.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_value.h"
#include "support/message_rules.h"
#include "sync/data_file.h"
#include "sync/sync_job.h"

namespace {

constexpr char kQueue[] = "fax";
constexpr char kJobId[] = "37";
constexpr char kBundleId[] = "fuzz.commandFilter";

constexpr char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"FUZZ.PPD\"\n*Manufacturer: \"Fuzz\"\n*Product: \"(Fuzz)\"\n"
    "*ModelName: \"Fuzz\"\n*ShortNickName: \"Fuzz\"\n*NickName: \"Fuzz\"\n"
    "*TK1ABSequenceTop: 20\n*TK1ABSequenceEnd: 20\n";

// Data lines of set 0 in the PPD: as many as the largest line maximum of the state file (7 * 63).
constexpr int kOldLines = 441;

constexpr char kEnglishStrings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>Str_FaxSyncContacts_Sync</key>\n\t<string>Syncing %@\xE2\x80\xA6</string>\n"
    "\t<key>Str_FaxContacts</key>\n\t<string>Contacts</string>\n</dict>\n</plist>\n";

constexpr char kInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>en</string>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>fuzz.commandFilter</string>\n</dict>\n</plist>\n";

// The files of one run, laid out once per process.
struct Scratch {
  std::string data_file;
  std::string strings_file;
  std::string bundle_dir;
  std::string ppd_file;
  state::StateFileLocation state;
  int output_fd = -1;
};

// Lays out the bundle, the queue's PPD file, and the output file.
const Scratch& TheScratch() {
  static const Scratch scratch = [] {
    const std::string& dir = fuzz_support::ScratchDirectory();
    Scratch made;
    made.data_file = dir + "/ABData.data";
    made.bundle_dir = dir + "/commandFilter.app";
    made.strings_file = made.bundle_dir + "/Contents/Resources/en.lproj/Localizable.strings";
    made.state = state::StateFileLocation{dir + "/commandFilter.xml", dir + "/commandFilterKey1.plist"};
    fuzz_support::MakeDirectories(made.bundle_dir + "/Contents/Resources/en.lproj");
    fuzz_support::WriteText(made.bundle_dir + "/Contents/Info.plist", kInfoPlist);
    fuzz_support::WriteText(made.state.lock_file, "");
    made.ppd_file = dir + "/" + kQueue + ".ppd";
    // Set 0, the one overwritten, holds the lines of an earlier book that the stale list can name.
    std::string ppd = kPpd;
    char line[32];
    for (int index = 0; index < kOldLines; ++index) {
      book_sync::snprintf_DataHeader(line, sizeof line, "*TK0DH%s: QUJD\n", index);
      ppd += line;
    }
    fuzz_support::WriteText(made.ppd_file, ppd);
    setenv("LANG", "en.UTF-8", 1);
    made.output_fd = memfd_create("sync-output", MFD_CLOEXEC);
    if (made.output_fd < 0) fuzz_support::Fail("memfd_create");
    return made;
  }();
  return scratch;
}

// The state file: one entry for the queue with a key of the companion's, optionally with a set
// number, a line maximum and a stale-line list.
std::string StateFileText(bool with_lines, int line_max) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
      "version=\"1.0\">\n<dict>\n<key>QueueArray</key>\n<array>\n"
      "<dict>\n<key>QueueName</key><string>fax</string>\n<key>Companion</key><string>kept</string>\n";
  if (with_lines) {
    text += "<key>ABSetNumber</key><integer>0</integer>\n<key>LineMaxCount</key><integer>" +
            std::to_string(line_max) + "</integer>\n<key>DeleteLineInfo</key><array><integer>-1</integer>";
    for (int i = 0; i < line_max; ++i) text += "<integer>" + std::to_string(i) + "</integer>";
    text += "<integer>2147483647</integer></array>\n";
  }
  return text + "</dict>\n</array>\n</dict>\n</plist>\n";
}

// The unsigned big-endian number at offset of bytes.
uint32_t BigEndian32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

// Checks a committed set against the data file: its Base64 text, Size, LineSize and SyncTime.
void CheckCommit(const testing_support::FilterMessages& seen, std::string_view data_file) {
  const std::vector<uint8_t> payload(data_file.begin() + book_sync::kDataFileHeaderSize, data_file.end());
  const std::optional<std::string> base64 = codec::ConvertBase64::encode(payload);
  fuzz_support::Require(base64.has_value(), "committed a payload that does not encode");
  const int line_count = std::atoi(seen.keywords.at("LineCount").c_str());
  std::string carried;
  for (int i = 0; i < line_count; ++i) {
    const auto line = seen.data.find(i);
    fuzz_support::Require(line != seen.data.end(), "a committed set misses a data line");
    carried += line->second;
  }
  fuzz_support::Require(carried == *base64, "the data lines do not carry the payload");
  fuzz_support::Require(seen.keywords.at("Size") == std::to_string(base64->size()), "wrong Size");
  fuzz_support::Require(seen.keywords.at("LineSize") == std::to_string(static_cast<int32_t>(BigEndian32(
                                                            data_file, book_sync::kLineSizeOffset))),
                        "wrong LineSize");
  const size_t nul = data_file.find('\0', book_sync::kSyncTimeOffset);
  const std::string sync_time(data_file.substr(book_sync::kSyncTimeOffset, nul - book_sync::kSyncTimeOffset));
  fuzz_support::Require(seen.keywords.at("SyncTime") == sync_time, "SyncTime changed on its way");
  fuzz_support::Require(seen.keywords.at("JobID") == kJobId, "JobID changed on its way");
}

// The whole output file.
std::string ReadOutput(int fd) {
  std::string output;
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, chunk, sizeof chunk, at);
    if (n <= 0) break;
    output.append(chunk, static_cast<size_t>(n));
    at += n;
  }
  return output;
}

}  // namespace

// One input: lays out its files, runs the job and checks what it wrote.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Scratch& scratch = TheScratch();
  const uint8_t flags = data[0];
  const size_t strings_size = std::min<size_t>((size_t{data[1]} << 8) | data[2], size - 3);
  const std::string_view strings(reinterpret_cast<const char*>(data + 3), strings_size);
  const std::string data_file(reinterpret_cast<const char*>(data + 3 + strings_size),
                              size - 3 - strings_size);
  const bool cancel_at_save = (flags & 1) != 0;
  const bool with_lines = (flags & 2) != 0;

  fuzz_support::WriteText(scratch.strings_file,
                          strings_size == 0 ? std::string_view(kEnglishStrings) : strings);
  fuzz_support::WriteText(scratch.data_file, data_file);
  fuzz_support::WriteText(scratch.state.state_file, StateFileText(with_lines, 7 * (flags >> 2)));
  if (ftruncate(scratch.output_fd, 0) != 0 || lseek(scratch.output_fd, 0, SEEK_SET) != 0) {
    fuzz_support::Fail("cannot empty the output file");
  }

  volatile unsigned char cancel_flag = 0;
  off_t output_at_cancel = -1;
  // The clock moves one second every 16 readings, so long inputs make a progress save now and then
  // rather than before every tenth line.
  int64_t clock_readings = 0;
  book_sync::SyncSettings settings;
  settings.data_file = scratch.data_file;
  settings.state = scratch.state;
  settings.bundle_dir = scratch.bundle_dir;
  settings.bundle_id = kBundleId;
  settings.open_ppd = [&scratch](const char*) {
    return book_sync::WholeQueuePpd(ppdOpenFile(scratch.ppd_file.c_str()));
  };
  settings.output_fd = scratch.output_fd;
  settings.clock_seconds = [&clock_readings] { return 1000 + clock_readings++ / 16; };
  settings.os_version = [] { return int32_t{101507}; };
  settings.after_progress_save = [&] {
    if (cancel_at_save && cancel_flag == 0) {
      cancel_flag = 1;
      output_at_cancel = static_cast<off_t>(ReadOutput(scratch.output_fd).size());
    }
  };

  const int result = book_sync::RunSyncJob(kQueue, kJobId, &cancel_flag, settings);
  const std::string output = ReadOutput(scratch.output_fd);

  // Data lines are held to the data file's LineSize too; a file too short to state one allows none.
  const size_t line_size = data_file.size() >= book_sync::kLineSizeOffset + 4
                               ? BigEndian32(data_file, book_sync::kLineSizeOffset)
                               : 0;
  const testing_support::FilterMessages seen = testing_support::CheckFilterMessages(output, line_size);
  if (!seen.problem.empty()) fuzz_support::Fail(seen.problem);
  fuzz_support::Require((result == 0) == seen.committed, "the result disagrees with the commit lines");
  if (seen.committed) CheckCommit(seen, data_file);
  if (output_at_cancel >= 0) {
    fuzz_support::Require(result == -1, "committed after a cancel");
    fuzz_support::Require(static_cast<off_t>(output.size()) == output_at_cancel,
                          "lines written after a cancel");
  }

  const std::optional<std::string> state = fuzz_support::ReadBytes(scratch.state.state_file);
  fuzz_support::Require(state.has_value(), "the state file is gone");
  const platform::Result<platform::Value> top = platform::ParsePropertyList(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(state->data()), state->size()));
  fuzz_support::Require(top && top->AsDictionary() != nullptr, "the state file is no dictionary:\n" + *state);
  const platform::Dictionary& entry =
      *(*top->AsDictionary()->Find("QueueArray")->AsArray())[0].AsDictionary();
  fuzz_support::Require(entry.Find("Companion") && *entry.Find("Companion") == platform::Value("kept"),
                        "the companion's key is lost");
  fuzz_support::Require(entry.Find("LastReply") && *entry.Find("LastReply") == platform::Value("LastReply"),
                        "the job did not mark its end");
  return 0;
}
