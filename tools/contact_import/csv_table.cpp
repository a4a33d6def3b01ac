// CSV text as rows of fields: a single pass over the text, one row at a time.
#include "contact_import/csv_table.h"

namespace tools::csv {

char GuessDelimiter(std::string_view text) {
  size_t commas = 0;
  size_t semicolons = 0;
  size_t tabs = 0;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
    if (c == '\t') ++tabs;
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

void RowReader::SkipLineBreak() {
  if (text_[at_] == '\r') {
    ++at_;
    if (at_ < text_.size() && text_[at_] == '\n') ++at_;
  } else {
    ++at_;
  }
  ++line_;
}

// Fields are read in turn; a row ends at a line break outside quotes or at the end of the text.
// The row's strings are reused from one row to the next, so that a row of short fields costs no
// allocation.
bool RowReader::Next(Row* row, std::string* error) {
  error->clear();
  // Blank lines between rows are no rows.
  while (at_ < text_.size() && (text_[at_] == '\r' || text_[at_] == '\n')) SkipLineBreak();
  if (at_ >= text_.size()) return false;
  size_t count = 0;
  row->line = line_;
  const size_t row_start = at_;
  const size_t row_line = line_;
  const auto where = [row_line] { return "line " + std::to_string(row_line) + ": "; };
  const auto too_long = [&] {
    *error = where() + "a row longer than " + std::to_string(limits_.max_row_bytes) + " bytes";
    return false;
  };
  for (;;) {
    if (count >= limits_.max_fields) {
      *error = where() + "a row of more than " + std::to_string(limits_.max_fields) + " fields";
      row->fields.resize(count);
      return false;
    }
    if (count == row->fields.size()) row->fields.emplace_back();
    std::string& field = row->fields[count];
    field.clear();
    if (at_ < text_.size() && text_[at_] == '"') {
      const size_t opened_line = line_;
      ++at_;
      for (;;) {
        // The quoted text up to the next quote or line break is taken at once.
        size_t stop = at_;
        while (stop < text_.size() && text_[stop] != '"' && text_[stop] != '\r' && text_[stop] != '\n')
          ++stop;
        field.append(text_.substr(at_, stop - at_));
        at_ = stop;
        if (at_ - row_start > limits_.max_row_bytes) return too_long();
        if (at_ >= text_.size()) {
          *error = "line " + std::to_string(opened_line) + ": a quoted field is not closed";
          return false;
        }
        if (text_[at_] == '"') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            field += '"';
            at_ += 2;
            continue;
          }
          ++at_;
          break;
        }
        // A line break inside quotes is the field's: CRLF and CR become LF.
        field += '\n';
        SkipLineBreak();
      }
      if (at_ < text_.size() && text_[at_] != delimiter_ && text_[at_] != '\r' && text_[at_] != '\n') {
        *error = "line " + std::to_string(line_) + ": field " + std::to_string(count + 1) +
                 " has text after its closing quote";
        return false;
      }
    } else {
      size_t stop = at_;
      while (stop < text_.size() && text_[stop] != delimiter_ && text_[stop] != '\r' && text_[stop] != '\n') {
        ++stop;
      }
      field.assign(text_.substr(at_, stop - at_));
      at_ = stop;
    }
    if (at_ - row_start > limits_.max_row_bytes) return too_long();
    ++count;
    if (at_ < text_.size() && text_[at_] == delimiter_) {
      ++at_;
      continue;
    }
    if (at_ < text_.size()) SkipLineBreak();
    row->fields.resize(count);
    return true;
  }
}

}  // namespace tools::csv
