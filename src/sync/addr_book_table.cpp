// The keyword table of the two attribute sets and the forming of every keyword message from it.
#include "sync/addr_book_table.h"

#include <charconv>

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

}  // namespace

// The keyword name of key for set.
const char* AddrBookKeyword(AddrBookKey key, int set) { return TableEntry(key, set, 0); }

// The message format of key for set.
const char* AddrBookMessageFormat(AddrBookKey key, int set) { return TableEntry(key, set, 1); }

// The format of an integer key for set filled with value in decimal; a text key gives "".
std::string KeywordMessage(AddrBookKey key, int set, int32_t value) {
  if (Split(AddrBookMessageFormat(key, set)).conversion != 'd') return std::string();
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 16 characters always hold a 32-bit decimal
  return Fill(key, set, std::string_view(digits, static_cast<size_t>(end - digits)));
}

// The format of a text key for set filled with text up to its first NUL, as "%s" copies it; an
// integer key gives "".
std::string KeywordMessage(AddrBookKey key, int set, std::string_view text) {
  if (Split(AddrBookMessageFormat(key, set)).conversion != 's') return std::string();
  return Fill(key, set, text.substr(0, text.find('\0')));
}
