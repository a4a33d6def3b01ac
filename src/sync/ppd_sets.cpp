// The queue's PPD through libcups: fetching and parsing it, reading values, each set's sequence.
#include "sync/ppd_sets.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "platform/utf8.h"

namespace book_sync {

namespace {

// Bytes of the copy gathered before they are written out.
constexpr size_t kCopyChunk = size_t{64} * 1024;

// What copying the PPD without its data lines gave.
enum class CopyResult {
  kCopied,     // the copy is written
  kRefused,    // the PPD holds a line that makes libcups refuse it whole
  kParseWhole  // the copy cannot stand for the file: libcups reads the file itself
};

// Copies the PPD at fd into copy, each dropped data line replaced by its line end alone (an empty
// line, which libcups passes over, so every other line keeps its number).
CopyResult CopyWithoutDataLines(int fd, int copy) {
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

}  // namespace

ppd_file_t* OpenPpdWithoutDataLines(const char* path) {
  if (path == nullptr) return nullptr;
  const platform::FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ppdOpenFile(path);
  // libcups decompresses a gzip file; the copy would not.
  unsigned char magic[2] = {0, 0};
  if (pread(fd.get(), magic, sizeof magic, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
    return ppdOpenFile(path);
  }
  platform::FileDescriptor copy(memfd_create("ppd-keywords", MFD_CLOEXEC));
  if (copy.get() < 0) return ppdOpenFile(path);
  switch (CopyWithoutDataLines(fd.get(), copy.get())) {
    case CopyResult::kRefused:
      return nullptr;
    case CopyResult::kParseWhole:
      return ppdOpenFile(path);
    case CopyResult::kCopied:
      break;
  }
  // ppdOpenFd reads from the descriptor's offset and closes it, whether the parse succeeds or not.
  if (lseek(copy.get(), 0, SEEK_SET) != 0) return ppdOpenFile(path);
  return ppdOpenFd(copy.release());
}

// cupsGetPPD leaves a temporary copy (or a link) that the parse no longer needs.
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName) {
  if (queueName == nullptr || queueName[0] == '\0') return nullptr;
  const char* path = cupsGetPPD(queueName);
  if (path == nullptr || path[0] == '\0') return nullptr;
  ppd_file_t* ppd = OpenPpdWithoutDataLines(path);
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
