// The address book's keyword-set format in a PPD: keyword table, data-line names, sequence rules, limits.
//
// A PPD holds two alternating attribute sets, TK0 and TK1. Each set is a header of keywords
// "TKnAB<Key>" and the data lines "TKnDH<four base-36 digits>", which carry the Base64 text of the
// address book in order. A set is whole when its SequenceTop and SequenceEnd agree: a writer
// clears SequenceEnd first and sets it last. Nothing here reads or writes a PPD (see ppd_sets.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace book_sync {

// LineSize range in which data lines can be cut and still fit a PPD line of 255 characters.
inline constexpr uint32_t kMinLineSize = 17;
inline constexpr uint32_t kMaxLineSize = 259;
// Valid sequence numbers of a whole set.
inline constexpr int32_t kFirstSequenceNumber = 10;
inline constexpr int32_t kLastSequenceNumber = 2147483391;
// Data lines that four base-36 digits can name.
inline constexpr int32_t kMaxDataLines = 1679616;
// Length of a data line's keyword part, "PPD: TK0DH0000=".
inline constexpr int32_t kDataLineHeaderLength = 15;

// The 48 strings: for each key k (in AddrBookKey order) set 0's keyword, set 0's message format,
// set 1's keyword and set 1's message format, at 4k + 2s + c (c: 0 keyword, 1 format).
extern const char* const gTKAddrBookTable[48];

// The twelve keys, in table order.
enum class AddrBookKey : int {
  kSequenceTop = 0,
  kSequenceEnd = 1,
  kVersion = 2,
  kJobID = 3,
  kLineCount = 4,
  // "RaioCount" is the wire spelling and must stay so: the scheduler stores it as a keyword, and
  // the companion application and every reader of existing PPDs look it up by that exact name.
  kRaioCount = 5,
  kLineMaxCnt = 6,
  kUncompress = 7,
  kSize = 8,
  kLineSize = 9,
  kSyncTime = 10,
  kDataLine = 11,
};

// The keyword name of key for set (0 or 1), for example "TK1ABSequenceTop" or "TK0DH%s".
const char* AddrBookKeyword(AddrBookKey key, int set);
// The message format of key for set, for example "PPD: TK0ABSize=%d\n" or "PPD: TK1DH%s=".
const char* AddrBookMessageFormat(AddrBookKey key, int set);

// The keyword line of an integer key: its format filled with value in decimal, as printf would
// ("PPD: TK0ABSize=136\n"); "" for a text key.
std::string KeywordMessage(AddrBookKey key, int set, int32_t value);
// The keyword line of a text key (JobID, SyncTime, DataLine): its format filled with the text up to
// its first NUL, as printf's "%s" would; "" for an integer key. Callers pass the transport form of
// the value (see ppd_text.h).
std::string KeywordMessage(AddrBookKey key, int set, std::string_view text);

// Writes format (one "%s") filled with the four base-36 characters of index into buffer, like
// snprintf: at most size - 1 characters and a NUL; nothing when size is not positive, "" for a
// missing format. The digits are those of index modulo kMaxDataLines, upper case (0-9, A-Z), most
// significant first.
void snprintf_DataHeader(char* buffer, int size, const char* format, int32_t index);

// A data line named by its keyword.
struct DataLineName {
  int set = 0;        // 0 or 1
  int32_t index = 0;  // 0 .. kMaxDataLines - 1
};

// The set and index of a data-line keyword: exactly "TK0DH" or "TK1DH" and four base-36 digits
// (0-9, A-Z; no lower case); nullopt for any other text. The inverse of snprintf_DataHeader with
// the keyword format AddrBookKeyword(AddrBookKey::kDataLine, set).
std::optional<DataLineName> ParseDataLineKeyword(std::string_view keyword);

// The sequence number of a set from its SequenceTop and SequenceEnd texts: 0 unless both are
// present, non-empty, equal as texts, and their integer value lies in 10 .. 2147483391.
int32_t ValidSequence(const std::optional<std::string>& top, const std::optional<std::string>& end);

// What a writer does next: the set it overwrites and the sequence number it gives that set.
struct SetChoice {
  int set = 0;
  int32_t next_sequence = kFirstSequenceNumber;
};

// The writer's choice from the two sets' sequence numbers (a number outside 10 .. 2147483391,
// 0 for one, counts as no whole set): set 1 when set 0 is the newer whole set, else set 0; the next
// number is one above the higher whole set's, or kFirstSequenceNumber when neither set is whole.
SetChoice OlderSetChoice(int32_t sequence0, int32_t sequence1);

// The set a reader takes from the two sets' sequence numbers (counted as OlderSetChoice does):
// the whole set with the higher number, set 1 on a tie (the one a writer would not overwrite);
// nullopt when neither set is whole.
std::optional<int> NewestWholeSet(int32_t sequence0, int32_t sequence1);

// Data lines that a Base64 text of base64_length characters needs at line_size:
// ceil(base64_length / (line_size - 16)); 0 for a length of 0 or less or a line_size below 17.
int64_t DataLineCount(int64_t base64_length, int64_t line_size);

// DataLineCount of the text's length, capped at INT32_MAX; 0 for a missing or empty text.
int32_t CalcPPDLineCountWithBase64EncodedString(const char* base64, int32_t lineSize);

}  // namespace book_sync
