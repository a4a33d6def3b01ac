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
// LineSize bytes. A commit carries the payload's Base64 text; after a cancel nothing more is written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/convert_base64.h"
#include "fuzz_support.h"
#include "platform/plist_reader.h"
#include "platform/plist_value.h"
#include "sync/sync_settings.h"

namespace {

constexpr char kQueue[] = "fax";
constexpr char kJobId[] = "37";
constexpr char kBundleId[] = "fuzz.commandFilter";
constexpr size_t kMaxPpdLine = 255;
constexpr size_t kMaxMessageLine = 2047;

constexpr char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"FUZZ.PPD\"\n*Manufacturer: \"Fuzz\"\n*Product: \"(Fuzz)\"\n"
    "*ModelName: \"Fuzz\"\n*ShortNickName: \"Fuzz\"\n*NickName: \"Fuzz\"\n"
    "*TK1ABSequenceTop: 20\n*TK1ABSequenceEnd: 20\n";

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
  StateFileLocation state;
  int output_fd = -1;
};

// Lays out the bundle, the PPD the CUPS library finds for the queue, and the output file.
const Scratch& TheScratch() {
  static const Scratch scratch = [] {
    const std::string& dir = fuzz_support::ScratchDirectory();
    Scratch made;
    made.data_file = dir + "/ABData.data";
    made.bundle_dir = dir + "/commandFilter.app";
    made.strings_file = made.bundle_dir + "/Contents/Resources/en.lproj/Localizable.strings";
    made.state = StateFileLocation{dir + "/commandFilter.xml", dir + "/commandFilterKey1.plist"};
    fuzz_support::MakeDirectories(made.bundle_dir + "/Contents/Resources/en.lproj");
    fuzz_support::WriteText(made.bundle_dir + "/Contents/Info.plist", kInfoPlist);
    fuzz_support::WriteText(made.state.lock_file, "");
    fuzz_support::MakeDirectories(dir + "/etc/ppd");
    fuzz_support::WriteText(dir + "/etc/ppd/" + kQueue + ".ppd", kPpd);
    // The CUPS library then links the queue's PPD from here without asking a scheduler.
    setenv("CUPS_SERVER", "/nonexistent/socket", 1);
    setenv("CUPS_SERVERROOT", (dir + "/etc").c_str(), 1);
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

// Whether c is white space as the scheduler's option parser sees it.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value as the scheduler stores it (backslashes removed), after checking the escaping rules:
// no quote, no control character, no unescaped white space, no leading unescaped ' or {, and no
// white space at either end that the PPD reader would trim.
std::string StoredValue(std::string_view value, const std::string& line) {
  std::string stored;
  for (size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    fuzz_support::Require(c != '"', "a quote in a value", line);
    if (c == '\\') {
      fuzz_support::Require(i + 1 < value.size(), "a value ends in a backslash", line);
      c = static_cast<unsigned char>(value[++i]);
    } else {
      fuzz_support::Require(!IsSpace(c), "unescaped white space in a value", line);
      fuzz_support::Require(i != 0 || (c != '\'' && c != '{'), "a value opens a quote or collection", line);
    }
    fuzz_support::Require(c >= 0x20 && c != 0x7F && c != '"', "a control character in a value", line);
    stored += static_cast<char>(c);
  }
  if (!stored.empty()) {
    fuzz_support::Require(!IsSpace(stored.front()) && !IsSpace(stored.back()), "white space trimmed", line);
  }
  return stored;
}

// What the checks learn from the messages.
struct Messages {
  std::map<std::string, std::string> keywords;  // keyword (without its set prefix) -> last stored value
  std::map<int, std::string> data_lines;        // index -> last value
  bool committed = false;
};

// The value of a four-character base-36 index, or -1.
int Base36Index(std::string_view digits) {
  if (digits.size() != 4) return -1;
  int value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 36 + digit;
  }
  return value;
}

// Checks every line of output by the rules above and gathers what they set.
Messages CheckMessages(const std::string& output, std::optional<uint32_t> line_size) {
  Messages seen;
  fuzz_support::Require(output.empty() || output.back() == '\n', "output does not end with a whole line");
  char set_digit = 0;
  std::string last_line;
  size_t start = 0;
  bool first = true;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    last_line = line;
    if (first && line.rfind("INFO: ", 0) == 0) {
      first = false;
      fuzz_support::Require(line.size() + 1 <= kMaxMessageLine, "status line too long");
      for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        fuzz_support::Require(byte >= 0x20 && byte != 0x7F, "control character in the status line");
      }
      continue;
    }
    first = false;
    fuzz_support::Require(line.rfind("PPD: ", 0) == 0, "a line that is no PPD message", line);
    fuzz_support::Require(line.size() + 1 <= kMaxMessageLine, "message longer than the scheduler reads");
    const size_t equals = line.find('=');
    fuzz_support::Require(equals != std::string::npos, "a PPD message without '='", line);
    const std::string key = line.substr(5, equals - 5);
    fuzz_support::Require(
        key.size() >= 5 && key.size() <= 40 && key.rfind("TK", 0) == 0 && (key[2] == '0' || key[2] == '1'),
        "a keyword of neither set", line);
    for (const char c : key) fuzz_support::Require(c > 0x20 && c < 0x7F, "keyword not printable", line);
    if (set_digit == 0) set_digit = key[2];
    fuzz_support::Require(key[2] == set_digit, "keywords of both sets", line);
    const std::string stored = StoredValue(std::string_view(line).substr(equals + 1), line);
    fuzz_support::Require(1 + key.size() + 2 + stored.size() <= kMaxPpdLine, "PPD line over 255", line);

    if (key.compare(3, 2, "DH") == 0) {
      const int index = Base36Index(std::string_view(key).substr(5));
      fuzz_support::Require(index >= 0, "bad data-line index", line);
      fuzz_support::Require(line_size && line.size() + 1 <= *line_size, "data line longer than LineSize",
                            line);
      for (const char c : stored) {
        fuzz_support::Require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '+' || c == '/' || c == '=',
                              "data line outside the Base64 alphabet", line);
      }
      seen.data_lines[index] = stored;
    } else {
      fuzz_support::Require(key.compare(3, 2, "AB") == 0, "unknown keyword", line);
      seen.keywords[key.substr(5)] = stored;
    }
  }
  const auto top = seen.keywords.find("SequenceTop");
  const auto end = seen.keywords.find("SequenceEnd");
  // The set is whole when its last line sets SequenceEnd to SequenceTop's number.
  seen.committed = top != seen.keywords.end() && end != seen.keywords.end() && end->second != "0" &&
                   end->second == top->second &&
                   last_line.rfind(std::string("PPD: TK") + set_digit + "ABSequenceEnd=", 0) == 0;
  return seen;
}

