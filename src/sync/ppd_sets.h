// The queue's PPD and its two attribute sets: fetching it, reading values, choosing the set.
#pragma once

#include <cups/ppd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Valid sequence numbers of a whole set.
inline constexpr int32_t kFirstSequenceNumber = 10;
inline constexpr int32_t kLastSequenceNumber = 2147483391;
// Data lines that four base-36 digits can name.
inline constexpr int32_t kMaxDataLines = 1679616;
// Length of a data line's keyword part, "PPD: TK0DH0000=".
inline constexpr int32_t kDataLineHeaderLength = 15;

// Owner of a PPD handle; closes it with ppdClose.
struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

// The queue's PPD, fetched with cupsGetPPD and parsed with ppdOpenFile; the temporary copy is
// unlinked whatever the parse gave. nullptr for a missing or empty name, no path, or no parse.
// The caller owns the handle (ppdClose).
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName);

// The value of keyword (its first attribute, whatever option it belongs to), or nullopt when the
// handle or keyword is missing, there is no such attribute or its value is missing or empty.
std::optional<std::string> PPDValueWithKey(ppd_file_t* ppd, const char* keyword);

// The sequence number of a set from its SequenceTop and SequenceEnd texts: 0 unless both are
// present, non-empty, equal as texts, and their integer value lies in 10 .. 2147483391.
int32_t ValidSequence(const std::optional<std::string>& top, const std::optional<std::string>& end);

// The set to overwrite (0 or 1); stores the next sequence number in *nextSequence when given.
int OlderSetNumber(ppd_file_t* ppd, int32_t* nextSequence);

// Number of data lines that a Base64 text needs at lineSize: ceil(length / (lineSize - 16)); 0
// for a missing or empty text. lineSize must be at least 17.
int32_t CalcPPDLineCountWithBase64EncodedString(const char* base64, int32_t lineSize);

// Writes format (one "%s") filled with the four base-36 characters of index into buffer, like
// snprintf: at most size - 1 characters and a NUL.
void snprintf_DataHeader(char* buffer, int size, const char* format, int32_t index);
