// The queue's PPD and its two attribute sets: fetching it, reading values, choosing the set.
#include "sync/ppd_sets.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "platform/utf8.h"
#include "sync/addr_book_table.h"

namespace {

// The sequence number of set from the handle's SequenceTop and SequenceEnd values, or 0.
int32_t SetSequence(ppd_file_t* ppd, int set) {
  return ValidSequence(PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kSequenceTop, set)),
                       PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kSequenceEnd, set)));
}

}  // namespace

// Fetches the queue's PPD, parses it and removes the temporary copy; the handle or nullptr.
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName) {
  if (queueName == nullptr || queueName[0] == '\0') return nullptr;
  const char* path = cupsGetPPD(queueName);
  if (path == nullptr || path[0] == '\0') return nullptr;
  ppd_file_t* ppd = ppdOpenFile(path);
  unlink(path);
  return ppd;
}

// The non-empty UTF-8 value of the first attribute named keyword, or nullopt.
std::optional<std::string> PPDValueWithKey(ppd_file_t* ppd, const char* keyword) {
  if (ppd == nullptr || keyword == nullptr) return std::nullopt;
  ppd_attr_t* attr = ppdFindAttr(ppd, keyword, nullptr);
  if (attr == nullptr || attr->value == nullptr || attr->value[0] == '\0') return std::nullopt;
  std::string value(attr->value);
  if (!platform::IsValidUtf8(value)) return std::nullopt;
  return value;
}

// The set's number when both texts are present, non-empty, equal and in range; 0 otherwise.
int32_t ValidSequence(const std::optional<std::string>& top, const std::optional<std::string>& end) {
  if (!top || !end || top->empty() || end->empty()) return 0;
  if (!platform::TextEquals(*top, *end)) return 0;
  int32_t number = platform::IntValueOfText(*top);
  if (number < kFirstSequenceNumber || number > kLastSequenceNumber) return 0;
  return number;
}

// The set to overwrite: 1 when set 0 is the newer valid set, else 0; the next number one above the
// higher valid number, or the first number when neither set is valid.
int OlderSetNumber(ppd_file_t* ppd, int32_t* nextSequence) {
  int32_t a = SetSequence(ppd, 0);
  int32_t b = SetSequence(ppd, 1);
  int set = 0;
  int32_t next = kFirstSequenceNumber;
  if (a > b) {
    set = 1;
    next = a + 1;
  } else if (b > 0) {
    next = b + 1;
  }
  if (nextSequence != nullptr) *nextSequence = next;
  return set;
}

// ceil(length / capacity) with capacity = lineSize - 1 - the data-line keyword part; 0 for no text
// or no capacity.
int32_t CalcPPDLineCountWithBase64EncodedString(const char* base64, int32_t lineSize) {
  if (base64 == nullptr) return 0;
  char header[64];
  snprintf_DataHeader(header, sizeof header, AddrBookMessageFormat(AddrBookKey::kDataLine, 0), 0);
  int64_t length = static_cast<int64_t>(std::strlen(base64));
  if (length <= 0) return 0;
  int64_t capacity = static_cast<int64_t>(lineSize) - 1 - static_cast<int64_t>(std::strlen(header));
  if (capacity <= 0) return 0;
  int64_t count = (length + capacity - 1) / capacity;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// format with its "%s" replaced by the four base-36 digits of index, cut to size - 1 characters
// and NUL-terminated; nothing is written when size is not positive. Digits are taken of the index
// modulo 36^4, so every index (a negative one too) gives four characters of 0-9 and A-Z.
void snprintf_DataHeader(char* buffer, int size, const char* format, int32_t index) {
  if (buffer == nullptr || size <= 0) return;
  if (format == nullptr) {
    buffer[0] = '\0';
    return;
  }
  int64_t value = static_cast<int64_t>(index) % kMaxDataLines;
  if (value < 0) value += kMaxDataLines;
  char digits[4];
  const int64_t weights[4] = {46656, 1296, 36, 1};
  for (int i = 0; i < 4; ++i) {
    int digit = static_cast<int>((value / weights[i]) % 36);
    digits[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
  }
  std::string_view text(format);
  size_t slot = text.find("%s");
  size_t limit = static_cast<size_t>(size) - 1;
  size_t written = 0;
  auto put = [&](std::string_view part) {
    size_t n = part.size() < limit - written ? part.size() : limit - written;
    std::memcpy(buffer + written, part.data(), n);
    written += n;
  };
  if (slot == std::string_view::npos) {
    put(text);
  } else {
    put(text.substr(0, slot));
    put(std::string_view(digits, 4));
    put(text.substr(slot + 2));
  }
  buffer[written] = '\0';
}