// Checks a committed set against the data file: its Base64 text, Size, LineSize and SyncTime.
void CheckCommit(const Messages& seen, std::string_view data_file) {
  const std::vector<uint8_t> payload(data_file.begin() + 256, data_file.end());
  const std::optional<std::string> base64 = ConvertBase64::encode(payload);
  fuzz_support::Require(base64.has_value(), "committed a payload that does not encode");
  const int line_count = std::atoi(seen.keywords.at("LineCount").c_str());
  std::string carried;
  for (int i = 0; i < line_count; ++i) {
    const auto line = seen.data_lines.find(i);
    fuzz_support::Require(line != seen.data_lines.end(), "a committed set misses a data line");
    carried += line->second;
  }
  fuzz_support::Require(carried == *base64, "the data lines do not carry the payload");
  fuzz_support::Require(seen.keywords.at("Size") == std::to_string(base64->size()), "wrong Size");
  fuzz_support::Require(
      seen.keywords.at("LineSize") == std::to_string(static_cast<int32_t>(BigEndian32(data_file, 8))),
      "wrong LineSize");
  const size_t nul = data_file.find('\0', 32);
  const std::string sync_time(data_file.substr(32, nul - 32));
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
  SyncSettings settings;
  settings.data_file = scratch.data_file;
  settings.state = scratch.state;
  settings.bundle_dir = scratch.bundle_dir;
  settings.bundle_id = kBundleId;
  settings.output_fd = scratch.output_fd;
  settings.clock_seconds = [&clock_readings] { return 1000 + clock_readings++ / 16; };
  settings.os_version = [] { return int32_t{101507}; };
  settings.after_progress_save = [&] {
    if (cancel_at_save && cancel_flag == 0) {
      cancel_flag = 1;
      output_at_cancel = static_cast<off_t>(ReadOutput(scratch.output_fd).size());
    }
  };

  const int result = RunSyncJob(kQueue, kJobId, &cancel_flag, settings);
  const std::string output = ReadOutput(scratch.output_fd);

  std::optional<uint32_t> line_size;
  if (data_file.size() >= 12) line_size = BigEndian32(data_file, 8);
  const Messages seen = CheckMessages(output, line_size);
  fuzz_support::Require((result == 0) == seen.committed, "the result disagrees with the commit lines");
  if (seen.committed) CheckCommit(seen, data_file);
  if (output_at_cancel >= 0) {
    fuzz_support::Require(result == -1, "committed after a cancel");
    fuzz_support::Require(static_cast<off_t>(output.size()) == output_at_cancel,
                          "lines written after a cancel");
  }

  const std::optional<std::string> state = fuzz_support::ReadBytes(scratch.state.state_file);
  fuzz_support::Require(state.has_value(), "the state file is gone");
  const std::optional<platform::Value> top = platform::ParsePropertyList(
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
