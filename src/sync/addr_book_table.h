// The keyword table of the two attribute sets and the one place where keyword messages are formed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The keyword line of an integer key: its format filled with value ("PPD: TK0ABSize=136\n").
std::string KeywordMessage(AddrBookKey key, int set, int32_t value);
// The keyword line of a text key (JobID, SyncTime): its format filled with the text as given;
// callers pass the transport form of the value (see ppd_text.h).
std::string KeywordMessage(AddrBookKey key, int set, std::string_view text);
