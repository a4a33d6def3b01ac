// A PPD's lines and "*Keyword: value" records as the CUPS PPD reader splits them, without its parse.
//
// The PPD reader works on records: a physical line, joined with the lines that follow while a
// quoted value is open (a '"' after the record's first ':', unless the record is a "*%" comment).
// It refuses the whole file when any physical line holds more than 255 characters (line ends and
// 0x1A not counted), and it drops every 0x1A byte. The readers here follow those rules exactly and
// hold at most one physical line of a file at a time, so their memory does not grow with the lines
// they pass over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace book_sync {

namespace ppd_lines {

// Characters a physical line may hold.
inline constexpr size_t kMaxLineLength = 255;
// Bytes a record of several lines may hold (a quoted value that spans lines).
inline constexpr size_t kMaxRecordLength = size_t{256} * 1024;

// One physical line.
struct PpdLine {
  std::string text;            // its characters without the line end and without 0x1A bytes
  std::string_view end;        // its line end: "\n", "\r\n", "\r", or "" at the end of the file
  int64_t number = 0;          // 1 for the first line
  bool starts_record = false;  // no quoted value is open before it
  bool ends_record = false;    // no quoted value is open after it
};

// Reads the physical lines of an open file from its current offset; the descriptor stays the
// caller's.
class PpdLineReader {
 public:
  enum class Status {
    kLine,       // a line was read
    kEnd,        // the file ended
    kTooLong,    // the line (line().number) holds more than kMaxLineLength characters
    kReadError,  // read(2) failed; error_number() tells why
  };

  explicit PpdLineReader(int fd) : fd_(fd) {}

  // Reads the next line into line(). After anything but kLine, every later call gives the same.
  Status Next();
  const PpdLine& line() const { return line_; }
  // Whether a 0x1A byte was dropped so far.
  bool dropped_substitutes() const { return dropped_substitutes_; }
  int error_number() const { return error_number_; }

 private:
  // The next byte, left in the buffer, or -1 at the end of the file or on a read error (status_
  // tells which).
  int PeekByte();
  // Adds run (no line end, no 0x1A) to the line and follows the record state through it; false
  // when the line would grow longer than kMaxLineLength.
  bool Append(std::string_view run);

  int fd_;
  char buffer_[size_t{64} * 1024];
  size_t position_ = 0;
  size_t filled_ = 0;
  bool at_end_ = false;
  PpdLine line_;
  Status status_ = Status::kLine;
  int error_number_ = 0;
  bool dropped_substitutes_ = false;
  // The record state the PPD reader keeps between the lines of one record.
  bool quote_open_ = false;
  bool colon_seen_ = false;
  std::string record_start_;  // the record's first two characters
};

// Whether line is a data line of either set that the PPD reader parses on its own, with no effect
// on any other record: a whole record on one line, "*TK0DH" or "*TK1DH", four upper-case base-36
// digits and ':' at its start, no '"' and no control character other than a tab in it.
bool IsSelfContainedDataLine(const PpdLine& line);

// One keyword record: "*Keyword: value", "*Keyword option: value" or "*Keyword option/text: value".
struct PpdKeyword {
  std::string keyword;  // the main keyword, without '*'
  std::string value;    // the value as ppdFindAttr gives it
};

// The keyword records of a PPD, read with PpdLineReader: what ppdFindAttr(ppd, keyword, nullptr)
// would find, for the unquoted and quoted one-line values a keyword set uses.
class PpdKeywords {
 public:
  // The value of the first record of keyword (ASCII case not compared), nullptr when none.
  const std::string* Find(std::string_view keyword) const;
  // Find's value, or nullopt when there is no record or its value is empty or not UTF-8 (as
  // PPDValueWithKey treats a value).
  std::optional<std::string> Value(std::string_view keyword) const;
  // Every keyword record, in file order.
  const std::vector<PpdKeyword>& records() const { return records_; }

  // Adds a record (the reader's step).
  void Add(PpdKeyword record);

 private:
  std::vector<PpdKeyword> records_;
  std::unordered_map<std::string, size_t> first_;  // lower-case keyword -> index in records_
};

// What reading a PPD's keywords gives: the keywords, or a message saying why the PPD reader would
// refuse the file (or why it could not be read).
struct PpdKeywordsResult {
  std::optional<PpdKeywords> keywords;
  std::string error;
};

// The keyword records of the open file fd, from its current offset. Refuses, as the PPD reader
// does, a line longer than kMaxLineLength, a record longer than kMaxRecordLength, a first record
// other than "*PPD-Adobe: 4...", a non-blank record not starting with
// '*', and a main keyword longer than 40 characters or holding a character outside '!'..'~' or '/'.
PpdKeywordsResult ReadPpdKeywords(int fd);
// The same for the file at path.
PpdKeywordsResult ReadPpdKeywordsFile(const std::string& path);

}  // namespace ppd_lines

}  // namespace book_sync
