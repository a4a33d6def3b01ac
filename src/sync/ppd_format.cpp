// The address book's keyword-set format: the keyword table, keyword messages, data-line names,
// sequence rules and the line count.
#include "sync/ppd_format.h"

#include <charconv>
#include <cstring>

#include "platform/text.h"

namespace book_sync {

const char* const gTKAddrBookTable[48] = {
    "TK0ABSequenceTop", "PPD: TK0ABSequenceTop=%d\n",
    "TK1ABSequenceTop", "PPD: TK1ABSequenceTop=%d\n",
    "TK0ABSequenceEnd", "PPD: TK0ABSequenceEnd=%d\n",
    "TK1ABSequenceEnd", "PPD: TK1ABSequenceEnd=%d\n",
    "TK0ABVersion",     "PPD: TK0ABVersion=%d\n",
    "TK1ABVersion",     "PPD: TK1ABVersion=%d\n",
    "TK0ABJobID",       "PPD: TK0ABJobID=%s\n",
    "TK1ABJobID",       "PPD: TK1ABJobID=%s\n",
    "TK0ABLineCount",   "PPD: TK0ABLineCount=%d\n",
    "TK1ABLineCount",   "PPD: TK1ABLineCount=%d\n",
    "TK0ABRaioCount",   "PPD: TK0ABRaioCount=%d\n",
    "TK1ABRaioCount",   "PPD: TK1ABRaioCount=%d\n",
    "TK0ABLineMaxCnt",  "PPD: TK0ABLineMaxCnt=%d\n",
    "TK1ABLineMaxCnt",  "PPD: TK1ABLineMaxCnt=%d\n",
    "TK0ABUncompress",  "PPD: TK0ABUncompress=%d\n",
    "TK1ABUncompress",  "PPD: TK1ABUncompress=%d\n",
    "TK0ABSize",        "PPD: TK0ABSize=%d\n",
    "TK1ABSize",        "PPD: TK1ABSize=%d\n",
    "TK0ABLineSize",    "PPD: TK0ABLineSize=%d\n",
    "TK1ABLineSize",    "PPD: TK1ABLineSize=%d\n",
    "TK0ABSyncTime",    "PPD: TK0ABSyncTime=%s\n",
    "TK1ABSyncTime",    "PPD: TK1ABSyncTime=%s\n",
    "TK0DH%s",          "PPD: TK0DH%s=",
    "TK1DH%s",          "PPD: TK1DH%s=",
};

namespace {

// The table entry of key for set and kind (0 keyword, 1 format); set is taken as 0 or 1.
const char* TableEntry(AddrBookKey key, int set, int kind) {
  int k = static_cast<int>(key);
  if (k < 0 || k > 11) k = 0;
  return gTKAddrBookTable[4 * k + 2 * (set == 0 ? 0 : 1) + kind];
}

// A message format cut at its one conversion ("%d" or "%s"): the text before it and after it.
struct SplitFormat {
  std::string_view before;
  std::string_view after;
  char conversion = 0;  // 'd', 's', or 0 when the format has none
};

// Cuts format at its first "%d" or "%s".
SplitFormat Split(const char* format) {
  std::string_view text(format);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 'd' || text[i + 1] == 's')) {
      return {text.substr(0, i), text.substr(i + 2), text[i + 1]};
    }
  }
  return {text, {}, 0};
}

// The format of key for set with value put in place of its conversion.
std::string Fill(AddrBookKey key, int set, std::string_view value) {
  SplitFormat parts = Split(AddrBookMessageFormat(key, set));
  std::string message;
  message.reserve(parts.before.size() + value.size() + parts.after.size());
  message.append(parts.before);
  if (parts.conversion != 0) message.append(value);
  message.append(parts.after);
  return message;
}

// Weights of the four base-36 digits of a data-line index, most significant first.
constexpr int64_t kDigitWeights[4] = {int64_t{36} * 36 * 36, int64_t{36} * 36, 36, 1};

// The value of one base-36 digit (0-9, A-Z), or -1.
int Base36Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// sequence when it is the number of a whole set, else 0.
int32_t WholeSequence(int32_t sequence) {
  return sequence >= kFirstSequenceNumber && sequence <= kLastSequenceNumber ? sequence : 0;
}

}  // namespace

