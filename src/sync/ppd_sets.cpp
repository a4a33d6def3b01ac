// The queue's PPD through libcups: fetching and parsing it, reading values, each set's sequence.
#include "sync/ppd_sets.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/utf8.h"

namespace book_sync {

namespace {

// Bytes of the copy gathered before they are written out.
constexpr size_t kCopyChunk = size_t{64} * 1024;
// Characters of a data-line keyword: "TK0DH" and four base-36 digits.
constexpr size_t kDataLineKeywordLength = 9;

// Adds the data lines among ppd's attributes to lines. The attribute array is the parse's own
// record of every keyword line it kept, in file order.
void AddDataLinesOfParse(const ppd_file_t* ppd, PpdDataLines& lines) {
  if (ppd == nullptr || ppd->attrs == nullptr) return;
  for (int i = 0; i < ppd->num_attrs; ++i) {
    const ppd_attr_t* attr = ppd->attrs[i];
    if (attr != nullptr) lines.AddKeyword(attr->name);
  }
}

// What copying the PPD without its data lines gave.
enum class CopyResult {
  kCopied,     // the copy is written
  kRefused,    // the PPD holds a line that makes libcups refuse it whole
  kParseWhole  // the copy cannot stand for the file: libcups reads the file itself
};

// Copies the PPD at fd into copy, each dropped data line replaced by its line end alone (an empty
// line, which libcups passes over, so every other line keeps its number); the dropped lines are
// noted in dropped.
CopyResult CopyWithoutDataLines(int fd, int copy, PpdDataLines& dropped) {
  ppd_lines::PpdLineReader reader(fd);
  std::string out;
  out.reserve(kCopyChunk + ppd_lines::kMaxLineLength + 2);
  off_t written = 0;
  bool header_seen = false;
  for (;;) {
    const ppd_lines::PpdLineReader::Status status = reader.Next();
    if (status == ppd_lines::PpdLineReader::Status::kTooLong) return CopyResult::kRefused;
    if (status == ppd_lines::PpdLineReader::Status::kReadError) return CopyResult::kParseWhole;
    if (status == ppd_lines::PpdLineReader::Status::kEnd) break;
    const ppd_lines::PpdLine& line = reader.line();
    // Before the header every line stays: libcups judges the file by its first record.
    if (header_seen && ppd_lines::IsSelfContainedDataLine(line)) {
      dropped.AddKeyword(std::string_view(line.text).substr(1, kDataLineKeywordLength));
      out += line.end;
    } else {
      out += line.text;
      out += line.end;
    }
    if (line.starts_record && std::string_view(line.text).substr(0, 10) == "*PPD-Adobe") header_seen = true;
    if (out.size() >= kCopyChunk) {
      if (!platform::WriteAllAt(copy, out, written)) return CopyResult::kParseWhole;
      written += static_cast<off_t>(out.size());
      out.clear();
    }
  }
  // The copy leaves 0x1A out, as libcups does; only at the start could that change how libcups
  // opens the file (as compressed), and the filter's PPDs never hold it, so such a file is read whole.
  if (reader.dropped_substitutes()) return CopyResult::kParseWhole;
  if (!platform::WriteAllAt(copy, out, written)) return CopyResult::kParseWhole;
  return CopyResult::kCopied;
}

// The parse of the whole file at path, its data lines noted in data_lines when given.
ppd_file_t* ParseWhole(const char* path, PpdDataLines* data_lines) {
  ppd_file_t* ppd = ppdOpenFile(path);
  if (ppd != nullptr && data_lines != nullptr) *data_lines = DataLinesOfParse(ppd);
  return ppd;
}

}  // namespace

void PpdDataLines::Add(int set, int32_t index) {
  if ((set != 0 && set != 1) || index < 0 || index >= kMaxDataLines) return;
  std::vector<bool>& held = held_[static_cast<size_t>(set)];
  if (static_cast<size_t>(index) >= held.size()) held.resize(static_cast<size_t>(index) + 1);
  held[static_cast<size_t>(index)] = true;
}

void PpdDataLines::AddKeyword(std::string_view keyword) {
  if (keyword.size() != kDataLineKeywordLength) return;
  char upper[kDataLineKeywordLength];
  for (size_t i = 0; i < kDataLineKeywordLength; ++i) upper[i] = platform::AsciiToUpper(keyword[i]);
  if (const std::optional<DataLineName> line = ParseDataLineKeyword(std::string_view(upper, sizeof upper))) {
    Add(line->set, line->index);
  }
}

bool PpdDataLines::Holds(int set, int32_t index) const {
  if ((set != 0 && set != 1) || index < 0) return false;
  const std::vector<bool>& held = held_[static_cast<size_t>(set)];
  return static_cast<size_t>(index) < held.size() && held[static_cast<size_t>(index)];
}

// Add keeps each vector ending at its highest index held.
int32_t PpdDataLines::Extent(int set) const {
  if (set != 0 && set != 1) return 0;
  return static_cast<int32_t>(held_[static_cast<size_t>(set)].size());
}

PpdDataLines DataLinesOfParse(const ppd_file_t* ppd) {
  PpdDataLines lines;
  AddDataLinesOfParse(ppd, lines);
  return lines;
}

QueuePpd WholeQueuePpd(ppd_file_t* ppd) {
  QueuePpd queue_ppd{.handle = PpdHandle(ppd), .data_lines = {}};
  queue_ppd.data_lines = DataLinesOfParse(ppd);
  return queue_ppd;
}

ppd_file_t* OpenPpdWithoutDataLines(const char* path, PpdDataLines* data_lines) {
  if (path == nullptr) return nullptr;
  const platform::FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ParseWhole(path, data_lines);
  // libcups decompresses a gzip file; the copy would not.
  unsigned char magic[2] = {0, 0};
  if (pread(fd.get(), magic, sizeof magic, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
    return ParseWhole(path, data_lines);
  }
  platform::FileDescriptor copy(memfd_create("ppd-keywords", MFD_CLOEXEC));
  if (copy.get() < 0) return ParseWhole(path, data_lines);
  PpdDataLines dropped;
  switch (CopyWithoutDataLines(fd.get(), copy.get(), dropped)) {
    case CopyResult::kRefused:
      return nullptr;
    case CopyResult::kParseWhole:
      return ParseWhole(path, data_lines);
    case CopyResult::kCopied:
      break;
  }
  // ppdOpenFd reads from the descriptor's offset and closes it, whether the parse succeeds or not.
  if (lseek(copy.get(), 0, SEEK_SET) != 0) return ParseWhole(path, data_lines);
  ppd_file_t* ppd = ppdOpenFd(copy.release());
  if (ppd != nullptr && data_lines != nullptr) {
    // The data lines the copy kept (not self-contained ones) are in the parse.
    AddDataLinesOfParse(ppd, dropped);
    *data_lines = std::move(dropped);
  }
  return ppd;
}

// cupsGetPPD leaves a temporary copy (or a link) that the parse no longer needs.
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName, PpdDataLines* data_lines) {
  if (queueName == nullptr || queueName[0] == '\0') return nullptr;
  const char* path = cupsGetPPD(queueName);
  if (path == nullptr || path[0] == '\0') return nullptr;
  ppd_file_t* ppd = OpenPpdWithoutDataLines(path, data_lines);
  unlink(path);
  return ppd;
}

// ppdFindAttr with no option name gives the first attribute of that keyword, whatever its option.
std::optional<std::string> PPDValueWithKey(ppd_file_t* ppd, const char* keyword) {
  if (ppd == nullptr || keyword == nullptr) return std::nullopt;
  ppd_attr_t* attr = ppdFindAttr(ppd, keyword, nullptr);
  if (attr == nullptr || attr->value == nullptr || attr->value[0] == '\0') return std::nullopt;
  std::string value(attr->value);
  if (!platform::IsValidUtf8(value)) return std::nullopt;
  return value;
}

int32_t SetSequence(ppd_file_t* ppd, int set) {
  return ValidSequence(PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kSequenceTop, set)),
                       PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kSequenceEnd, set)));
}

int OlderSetNumber(ppd_file_t* ppd, int32_t* nextSequence) {
  const SetChoice choice = OlderSetChoice(SetSequence(ppd, 0), SetSequence(ppd, 1));
  if (nextSequence != nullptr) *nextSequence = choice.next_sequence;
  return choice.set;
}

int32_t SetSequence(const ppd_lines::PpdKeywords& keywords, int set) {
  return ValidSequence(keywords.Value(AddrBookKeyword(AddrBookKey::kSequenceTop, set)),
                       keywords.Value(AddrBookKeyword(AddrBookKey::kSequenceEnd, set)));
}

int OlderSetNumber(const ppd_lines::PpdKeywords& keywords, int32_t* nextSequence) {
  const SetChoice choice = OlderSetChoice(SetSequence(keywords, 0), SetSequence(keywords, 1));
  if (nextSequence != nullptr) *nextSequence = choice.next_sequence;
  return choice.set;
}

}  // namespace book_sync
