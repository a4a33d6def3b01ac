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
bool RowReader::Next(Row* row, std::string* error) {
  error->clear();
  // Blank lines between rows are no rows.
  while (at_ < text_.size() && (text_[at_] == '\r' || text_[at_] == '\n')) SkipLineBreak();
  if (at_ >= text_.size()) return false;
  row->fields.clear();
  row->line = line_;
  const size_t row_start = at_;
  const std::string where = "line " + std::to_string(line_) + ": ";
  for (;;) {
    if (row->fields.size() >= limits_.max_fields) {
      *error = where + "a row of more than " + std::to_string(limits_.max_fields) + " fields";
      return false;
    }
    std::string field;
    if (at_ < text_.size() && text_[at_] == '"') {
      const size_t opened_line = line_;
      ++at_;
      for (;;) {
        if (at_ >= text_.size()) {
          *error = "line " + std::to_string(opened_line) + ": a quoted field is not closed";
          return false;
        }
        if (at_ - row_start > limits_.max_row_bytes) {
          *error = where + "a row longer than " + std::to_string(limits_.max_row_bytes) + " bytes";
          return false;
        }
        const char c = text_[at_];
        if (c == '"') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            field += '"';
            at_ += 2;
            continue;
          }
          ++at_;
          break;
        }
        if (c == '\r' || c == '\n') {
          // A line break inside quotes is the field's: CRLF and CR become LF.
          field += '\n';
          SkipLineBreak();
          continue;
        }
        field += c;
        ++at_;
      }
      if (at_ < text_.size() && text_[at_] != delimiter_ && text_[at_] != '\r' && text_[at_] != '\n') {
        *error = "line " + std::to_string(line_) + ": field " + std::to_string(row->fields.size() + 1) +
                 " has text after its closing quote";
        return false;
      }
    } else {
      const size_t end = text_.find_first_of(std::string{delimiter_, '\r', '\n'}, at_);
      const size_t stop = end == std::string_view::npos ? text_.size() : end;
      field.assign(text_.substr(at_, stop - at_));
      at_ = stop;
    }
    if (at_ - row_start > limits_.max_row_bytes) {
      *error = where + "a row longer than " + std::to_string(limits_.max_row_bytes) + " bytes";
      return false;
    }
    row->fields.push_back(std::move(field));
    if (at_ < text_.size() && text_[at_] == delimiter_) {
      ++at_;
      continue;
    }
    if (at_ < text_.size()) SkipLineBreak();
    return true;
  }
}

}  // namespace tools::csv
