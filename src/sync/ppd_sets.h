// The queue's PPD through libcups: fetching and parsing it, reading values, each set's sequence.
//
// The previous books' data lines are most of a queue's PPD, and libcups's parse of them grows
// faster than the file. The filter reads only the sequence keywords, so it parses a copy of the
// PPD without those lines; ppd_keyword_lines.h tells which lines can go without changing anything
// else the parse gives.
#pragma once

#include <cups/ppd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/ppd_format.h"
#include "sync/ppd_keyword_lines.h"

namespace book_sync {

// Owner of a PPD handle; closes it with ppdClose.
struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

// The data lines of each set that a PPD holds: the indices of its "TK0DH" and "TK1DH" keywords.
// The scheduler never removes a keyword, so these are the lines a set can still show, and the only
// ones whose blanking changes anything.
class PpdDataLines {
 public:
  // Notes data line index (0 .. kMaxDataLines - 1) of set (0 or 1) as held; other values are ignored.
  void Add(int set, int32_t index);
  // Notes the line a keyword names, with ASCII case ignored as the scheduler compares keywords
  // ("tk0dh000a" is line 10 of set 0); a keyword that names no data line is ignored.
  void AddKeyword(std::string_view keyword);
  // Whether line index of set is held.
  bool Holds(int set, int32_t index) const;
  // One past the highest index held in set; 0 when the set holds none.
  int32_t Extent(int set) const;

 private:
  std::array<std::vector<bool>, 2> held_;
};

// The data lines among the attributes of a parse that kept them all (ppdOpenFile's); none for a
// missing handle.
PpdDataLines DataLinesOfParse(const ppd_file_t* ppd);

// A queue's PPD as the sync job reads it: the parse, and the data lines the file holds (which the
// parse may have left out).
struct QueuePpd {
  PpdHandle handle;
  PpdDataLines data_lines;
};

// A parse that kept every data line (ppdOpenFile's) as a QueuePpd, its data lines taken from it.
QueuePpd WholeQueuePpd(ppd_file_t* ppd);

// The PPD file at path parsed by libcups without its self-contained data lines
// (ppd_lines::IsSelfContainedDataLine, after the PPD-Adobe header): nullptr exactly when
// ppdOpenFile(path) gives nullptr, and otherwise a handle in which ppdFindAttr finds every other
// keyword with the value, the order and the line numbers that ppdOpenFile(path) gives. The copy
// that libcups parses is an anonymous memory file, gone once parsed; a file libcups would
// decompress, one holding 0x1A bytes, or one that cannot be read or copied is parsed whole with
// ppdOpenFile. When data_lines is given and a handle is returned, *data_lines receives every data
// line of both sets that ppdOpenFile(path) would give as an attribute, left out of the parse or
// not. The caller owns the handle (ppdClose).
ppd_file_t* OpenPpdWithoutDataLines(const char* path, PpdDataLines* data_lines = nullptr);

// The queue's PPD, fetched with cupsGetPPD and parsed with OpenPpdWithoutDataLines; the temporary
// copy is unlinked whatever the parse gave. nullptr for a missing or empty name, no path, or no
// parse; *data_lines, when given, as OpenPpdWithoutDataLines gives it. The caller owns the handle
// (ppdClose).
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName, PpdDataLines* data_lines = nullptr);

// The value of keyword (its first attribute, whatever option it belongs to), or nullopt when the
// handle or keyword is missing, there is no such attribute or its value is missing, empty or not
// UTF-8.
std::optional<std::string> PPDValueWithKey(ppd_file_t* ppd, const char* keyword);

// The sequence number of set (0 or 1) in ppd: ValidSequence of its SequenceTop and SequenceEnd
// values, 0 when the set is not whole or the handle is missing.
int32_t SetSequence(ppd_file_t* ppd, int set);

// The set a writer overwrites in ppd (0 or 1), by OlderSetChoice of the two sets' sequence
// numbers; stores the next sequence number in *nextSequence when given. A missing handle counts
// as a PPD with no whole set.
int OlderSetNumber(ppd_file_t* ppd, int32_t* nextSequence);

// SetSequence and OlderSetNumber over keyword records read without libcups (the tools' reading);
// the values are taken with PpdKeywords::Value, which treats a value as PPDValueWithKey does.
int32_t SetSequence(const ppd_lines::PpdKeywords& keywords, int set);
int OlderSetNumber(const ppd_lines::PpdKeywords& keywords, int32_t* nextSequence);

}  // namespace book_sync