const char* AddrBookKeyword(AddrBookKey key, int set) { return TableEntry(key, set, 0); }

const char* AddrBookMessageFormat(AddrBookKey key, int set) { return TableEntry(key, set, 1); }

// to_chars gives the digits printf's "%d" would.
std::string KeywordMessage(AddrBookKey key, int set, int32_t value) {
  if (Split(AddrBookMessageFormat(key, set)).conversion != 'd') return std::string();
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 16 characters always hold a 32-bit decimal
  return Fill(key, set, std::string_view(digits, static_cast<size_t>(end - digits)));
}

// The text is cut at a NUL, as "%s" would cut it.
std::string KeywordMessage(AddrBookKey key, int set, std::string_view text) {
  if (Split(AddrBookMessageFormat(key, set)).conversion != 's') return std::string();
  return Fill(key, set, text.substr(0, text.find('\0')));
}

// format with its "%s" replaced by the four digits, cut to size - 1 characters; taking the index
// modulo 36^4 first gives every index (a negative one too) four characters.
void snprintf_DataHeader(char* buffer, int size, const char* format, int32_t index) {
  if (buffer == nullptr || size <= 0) return;
  if (format == nullptr) {
    buffer[0] = '\0';
    return;
  }
  int64_t value = static_cast<int64_t>(index) % kMaxDataLines;
  if (value < 0) value += kMaxDataLines;
  char digits[4];
  for (int i = 0; i < 4; ++i) {
    const int digit = static_cast<int>((value / kDigitWeights[i]) % 36);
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

// The keyword against each set's keyword format, cut at its "%s"; then the four digits.
std::optional<DataLineName> ParseDataLineKeyword(std::string_view keyword) {
  for (int set = 0; set < 2; ++set) {
    const std::string_view format(AddrBookKeyword(AddrBookKey::kDataLine, set));
    const std::string_view prefix = format.substr(0, format.find("%s"));
    if (keyword.size() != prefix.size() + 4 || keyword.substr(0, prefix.size()) != prefix) continue;
    int32_t index = 0;
    for (const char c : keyword.substr(prefix.size())) {
      const int digit = Base36Digit(c);
      if (digit < 0) return std::nullopt;
      index = index * 36 + digit;
    }
    return DataLineName{set, index};
  }
  return std::nullopt;
}

// The texts are compared as texts, so "12" and "012" make no whole set.
int32_t ValidSequence(const std::optional<std::string>& top, const std::optional<std::string>& end) {
  if (!top || !end || top->empty() || end->empty()) return 0;
  if (!platform::TextEquals(*top, *end)) return 0;
  return WholeSequence(platform::IntValueOfText(*top));
}

// Both numbers are first reduced to 0 for "not whole", so only whole sets are compared.
SetChoice OlderSetChoice(int32_t sequence0, int32_t sequence1) {
  const int32_t a = WholeSequence(sequence0);
  const int32_t b = WholeSequence(sequence1);
  SetChoice choice;
  if (a > b) {
    choice.set = 1;
    choice.next_sequence = a + 1;
  } else if (b > 0) {
    choice.next_sequence = b + 1;
  }
  return choice;
}

// The set the writer would overwrite is the older one, so the reader takes the other: a tie goes to
// set 1, as the writer then overwrites set 0.
std::optional<int> NewestWholeSet(int32_t sequence0, int32_t sequence1) {
  const int32_t a = WholeSequence(sequence0);
  const int32_t b = WholeSequence(sequence1);
  if (a == 0 && b == 0) return std::nullopt;
  return a > b ? 0 : 1;
}

// Each data line carries line_size - 1 - kDataLineHeaderLength characters: the line of line_size
// bytes less the keyword part and the newline.
int64_t DataLineCount(int64_t base64_length, int64_t line_size) {
  const int64_t capacity = line_size - 1 - kDataLineHeaderLength;
  if (base64_length <= 0 || capacity <= 0) return 0;
  return (base64_length + capacity - 1) / capacity;
}

// The text is measured once; the count is capped so that it fits the keyword's 32-bit value.
int32_t CalcPPDLineCountWithBase64EncodedString(const char* base64, int32_t lineSize) {
  if (base64 == nullptr) return 0;
  const int64_t count = DataLineCount(static_cast<int64_t>(std::strlen(base64)), lineSize);
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

}  // namespace book_sync
