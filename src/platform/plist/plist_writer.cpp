// The XML property-list writer, in the layout plistlib writes.
#include "platform/plist/plist_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "platform/base64.h"
#include "platform/plist/plist_date.h"
#include "platform/utf8.h"

namespace platform {

namespace {

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr char kFooter[] = "</plist>\n";

// A real in the shortest form that reads back exactly, laid out as Python's repr() does: fixed
// notation with at least one fraction digit for decimal exponents -4..15, else d.ddde+XX.
std::string FormatReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto [end, status] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  std::string result;
  size_t i = 0;
  if (text[0] == '-') {
    result.push_back('-');
    i = 1;
  }
  std::string digits;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  int exponent = 0;
  std::from_chars(text.data() + i + (text[i + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      const size_t integer_digits = static_cast<size_t>(exponent) + 1;
      if (digits.size() < integer_digits) digits.append(integer_digits - digits.size(), '0');
      result.append(digits, 0, integer_digits);
      result.push_back('.');
      result.append(digits.size() > integer_digits ? digits.substr(integer_digits) : "0");
    } else {
      result.append("0.");
      result.append(static_cast<size_t>(-exponent - 1), '0');
      result.append(digits);
    }
    return result;
  }
  result.push_back(digits[0]);
  if (digits.size() > 1) {
    result.push_back('.');
    result.append(digits, 1);
  }
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  result.append(exponent_text);
  return result;
}

// Builds the document text; each Write function returns false when the value cannot be written.
// Room beyond a size hint: one line past the limit, as TooLarge allows.
constexpr size_t kSlack = 4096;

class XmlWriter {
 public:
  explicit XmlWriter(size_t max_size, XmlValueMarks* marks = nullptr) : max_size_(max_size), marks_(marks) {
    if (marks_ != nullptr) marks_->spans.assign(marks_->values.size(), std::nullopt);
  }

  // The lines of value at depth alone, as Document writes them; nullopt when it has no XML form.
  std::optional<std::string> Lines(const Value& value, int depth) {
    if (depth < 1 || !WriteValue(value, depth)) return std::nullopt;
    if (TooLarge()) return std::nullopt;
    return std::move(out_);
  }

  // The whole document of value (a Value or a Dictionary), or nullopt with failure() saying why;
  // size_hint is the length the caller expects, reserved up front.
  template <typename Root>
  std::optional<std::string> Document(const Root& value, size_t size_hint) {
    out_.reserve(std::min(size_hint, max_size_) + kSlack);
    out_ = kHeader;
    if (!WriteRoot(value)) {
      if (failure_ == XmlWriteFailure::kNone) failure_ = XmlWriteFailure::kNoXmlForm;
      return std::nullopt;
    }
    out_ += kFooter;
    if (TooLarge()) return std::nullopt;
    return std::move(out_);
  }

  XmlWriteFailure failure() const { return failure_; }

 private:
  // Whether the text so far is past the limit; notes it as the failure. Checked before every value
  // and every data line, so the text outgrows the limit by one line at most.
  bool TooLarge() {
    if (out_.size() <= max_size_) return false;
    failure_ = XmlWriteFailure::kTooLarge;
    return true;
  }

  // Starts a line at an indentation level.
  void Indent(int level) { out_.append(static_cast<size_t>(level), '\t'); }

  // Appends text with &, <, > escaped and CR as a character reference; refuses text that is not
  // UTF-8, holds a C0 control other than tab, LF and CR, or U+FFFE / U+FFFF, none of which XML 1.0
  // can carry.
  bool AppendEscaped(std::string_view text) {
    if (!IsValidUtf8(text)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      switch (c) {
        case '&':
          out_ += "&amp;";
          continue;
        case '<':
          out_ += "&lt;";
          continue;
        case '>':
          out_ += "&gt;";
          continue;
        case '\r':
          out_ += "&#13;";
          continue;
        case '\t':
        case '\n':
          out_.push_back(static_cast<char>(c));
          continue;
        default:
          break;
      }
      if (c < 0x20) return false;
      if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
        return false;
      }
      out_.push_back(static_cast<char>(c));
    }
    return true;
  }

  // One line holding an element with escaped text.
  bool WriteTextLine(int level, const char* tag, std::string_view text) {
    Indent(level);
    out_ += '<';
    out_ += tag;
    out_ += '>';
    if (!AppendEscaped(text)) return false;
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
    return true;
  }

