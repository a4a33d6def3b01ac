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

// The finder stops at all four bytes; those that do not end this field are passed over.
size_t RowReader::FieldStop(size_t from, char ender) {
  size_t stop = finder_.Next(from);
  while (stop < text_.size() && text_[stop] == ender) stop = finder_.Next(stop + 1);
  return stop;
}

// Fields are read in turn; a row ends at a line break outside quotes or at the end of the text.
// A field is a view of the text unless reading changed it (a quoted field with a doubled quote or
// a line break), so that a row costs no allocation; the ends of fields are found by the
// finder's marks.
bool RowReader::Next(Row* row, std::string* error) {
  error->clear();
  // Blank lines between rows are no rows.
  while (at_ < text_.size() && (text_[at_] == '\r' || text_[at_] == '\n')) SkipLineBreak();
  if (at_ >= text_.size()) return false;
  row->fields.clear();
  row->owned.clear();
  row->line = line_;
  const size_t row_start = at_;
  const size_t row_line = line_;
  const auto where = [row_line] { return "line " + std::to_string(row_line) + ": "; };
  const auto too_long = [&] {
    *error = where() + "a row longer than " + std::to_string(limits_.max_row_bytes) + " bytes";
    return false;
  };
  for (;;) {
    if (row->fields.size() >= limits_.max_fields) {
      *error = where() + "a row of more than " + std::to_string(limits_.max_fields) + " fields";
      return false;
    }
    std::string_view field;
    if (at_ < text_.size() && text_[at_] == '"') {
      const size_t opened_line = line_;
      ++at_;
      const size_t start = at_;
      std::string* changed = nullptr;  // the field's own text once reading changed it
      for (;;) {
        // The quoted text up to the next quote or line break is taken at once.
        const size_t stop = FieldStop(at_, delimiter_);
        if (changed != nullptr) changed->append(text_.substr(at_, stop - at_));
        at_ = stop;
        if (at_ - row_start > limits_.max_row_bytes) return too_long();
        if (at_ >= text_.size()) {
          *error = "line " + std::to_string(opened_line) + ": a quoted field is not closed";
          return false;
        }
        const bool doubled = text_[at_] == '"' && at_ + 1 < text_.size() && text_[at_ + 1] == '"';
        if (text_[at_] == '"' && !doubled) {
          field = changed != nullptr ? std::string_view(*changed) : text_.substr(start, at_ - start);
          ++at_;
          break;
        }
        if (changed == nullptr) {
          row->owned.emplace_front(text_.substr(start, at_ - start));
          changed = &row->owned.front();
        }
        if (doubled) {
          *changed += '"';
          at_ += 2;
          continue;
        }
        // A line break inside quotes is the field's: CRLF and CR become LF.
        *changed += '\n';
        SkipLineBreak();
      }
      if (at_ < text_.size() && text_[at_] != delimiter_ && text_[at_] != '\r' && text_[at_] != '\n') {
        *error = "line " + std::to_string(line_) + ": field " + std::to_string(row->fields.size() + 1) +
                 " has text after its closing quote";
        return false;
      }
    } else {
      const size_t stop = FieldStop(at_, '"');
      field = text_.substr(at_, stop - at_);
      at_ = stop;
    }
    if (at_ - row_start > limits_.max_row_bytes) return too_long();
    row->fields.push_back(field);
    if (at_ < text_.size() && text_[at_] == delimiter_) {
      ++at_;
      continue;
    }
    if (at_ < text_.size()) SkipLineBreak();
    return true;
  }
}

}  // namespace tools::csv
