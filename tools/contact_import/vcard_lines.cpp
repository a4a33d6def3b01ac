// vCard content lines: line breaks, the folding rules, and the grammar of one content line.
#include "contact_import/vcard_lines.h"

#include "platform/ascii.h"
#include "platform/text.h"

namespace tools::vcard {
namespace {

// Whether text holds needle (not empty), ignoring ASCII case: a candidate is looked at only where
// its first letter stands.
bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  const char first = platform::AsciiToLower(needle[0]);
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (platform::AsciiToLower(text[i]) != first) continue;
    if (platform::TextEqualsIgnoringCase(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// Whether c may stand in a name or a parameter name.
bool IsNameCharacter(char c) { return platform::IsAsciiAlnum(c) || c == '-' || c == '_'; }

// text in capitals (ASCII).
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (platform::IsAsciiLower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Whether the line holds nothing but spaces and tabs.
bool IsBlank(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// The logical line being joined, with what its head (the part before the first ":" outside
// quotes) says about how it continues. The head is scanned once, as it grows. The text stays a
// view of its first physical line until another is joined to it.
class OpenLine {
 public:
  OpenLine(std::string_view first, size_t number, bool version21)
      : first_(first), number_(number), version21_(version21) {
    ScanHead();
  }

  void Append(std::string_view more) {
    if (!is_joined_) {
      joined_.assign(first_);
      is_joined_ = true;
    }
    joined_.append(more);
    ScanHead();
  }
  // Whether the next physical line continues this one even without leading white space.
  bool SoftBreak() const { return quoted_printable_ && text().ends_with('='); }
  void DropSoftBreak() {
    if (is_joined_) {
      joined_.pop_back();
    } else {
      first_.remove_suffix(1);
    }
  }
  bool TakesBareBase64Lines() const { return base64_21_; }
  size_t size() const { return text().size(); }
  size_t number() const { return number_; }
  // The line, its joined text moved into *joined.
  UnfoldedLine Take(std::forward_list<std::string>* joined) {
    if (!is_joined_) return {first_, number_};
    joined->push_front(std::move(joined_));
    return {joined->front(), number_};
  }

 private:
  std::string_view text() const { return is_joined_ ? std::string_view(joined_) : first_; }

  void ScanHead() {
    const std::string_view line = text();
    for (; !head_done_ && scanned_ < line.size(); ++scanned_) {
      const char c = line[scanned_];
      if (c == '"') {
        in_quotes_ = !in_quotes_;
      } else if (c == ':' && !in_quotes_) {
        head_done_ = true;
        const std::string_view head = line.substr(0, scanned_);
        quoted_printable_ = ContainsIgnoringCase(head, "QUOTED-PRINTABLE");
        base64_21_ = version21_ && ContainsIgnoringCase(head, "BASE64");
      }
    }
  }

  std::string_view first_;
  std::string joined_;
  bool is_joined_ = false;
  size_t number_;
  bool version21_;
  size_t scanned_ = 0;
  bool in_quotes_ = false;
  bool head_done_ = false;
  bool quoted_printable_ = false;
  bool base64_21_ = false;
};

// The error for a logical line longer than the cap.
std::string TooLong(size_t number, size_t max_line_bytes) {
  return "line " + std::to_string(number) + ": a property longer than " + std::to_string(max_line_bytes) +
         " bytes";
}

// Reads a name (letters, digits, "-", "_") at *at of text.
std::string_view ReadName(std::string_view text, size_t* at) {
  const size_t start = *at;
  while (*at < text.size() && IsNameCharacter(text[*at])) ++*at;
  return text.substr(start, *at - start);
}

// Whether a bare parameter names an encoding rather than a type.
bool IsEncodingName(std::string_view word) {
  return platform::TextEqualsIgnoringCase(word, "QUOTED-PRINTABLE") ||
         platform::TextEqualsIgnoringCase(word, "BASE64") || platform::TextEqualsIgnoringCase(word, "8BIT") ||
         platform::TextEqualsIgnoringCase(word, "7BIT");
}

// Reads the values of a parameter after its "=" into *values; false with *error when a quoted
// value is not closed.
bool ReadParameterValues(std::string_view text, size_t* at, size_t number,
                         std::vector<std::string_view>* values, std::string* error) {
  for (;;) {
    if (*at < text.size() && text[*at] == '"') {
      const size_t close = text.find('"', *at + 1);
      if (close == std::string_view::npos) {
        *error = "line " + std::to_string(number) + ": a quoted parameter value is not closed";
        return false;
      }
      values->emplace_back(text.substr(*at + 1, close - *at - 1));
      *at = close + 1;
    } else {
      size_t stop = *at;
      while (stop < text.size() && text[stop] != ',' && text[stop] != ';' && text[stop] != ':') ++stop;
      values->emplace_back(text.substr(*at, stop - *at));
      *at = stop;
    }
    if (*at < text.size() && text[*at] == ',') {
      ++*at;
      continue;
    }
    return true;
  }
}

// The first part of a line for messages: at most 40 bytes.
std::string Opening(std::string_view text) {
  return std::string(text.substr(0, 40)) + (text.size() > 40 ? "..." : "");
}

}  // namespace

bool LineWalker::Next(PhysicalLine* line) {
  if (at_ >= text_.size()) return false;
  // The next LF (known from the search before while it lies ahead, so a text without LFs is
  // searched once), then the first CR before it: quick searches instead of a walk.
  if (!newline_known_ || (newline_ != std::string_view::npos && newline_ < at_)) {
    newline_ = text_.find('\n', at_);
    newline_known_ = true;
  }
  const size_t newline = newline_;
  const size_t limit = newline == std::string_view::npos ? text_.size() : newline;
  const size_t carriage = text_.substr(0, limit).find('\r', at_);
  const size_t end = carriage != std::string_view::npos ? carriage : newline;
  line->number = ++number_;
  if (end == std::string_view::npos) {
    line->text = text_.substr(at_);
    at_ = text_.size();
    return true;
  }
  line->text = text_.substr(at_, end - at_);
  at_ = end + 1;
  if (text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
  return true;
}

// Each physical line either continues the open line (folding, a soft break, bare Base64 lines) or
// closes it and opens the next; the cap is checked as a line grows.
bool Unfold(std::span<const PhysicalLine> lines, bool version21, size_t max_line_bytes,
            std::vector<UnfoldedLine>* logical, std::forward_list<std::string>* joined, std::string* error) {
  logical->clear();
  std::optional<OpenLine> open;
  for (const PhysicalLine& physical : lines) {
    const std::string_view text = physical.text;
    if (open) {
      std::string_view more;
      bool continues = true;
      if (open->SoftBreak()) {
        open->DropSoftBreak();
        more = text;
      } else if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) {
        more = version21 ? text : text.substr(1);
      } else if (open->TakesBareBase64Lines() && !text.empty() && text.find(':') == std::string_view::npos) {
        more = text;
      } else {
        continues = false;
      }
      if (continues) {
        if (more.size() > max_line_bytes - open->size()) {
          *error = TooLong(open->number(), max_line_bytes);
          return false;
        }
        open->Append(more);
        continue;
      }
      logical->push_back(open->Take(joined));
      open.reset();
    }
    if (IsBlank(text)) continue;
    if (text.size() > max_line_bytes) {
      *error = TooLong(physical.number, max_line_bytes);
      return false;
    }
    open.emplace(text, physical.number, version21);
  }
  if (open) logical->push_back(open->Take(joined));
  return true;
}

bool ContentLine::HasType(std::string_view type) const {
  for (const Parameter& parameter : parameters) {
    if (parameter.name != "TYPE") continue;
    for (const std::string_view item : parameter.values) {
      std::string_view rest = item;
      for (;;) {
        const size_t comma = rest.find(',');
        if (platform::TextEqualsIgnoringCase(rest.substr(0, comma), type)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  return false;
}

std::optional<std::string_view> ContentLine::FirstValue(std::string_view parameter_name) const {
  for (const Parameter& parameter : parameters) {
    if (parameter.name == parameter_name && !parameter.values.empty()) return parameter.values.front();
  }
  return std::nullopt;
}

// The grammar of ParseContentLine without building the line: the same walk over names,
// parameters and values, false where ParseContentLine would refuse the line.
bool IsContentLine(std::string_view text) {
  size_t at = 0;
  std::string_view name = ReadName(text, &at);
  if (!name.empty() && at < text.size() && text[at] == '.') {
    ++at;
    name = ReadName(text, &at);
  }
  if (name.empty()) return false;
  while (at < text.size() && text[at] == ';') {
    ++at;
    const std::string_view parameter = ReadName(text, &at);
    if (parameter.empty()) {
      if (at < text.size() && (text[at] == ';' || text[at] == ':')) continue;
      return false;
    }
    if (at >= text.size() || text[at] != '=') continue;
    ++at;
    for (;;) {
      if (at < text.size() && text[at] == '"') {
        const size_t close = text.find('"', at + 1);
        if (close == std::string_view::npos) return false;
        at = close + 1;
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != ';' && text[at] != ':') ++at;
      }
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      break;
    }
  }
  return at < text.size() && text[at] == ':';
}

std::string_view PropertyName(std::string_view text) {
  size_t at = 0;
  std::string_view name = ReadName(text, &at);
  if (!name.empty() && at < text.size() && text[at] == '.') {
    ++at;
    name = ReadName(text, &at);
  }
  return name;
}

std::optional<ContentLine> ParseContentLine(const UnfoldedLine& line, std::string* error) {
  const std::string_view text = line.text;
  const auto where = [&line] { return "line " + std::to_string(line.number) + ": "; };
  ContentLine content;
  content.number = line.number;
  size_t at = 0;
  std::string_view name = ReadName(text, &at);
  if (!name.empty() && at < text.size() && text[at] == '.') {
    content.group = name;
    ++at;
    name = ReadName(text, &at);
  }
  if (name.empty()) {
    *error = where() + "\"" + Opening(text) + "\" does not begin with a property name";
    return std::nullopt;
  }
  content.name = Upper(name);
  while (at < text.size() && text[at] == ';') {
    ++at;
    const std::string_view parameter = ReadName(text, &at);
    if (parameter.empty()) {
      if (at < text.size() && (text[at] == ';' || text[at] == ':')) continue;  // an empty ";;"
      *error = where() + "a parameter of " + content.name + " has no name";
      return std::nullopt;
    }
    if (at < text.size() && text[at] == '=') {
      ++at;
      Parameter named{Upper(parameter), {}};
      if (!ReadParameterValues(text, &at, line.number, &named.values, error)) return std::nullopt;
      content.parameters.push_back(std::move(named));
    } else {
      content.parameters.push_back({IsEncodingName(parameter) ? "ENCODING" : "TYPE", {parameter}});
    }
  }
  if (at >= text.size() || text[at] != ':') {
    *error = where() + content.name + " has no \":\" before its value";
    return std::nullopt;
  }
  content.value = text.substr(at + 1);
  return content;
}

}  // namespace tools::vcard