  // One line holding an element with text that needs no escaping.
  void WritePlainLine(int level, std::string_view tag, std::string_view text) {
    // Short lines (every integer, date and real) are put together on the stack and appended at
    // once: the state file's long integer lists make this the writer's hottest path.
    const size_t indent = static_cast<size_t>(level);
    const size_t length = indent + 2 * tag.size() + text.size() + 6;
    char line[256];
    if (length > sizeof line) {
      Indent(level);
      out_.append("<").append(tag).append(">").append(text).append("</").append(tag).append(">\n");
      return;
    }
    char* at = line;
    std::memset(at, '\t', indent);
    at += indent;
    *at++ = '<';
    at = std::copy(tag.begin(), tag.end(), at);
    *at++ = '>';
    at = std::copy(text.begin(), text.end(), at);
    *at++ = '<';
    *at++ = '/';
    at = std::copy(tag.begin(), tag.end(), at);
    *at++ = '>';
    *at++ = '\n';
    out_.append(line, static_cast<size_t>(at - line));
  }

  // An integer within -2^63 .. 2^64-1, in decimal.
  bool WriteInteger(int level, __int128 value) {
    if (value < INT64_MIN || value > static_cast<__int128>(UINT64_MAX)) return false;
    char buffer[32];
    const auto result = value < 0
                            ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value))
                            : std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(value));
    WritePlainLine(level, "integer", std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
    return true;
  }

  // Writes the items of array from index first on at an indentation level for as long as they are
  // integers in range, several lines to one append; returns the index of the first item not
  // written (first itself when that one is no such integer, or the text is past the limit). The
  // state file's stale-line lists, rewritten at every progress save, make this the writer's
  // hottest path; the lines are those WriteInteger writes.
  size_t WriteIntegerRun(int level, const Array& array, size_t first) {
    constexpr size_t kMostIndent = 64;
    constexpr std::string_view kOpen = "<integer>";
    constexpr std::string_view kClose = "</integer>\n";
    const auto indent = static_cast<size_t>(level);
    if (indent > kMostIndent) return first;
    char batch[16384];
    size_t used = 0;
    size_t i = first;
    for (; i < array.size(); ++i) {
      const Integer* integer = array[i].AsInteger();
      if (integer == nullptr || integer->value < INT64_MIN ||
          integer->value > static_cast<__int128>(UINT64_MAX)) {
        break;
      }
      if (used + kMostIndent + 64 > sizeof batch) {
        out_.append(batch, used);
        used = 0;
      }
      if (used == 0 && TooLarge()) break;
      std::memset(batch + used, '\t', indent);
      used += indent;
      std::memcpy(batch + used, kOpen.data(), kOpen.size());
      used += kOpen.size();
      char* const digits = batch + used;
      const auto result =
          integer->value < 0
              ? std::to_chars(digits, batch + sizeof batch, static_cast<int64_t>(integer->value))
              : std::to_chars(digits, batch + sizeof batch, static_cast<uint64_t>(integer->value));
      used = static_cast<size_t>(result.ptr - batch);
      std::memcpy(batch + used, kClose.data(), kClose.size());
      used += kClose.size();
    }
    out_.append(batch, used);
    return i;
  }

  // A date floored to the second with a four-digit year.
  bool WriteDate(int level, const Date& date) {
    const auto time = plist_internal::CivilTimeOf(date.seconds_since_2001);
    if (!time) return false;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(time->year),
                  time->month, time->day, time->hour, time->minute, time->second);
    WritePlainLine(level, "date", buffer);
    return true;
  }

  // Data in Base64 lines at the element's own level, each at most max(16, 76 - 8 * level) letters;
  // false when the text grows past the limit.
  bool WriteData(int level, const Data& data) {
    Indent(level);
    out_ += "<data>\n";
    const size_t line_letters = static_cast<size_t>(std::max(16, 76 - 8 * level));
    const size_t line_bytes = line_letters / 4 * 3;
    for (size_t start = 0; start < data.size(); start += line_bytes) {
      if (TooLarge()) return false;
      const size_t stop = std::min(data.size(), start + line_bytes);
      Indent(level);
      AppendBase64(std::span<const uint8_t>(data).subspan(start, stop - start), &out_);
      out_ += '\n';
    }
    Indent(level);
    out_ += "</data>\n";
    return true;
  }

  // Writes value at an indentation level; depth counts the containers open around it.
  bool WriteValue(const Value& value, int depth) {
    if (TooLarge()) return false;
    const int level = depth;
    if (const bool* b = value.AsBool()) {
      Indent(level);
      out_ += *b ? "<true/>\n" : "<false/>\n";
      return true;
    }
    if (const Integer* integer = value.AsInteger()) return WriteInteger(level, integer->value);
    if (const double* real = value.AsReal()) {
      WritePlainLine(level, "real", FormatReal(*real));
      return true;
    }
    if (const Date* date = value.AsDate()) return WriteDate(level, *date);
    if (const std::string* text = value.AsString()) return WriteTextLine(level, "string", *text);
    if (const Data* data = value.AsData()) return WriteData(level, *data);
    // Containers from here on, a UID being written as a one-key dictionary.
    if (depth >= kMaxPlistDepth) return false;
    if (const Uid* uid = value.AsUid()) {
      Indent(level);
      out_ += "<dict>\n";
      WritePlainLine(level + 1, "key", "CF$UID");
      WriteInteger(level + 1, uid->value);
      Indent(level);
      out_ += "</dict>\n";
      return true;
    }
    if (const Array* array = value.AsArray()) {
      Indent(level);
      if (array->empty()) {
        out_ += "<array/>\n";
        return true;
      }
      out_ += "<array>\n";
      for (size_t i = 0; i < array->size();) {
        const size_t next = WriteIntegerRun(depth + 1, *array, i);
        if (next > i) {
          i = next;
          continue;
        }
        if (!WriteValue((*array)[i], depth + 1)) return false;
        ++i;
      }
      Indent(level);
      out_ += "</array>\n";
      return true;
    }
    return WriteDictionary(*value.AsDictionary(), depth);
  }

  bool WriteRoot(const Value& value) { return WriteValue(value, 0); }
  bool WriteRoot(const Dictionary& dictionary) { return WriteDictionary(dictionary, 0); }

  // Writes dictionary at an indentation level; depth counts the containers open around it.
  bool WriteDictionary(const Dictionary& dictionary, int depth) {
    if (TooLarge()) return false;
    const int level = depth;
    Indent(level);
    if (dictionary.empty()) {
      out_ += "<dict/>\n";
      return true;
    }
    out_ += "<dict>\n";
    for (const auto& [key, item] : dictionary.entries()) {
      if (!WriteTextLine(level + 1, "key", key)) return false;
      const size_t start = out_.size();
      if (!WriteValue(item, depth + 1)) return false;
      if (marks_ != nullptr) Mark(item, start, depth + 1);
    }
    Indent(level);
    out_ += "</dict>\n";
    return true;
  }

  // Notes the span of item's lines, from start to the end of the text, when it is marked.
  void Mark(const Value& item, size_t start, int depth) {
    for (size_t i = 0; i < marks_->values.size(); ++i) {
      if (marks_->values[i] == &item) {
        marks_->spans[i] = XmlValueSpan{.offset = start, .length = out_.size() - start, .depth = depth};
      }
    }
  }

  size_t max_size_;
  XmlValueMarks* marks_;
  XmlWriteFailure failure_ = XmlWriteFailure::kNone;
  std::string out_;
};

}  // namespace

// One writer per document.
std::optional<std::string> WriteXmlPropertyList(const Value& value, size_t max_size,
                                                XmlWriteFailure* failure) {
  XmlWriter writer(max_size);
  std::optional<std::string> document = writer.Document(value, 0);
  if (failure != nullptr) *failure = writer.failure();
  return document;
}

std::optional<std::string> WriteXmlPropertyList(const Dictionary& dictionary, size_t max_size,
                                                size_t size_hint, XmlWriteFailure* failure,
                                                XmlValueMarks* marks) {
  XmlWriter writer(max_size, marks);
  std::optional<std::string> document = writer.Document(dictionary, size_hint);
  if (failure != nullptr) *failure = writer.failure();
  return document;
}

std::optional<std::string> WriteXmlValueLines(const Value& value, int depth) {
  XmlWriter writer(SIZE_MAX);
  return writer.Lines(value, depth);
}

}  // namespace platform
