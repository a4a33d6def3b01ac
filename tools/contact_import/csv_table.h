// CSV text as rows of fields by RFC 4180: fields apart by a delimiter, quoted fields that hold
// delimiters, line breaks and doubled quotes, rows ended by CRLF, LF or CR.
#pragma once

#include <cstddef>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_scan.h"

namespace tools::csv {

// The bounds of one row.
struct RowLimits {
  size_t max_row_bytes = size_t{4} << 20;  // the row's text, quoted line breaks included
  size_t max_fields = 4096;
};

// One row: its fields as they read (quotes removed, doubled quotes single) and where it begins.
// A field is a view of the text, or, for a quoted field whose doubled quotes or line breaks
// changed in reading, of its text kept in owned; the views last until the next row is read.
struct Row {
  std::vector<std::string_view> fields;
  std::forward_list<std::string> owned;
  size_t line = 0;  // the physical line the row begins on, from 1
};

// The delimiter of a CSV text judged by its first row: whichever of ",", ";" and tab stands
// there most often outside quotes; "," when none does.
char GuessDelimiter(std::string_view text);

// Reads the rows of a text one by one. A field is quoted when its first character is '"'; an
// unquoted field may hold a '"' (as exports of hand-made sheets do), which is kept.
class RowReader {
 public:
  RowReader(std::string_view text, char delimiter, RowLimits limits)
      : text_(text), delimiter_(delimiter), limits_(limits), finder_(text, delimiter, '"', '\r', '\n') {}

  // The next row into *row (blank lines, empty rows, are skipped); false at the end of the text,
  // or with a reason naming the line in *error (then non-empty) when a quoted field is not closed
  // or is followed by anything but a delimiter or a line break, or the row goes beyond limits.
  bool Next(Row* row, std::string* error);

 private:
  // Consumes the line break at at_ (CRLF, LF or CR) and counts it.
  void SkipLineBreak();
  // The offset of the first byte from from on that is not plain, or text_.size(): a line break,
  // or ender (the delimiter in a quoted field, '"' in one that is not).
  size_t FieldStop(size_t from, char ender);

  std::string_view text_;
  char delimiter_;
  RowLimits limits_;
  size_t at_ = 0;
  size_t line_ = 1;
  platform::ByteFinder finder_;  // the delimiters, quotes and line breaks of text_
};

}  // namespace tools::csv
