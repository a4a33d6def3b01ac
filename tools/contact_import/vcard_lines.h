// vCard content lines: the physical lines of a text, a card's lines unfolded into content lines,
// and one content line split into its group, name, parameters and value.
#pragma once

#include <cstddef>
#include <forward_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools::vcard {

// One physical line of the text without its line break, numbered from 1.
struct PhysicalLine {
  std::string_view text;
  size_t number = 0;
};

// Walks a text line by line; CRLF, LF and a lone CR each end a line. A text that ends with a
// line break has no empty last line.
class LineWalker {
 public:
  explicit LineWalker(std::string_view text) : text_(text) {}
  // The next line into *line; false at the end of the text.
  bool Next(PhysicalLine* line);

 private:
  std::string_view text_;
  size_t at_ = 0;
  size_t number_ = 0;
  size_t newline_ = 0;  // the next LF at or after at_ once newline_known_ (npos: none)
  bool newline_known_ = false;
};

// One logical line: physical lines joined by the folding rules, numbered by its first line. The
// text is that of its physical line, or of the joined lines that Unfold keeps.
struct UnfoldedLine {
  std::string_view text;
  size_t number = 0;
};

// Joins a card's physical lines into logical lines (into *logical, emptied first, so that its room
// serves card after card): a line that begins with a space or a tab
// continues the one before it (version 2.1 keeps that white space, 3.0 and 4.0 drop its first
// character); a line of a QUOTED-PRINTABLE property that ends with "=" (a soft line break)
// continues on the next line whatever it begins with, the "=" dropped; in 2.1 the lines after a
// BASE64 property that hold no ":" continue it up to a blank line. Blank lines are dropped.
// false with a reason (naming the line) in *error when a logical line grows beyond
// max_line_bytes. A logical line of one physical line is a view of it; the text of one joined
// from several is kept in *joined (which must outlive the lines, and is only added to).
bool Unfold(std::span<const PhysicalLine> lines, bool version21, size_t max_line_bytes,
            std::vector<UnfoldedLine>* logical, std::forward_list<std::string>* joined, std::string* error);

// One parameter: its name in capitals and its values (a list's values apart, quotes removed), views
// of the line's text.
struct Parameter {
  std::string name;
  std::vector<std::string_view> values;
};

// One content line: [group "."] name *(";" parameter) ":" value. Its group, parameter values and
// value are views of the text it was parsed from, which must outlive it.
struct ContentLine {
  size_t number = 0;  // the physical line it begins on
  std::string_view group;
  std::string name;  // in capitals
  // A bare parameter (2.1's "TEL;WORK;FAX") is held as a TYPE value, or as an ENCODING value when
  // it names an encoding (QUOTED-PRINTABLE, BASE64, 8BIT, 7BIT).
  std::vector<Parameter> parameters;
  std::string_view value;  // as it stands in the line: still encoded and escaped

  // Whether a TYPE value (or an item of a comma list within one) is type, ignoring case.
  bool HasType(std::string_view type) const;
  // The first value of the parameter name (in capitals), or nullopt.
  std::optional<std::string_view> FirstValue(std::string_view name) const;
};

// Whether ParseContentLine takes text as a content line (without building it).
bool IsContentLine(std::string_view text);

// The property name of a content line's text (after its group, in the text's own case), or ""
// when it does not begin with one.
std::string_view PropertyName(std::string_view text);

// Splits line into a content line; nullopt with a reason naming the line in *error when it does
// not begin with a name of letters, digits, "-" and "_", a quoted parameter value is not closed,
// or no ":" follows the parameters.
std::optional<ContentLine> ParseContentLine(const UnfoldedLine& line, std::string* error);

}  // namespace tools::vcard
