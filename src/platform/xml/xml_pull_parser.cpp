// The XML pull parser: a scanner over the text with a stack of the open elements' names.
#include "platform/xml/xml_pull_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/utf8.h"
#include "platform/xml/xml_character_reference.h"

namespace platform {

namespace {

// Every byte that may start a name carries both bits, so SkipName tests kName alone and still runs
// over the first byte of a name.
constexpr uint8_t kName = 1;
constexpr uint8_t kNameStart = 2;

// The name class bits of every byte.
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Bytes from 0x80 up count as name starts, so names in multi-byte UTF-8 pass without being
    // decoded.
    if (letter || c >= 0x80 || c == '_' || c == ':') classes[c] = kName | kNameStart;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') classes[c] = kName;
  }
  return classes;
}();

bool IsNameStart(char c) { return (kClasses[static_cast<uint8_t>(c)] & kNameStart) != 0; }

// Where needle first stands in text at or after from; npos when it does not.
size_t Find(std::string_view text, char needle, size_t from) {
  // ReadStartTag passes the index after an opening quote, which may be the end of the text. Beyond
  // the end, the unsigned subtraction below would wrap to a huge length.
  if (from >= text.size()) return std::string_view::npos;
  const void* found = std::memchr(text.data() + from, needle, text.size() - from);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

// A character reference or entity at raw[at] (an '&'): its length and the characters it stands for.
struct Reference {
  // Counts from the '&' through the ';', so a caller adds it to the position of the '&' to step
  // past the reference.
  size_t length = 0;  // 0 when no reference starts there
  uint32_t code_point = 0;
  bool numeric = false;
};

// Reads the reference at raw[at] as the text's rules have it: the five entities, &#digits; and
// &#xhexdigits; (at least one digit). A numeric value beyond U+10FFFF is held at U+110000.
Reference ReadReference(std::string_view raw, size_t at) {
  const std::string_view rest = raw.substr(at + 1);
  // The ';' is part of each name, so "&amp" without it matches nothing and is no reference.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp;", '&'}, {"apos;", '\''}, {"gt;", '>'}, {"lt;", '<'}, {"quot;", '"'}};
  if (rest.empty()) return {};
  if (rest[0] != '#') {
    for (const auto& [name, character] : kEntities) {
      if (rest.substr(0, name.size()) == name) {
        return {.length = name.size() + 1, .code_point = static_cast<uint8_t>(character), .numeric = false};
      }
    }
    return {};
  }
  const bool hex = rest.size() > 1 && rest[1] == 'x';
  size_t i = hex ? 2 : 1;
  uint32_t code = 0;
  size_t digits = 0;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      digit = static_cast<uint32_t>((c | ' ') - 'a' + 10);
    } else {
      break;
    }
    // Clamping at every digit keeps the next step within 32 bits: 0x110000 * 16 + 15 is 0x110000F.
    // Once reached, the clamp holds whatever digits follow, and XmlAllowsCharacter refuses that
    // value.
    code = std::min<uint32_t>(0x110000, code * (hex ? 16 : 10) + digit);
    ++digits;
  }
  if (digits == 0 || i >= rest.size() || rest[i] != ';') return {};
  // i indexes the ';' within rest, which starts one past the '&'. For "&#65;" i is 3 and the
  // length 5.
  return {.length = i + 2, .code_point = code, .numeric = true};
}

// Appends a code point that XML allows, as UTF-8.
void AppendCharacter(uint32_t code_point, std::string* out) {
  AppendUtf8(out, static_cast<char32_t>(code_point));
}

}  // namespace

XmlPullParser::XmlPullParser(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {}

size_t XmlPullParser::SkipSpace(size_t at) const {
  while (at < text_.size() && IsXmlSpace(text_[at])) ++at;
  return at;
}

// Does not ask whether the first byte may start a name. Callers test IsNameStart first, except
// ReadEndTag, which compares the result with the name of the open element.
size_t XmlPullParser::SkipName(size_t at) const {
  while (at < text_.size() && (kClasses[static_cast<uint8_t>(text_[at])] & kName) != 0) ++at;
  return at;
}

// Setting done_ together with last_ makes the error final: each later call of Next returns kError
// again without touching the text.
XmlPullParser::Event XmlPullParser::Fail(Error error) {
  error_ = error;
  done_ = true;
  last_ = Event::kError;
  return last_;
}

// Lets the Read methods fail in one expression. Next answers kFailed by returning last_, which
// Fail has just set.
XmlPullParser::Markup XmlPullParser::Failed(Error error) {
  Fail(error);
  return Markup::kFailed;
}

// The text may end only when every element is closed and at least one was opened, so an empty
// document is an error.
XmlPullParser::Event XmlPullParser::Finish() {
  if (!open_.empty() || !document_has_element_) return Fail(Error::kNotWellFormed);
  done_ = true;
  last_ = Event::kEnd;
  return last_;
}

// Marks the innermost open element, so a start tag must call this before it pushes its own
// element, or it would mark itself instead of its parent. Comments and processing instructions do
// not call it.
void XmlPullParser::NoteChild() {
  if (open_.empty()) {
    document_has_child_ = true;
  } else {
    open_.back().has_child = true;
  }
}

// Text up to the next '<' is character data inside an element and skipped outside; white space
// only is dropped unless it is an element's sole content so far and its end tag follows.
XmlPullParser::Event XmlPullParser::Next() {
  if (done_) return last_;
  // An element such as "<a/>" gives two events from one tag. ReadStartTag left its name on the
  // stack, and this call reports the end without reading any text.
  if (end_of_empty_element_) {
    end_of_empty_element_ = false;
    name_ = open_.back().name;
    open_.pop_back();
    return Event::kEndElement;
  }
  for (;;) {
    // After a text event pos_ already stands past the '<' that ended the text, so the search for
    // text is skipped and the markup is read at once.
    if (!after_character_data_) {
      if (pos_ >= text_.size()) return Finish();
      if (text_[pos_] != '<') {
        // Remembers where the run began, so text that turns out to hold more than white space
        // keeps its leading white space.
        const size_t mark = pos_;
        const size_t after = SkipSpace(pos_);
        if (after >= text_.size() || text_[after] == '<') {
          // In "<a> </a>" the blank is reported as text. In "<a> <b/> </a>" both blanks are
          // dropped: the first is not followed by an end tag, and the second comes after a child.
          const bool has_child = open_.empty() ? document_has_child_ : open_.back().has_child;
          const bool sole = At(after) == '<' && At(after + 1) == '/' && !has_child;
          if (!sole) {
            pos_ = after;
            continue;
          }
        }
        const size_t less = Find(text_, '<', mark);
        if (open_.empty()) {
          if (less == std::string_view::npos) return Finish();
          pos_ = less + 1;
        } else {
          if (less == std::string_view::npos) return Fail(Error::kNotWellFormed);
          // The event is a view of the raw text, with references and line ends as written;
          // AppendXmlText decodes it.
          text_event_ = text_.substr(mark, less - mark);
          if (!ReferencesAllowed(text_event_)) return Fail(Error::kForbiddenReference);
          text_kind_ = TextKind::kCharacterData;
          NoteChild();
          pos_ = less + 1;
          after_character_data_ = true;
          return Event::kText;
        }
      } else {
        ++pos_;
      }
    }
    after_character_data_ = false;
    Event event = Event::kEnd;
    switch (ReadMarkup(&event)) {
      case Markup::kEvent:
        return event;
      case Markup::kSkipped:
        continue;
      case Markup::kFailed:
        return last_;
    }
  }
}

// Expects pos_ just past a '<'. On an event or skipped markup, pos_ is left just past the closing
// '>'.
XmlPullParser::Markup XmlPullParser::ReadMarkup(Event* event) {
  const char c = At(pos_);
  if (IsNameStart(c)) return ReadStartTag(event);
  if (c == '/') return ReadEndTag(event);
  if (c == '!') return ReadExclamation(event);
  if (c == '?') {
    // A processing instruction: a name, then anything up to "?>".
    if (!IsNameStart(At(pos_ + 1))) return Failed(Error::kNotWellFormed);
    // An XML declaration takes this path too and gives no event. Searching from the end of the
    // name lets "<?a?>" close right there.
    pos_ = SkipName(pos_ + 1);
    const size_t end = pos_ < text_.size() ? text_.find("?>", pos_) : std::string_view::npos;
    if (end == std::string_view::npos) return Failed(Error::kNotWellFormed);
    pos_ = end + 2;
    return Markup::kSkipped;
  }
  return Failed(Error::kNotWellFormed);
}

XmlPullParser::Markup XmlPullParser::ReadStartTag(Event* event) {
  const size_t start = pos_;
  pos_ = SkipName(pos_);
  const std::string_view name = text_.substr(start, pos_ - start);
  const char after = At(pos_++);
  // The stack holds the elements already open, so a limit of 2 admits "<a><b>" and refuses a third
  // level, and a limit of 0 refuses the root. The check comes before the attributes, so depth is
  // reported ahead of any error in them.
  if (open_.size() >= max_depth_) return Failed(Error::kTooDeep);
  NoteChild();
  if (open_.empty()) document_has_element_ = true;
  open_.push_back(OpenElement{.name = name, .has_child = false});
  name_ = name;
  *event = Event::kStartElement;
  if (after == '>') return Markup::kEvent;
  if (after == '/') {
    if (At(pos_) != '>') return Failed(Error::kNotWellFormed);
    ++pos_;
    // The element stays on the stack until the next call of Next, which takes the name from there
    // and pops it.
    end_of_empty_element_ = true;
    return Markup::kEvent;
  }
  if (!IsXmlSpace(after)) return Failed(Error::kNotWellFormed);
  // Attributes are checked for their form and stepped over; nothing of them is stored.
  for (;;) {
    pos_ = SkipSpace(pos_);
    const char c = At(pos_);
    if (IsNameStart(c)) {
      pos_ = SkipName(pos_);
      char next = At(pos_++);
      if (IsXmlSpace(next)) {
        pos_ = SkipSpace(pos_);
        next = At(pos_++);
      }
      if (next != '=') return Failed(Error::kNotWellFormed);
      pos_ = SkipSpace(pos_);
      const char quote = At(pos_);
      if (quote != '"' && quote != '\'') return Failed(Error::kNotWellFormed);
      // Only the same kind of quote ends the value, so a '>' or the other quote inside it does not
      // end the tag.
      const size_t end = Find(text_, quote, pos_ + 1);
      if (end == std::string_view::npos) return Failed(Error::kNotWellFormed);
      if (!ReferencesAllowed(text_.substr(pos_ + 1, end - pos_ - 1))) {
        return Failed(Error::kForbiddenReference);
      }
      pos_ = end + 1;
      // Attributes need white space between them: a="1"b="2" is refused here.
      if (IsNameStart(At(pos_))) return Failed(Error::kNotWellFormed);
      continue;
    }
    if (c == '/') {
      if (At(pos_ + 1) != '>') return Failed(Error::kNotWellFormed);
      pos_ += 2;
      end_of_empty_element_ = true;
      return Markup::kEvent;
    }
    if (c == '>') {
      ++pos_;
      return Markup::kEvent;
    }
    return Failed(Error::kNotWellFormed);
  }
}

XmlPullParser::Markup XmlPullParser::ReadEndTag(Event* event) {
  ++pos_;
  if (open_.empty()) return Failed(Error::kNotWellFormed);
  const size_t start = pos_;
  pos_ = SkipName(pos_);
  // SkipName takes the longest name, so "</ab>" does not close "a". "</>" fails as well, since an
  // open name has at least one byte.
  if (text_.substr(start, pos_ - start) != open_.back().name) return Failed(Error::kNotWellFormed);
  pos_ = SkipSpace(pos_);
  if (At(pos_) != '>') return Failed(Error::kNotWellFormed);
  ++pos_;
  name_ = open_.back().name;
  open_.pop_back();
  *event = Event::kEndElement;
  return Markup::kEvent;
}

XmlPullParser::Markup XmlPullParser::ReadExclamation(Event* event) {
  ++pos_;
  const std::string_view rest = text_.substr(pos_);
  if (rest.substr(0, 2) == "--") {
    // The search starts after the opening "--", so its dashes cannot serve as the end too: "<!-->"
    // is still open.
    const size_t end = text_.find("-->", pos_ + 2);
    if (end == std::string_view::npos) return Failed(Error::kNotWellFormed);
    pos_ = end + 3;
    return Markup::kSkipped;
  }
  if (rest.substr(0, 7) == "[CDATA[") {
    const size_t start = pos_ + 7;
    const size_t end = text_.find("]]>", start);
    if (end == std::string_view::npos) return Failed(Error::kNotWellFormed);
    // References are not checked here, because '&' is an ordinary character in a CDATA section. An
    // empty section still gives a text event and counts as a child.
    text_event_ = text_.substr(start, end - start);
    text_kind_ = TextKind::kCData;
    NoteChild();
    pos_ = end + 3;
    *event = Event::kText;
    return Markup::kEvent;
  }
  if (rest.substr(0, 7) == "DOCTYPE") {
    if (!open_.empty() || !SkipDoctype()) return Failed(Error::kNotWellFormed);
    return Markup::kSkipped;
  }
  return Failed(Error::kNotWellFormed);
}

// From the "DOCTYPE" at pos_ to its '>': quoted strings, "<?" ... "?>" and "<!--" ... "-->" are
// skipped whole, "<![" opens a section closed by "]]>" (nested by "<!["), any other "<!" opens a
// group closed by '>', and another '<' is an error.
bool XmlPullParser::SkipDoctype() {
  size_t at = pos_;
  // Square brackets are not tracked. In "DOCTYPE a [<!ELEMENT b (c)>]>" the "<!" raises groups to
  // 1, the first '>' brings it back to 0 and the second ends the declaration.
  size_t groups = 0;
  while (at < text_.size()) {
    const char c = text_[at];
    if (c == '<' && At(at + 1) == '!' && At(at + 2) != '-') {
      if (At(at + 2) == '[') {
        at += 3;
        // Counts only sections nested in the outer one, so "]]>" at 0 closes the outer one. Quotes
        // and comments have no meaning inside.
        size_t sections = 0;
        for (;;) {
          if (at >= text_.size()) return false;
          if (text_.substr(at, 3) == "<![") {
            at += 3;
            ++sections;
          } else if (text_.substr(at, 3) == "]]>") {
            at += 3;
            if (sections == 0) break;
            --sections;
          } else {
            ++at;
          }
        }
      } else {
        at += 2;
        ++groups;
      }
    } else if (c == '"' || c == '\'') {
      const size_t end = Find(text_, c, at + 1);
      if (end == std::string_view::npos) return false;
      at = end + 1;
    } else if (c == '<') {
      // Stays npos both for an unclosed construct and for a '<' that opens neither kind, so one
      // test refuses both.
      size_t end = std::string_view::npos;
      if (At(at + 1) == '?') {
        end = text_.find("?>", at + 2);
        if (end != std::string_view::npos) end += 2;
      } else if (text_.substr(at, 4) == "<!--") {
        end = text_.find("-->", at + 4);
        if (end != std::string_view::npos) end += 3;
      }
      if (end == std::string_view::npos) return false;
      at = end;
    } else if (c == '>') {
      if (groups == 0) {
        pos_ = at + 1;
        return true;
      }
      --groups;
      ++at;
    } else {
      ++at;
    }
  }
  return false;
}

// Refuses only numeric references: "&#0;" fails and "&#9;" passes. Unknown names and malformed
// references such as "&foo;" or "&#;" pass, and AppendXmlText later keeps them as written.
bool XmlPullParser::ReferencesAllowed(std::string_view raw) const {
  for (size_t at = Find(raw, '&', 0); at != std::string_view::npos; at = Find(raw, '&', at + 1)) {
    const Reference reference = ReadReference(raw, at);
    if (reference.numeric && !XmlAllowsCharacter(reference.code_point)) return false;
  }
  return true;
}

// Runs without CR or '&' are appended whole.
void AppendXmlText(std::string_view raw, XmlPullParser::TextKind kind, std::string* out) {
  const bool references = kind == XmlPullParser::TextKind::kCharacterData;
  size_t at = 0;
  while (at < raw.size()) {
    size_t special = at;
    while (special < raw.size() && raw[special] != '\r' && !(references && raw[special] == '&')) ++special;
    out->append(raw.substr(at, special - at));
    if (special >= raw.size()) break;
    // CR LF and a lone CR each become one LF. A CR written as "&#13;" stays a CR, since it is
    // appended by the reference path below.
    if (raw[special] == '\r') {
      out->push_back('\n');
      at = special + 1;
      if (at < raw.size() && raw[at] == '\n') ++at;
      continue;
    }
    const Reference reference = ReadReference(raw, special);
    if (reference.length == 0) {
      // Only the '&' is written here; what follows it is copied with the next run.
      out->push_back('&');
      at = special + 1;
      continue;
    }
    AppendCharacter(reference.code_point, out);
    // Resuming past the whole reference keeps its result from being decoded again: "&amp;lt;"
    // becomes "&lt;", not '<'.
    at = special + reference.length;
  }
}

// When this is false, AppendXmlText would append raw unchanged, so a caller can use raw directly.
bool XmlTextNeedsDecoding(std::string_view raw, XmlPullParser::TextKind kind) {
  if (Find(raw, '\r', 0) != std::string_view::npos) return true;
  return kind == XmlPullParser::TextKind::kCharacterData && Find(raw, '&', 0) != std::string_view::npos;
}

// Decoding matters because "&#32;" is blank only once decoded. Empty text counts as blank.
bool IsBlankXmlText(std::string_view raw, XmlPullParser::TextKind kind) {
  const auto blank = [](std::string_view text) { return std::all_of(text.begin(), text.end(), IsXmlSpace); };
  if (!XmlTextNeedsDecoding(raw, kind)) return blank(raw);
  std::string text;
  AppendXmlText(raw, kind, &text);
  return blank(text);
}

}  // namespace platform
