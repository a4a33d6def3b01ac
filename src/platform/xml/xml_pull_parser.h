// A pull parser of XML text: one event at a time in document order, in memory bounded by its depth.
//
// The text is UTF-8 without NUL (XmlDocumentText gives it). What the parser takes as well-formed:
// - Elements: '<', a name, attributes, then '>' or '/>'. A name is a run of ASCII letters and
//   digits, '_', ':', '-', '.' and bytes from 0x80 up, starting with a letter, '_', ':' or such a
//   byte. An end tag, '</', the name, optional white space and '>', must close the innermost open
//   element. White space is space, tab, LF and CR.
// - Attributes: white space, a name, optional white space, '=', optional white space and a value in
//   '' or "" (any character but that quote, '<' included); a name may not follow a value at once.
//   They are checked and dropped; a name may repeat.
// - Character data: the text between tags inside an element, reported as it stands (AppendXmlText
//   gives its characters). A run of white space only is reported only when it is the first child
//   of its element and the element's end tag follows it at once. Text outside every element is
//   skipped unread.
// - CDATA sections, '<![CDATA[' ... ']]>', anywhere (also outside every element).
// - Skipped: comments, '<!--' ... '-->'; processing instructions, '<?', a name, ... '?>' (the XML
//   declaration is one); outside every element, a DOCTYPE declaration with its internal subset
//   (quoted strings, comments and processing instructions in it, nested '<!' ... '>' groups and
//   '<![' ... ']]>' sections).
// - The text must hold at least one element outside every other; the parser does not count them.
// A character reference (&#N; or &#xN;, a lower-case x, at least one digit) in character data or an
// attribute value to a character that XML does not allow (XmlAllowsCharacter) is an error of its
// own, as is an element nested deeper than the parser's max_depth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class XmlPullParser {
 public:
  enum class Event {
    kStartElement,  // name(): the element's name; depth() counts it
    kEndElement,    // name(): the element's name; depth() no longer counts it
    kText,          // text() and text_kind(): character data or a CDATA section
    kEnd,           // the whole text was read and is well-formed
    kError,         // error(): why the text is refused; no event follows
  };
  enum class TextKind { kCharacterData, kCData };
  enum class Error { kNotWellFormed, kForbiddenReference, kTooDeep };

  // A parser of text (which must outlive it) that refuses elements nested more than max_depth deep.
  XmlPullParser(std::string_view text, size_t max_depth);

  // The next event; after kEnd or kError, the same again.
  Event Next();

  std::string_view name() const { return name_; }
  // The text as it stands in the document: for character data, from the end of the previous markup
  // up to the next '<'; for CDATA, between '<![CDATA[' and ']]>'.
  std::string_view text() const { return text_event_; }
  TextKind text_kind() const { return text_kind_; }
  // Elements open after the event.
  size_t depth() const { return open_.size(); }
  Error error() const { return error_; }

 private:
  struct OpenElement {
    std::string_view name;
    bool has_child = false;  // an element, character data or CDATA section has been reported in it
  };

  // What Markup found: an event to report, or markup that reports none.
  enum class Markup { kEvent, kSkipped, kFailed };

  // The character at an index, '\0' past the end.
  char At(size_t at) const { return at < text_.size() ? text_[at] : '\0'; }
  // The index past the white space, or the name characters, from at.
  size_t SkipSpace(size_t at) const;
  size_t SkipName(size_t at) const;
  // Ends the parse with error: the event kError, or the markup kFailed.
  Event Fail(Error error);
  Markup Failed(Error error);
  // Ends the parse at the end of the text: kEnd when every element is closed and there was one.
  Event Finish();
  // Notes a child of the innermost open element (or of the document).
  void NoteChild();
  // Reads the markup after a '<' (pos_ just past it), setting event when it makes one: a start
  // tag, an end tag, "<!" (a comment, CDATA or DOCTYPE) or a processing instruction.
  Markup ReadMarkup(Event* event);
  Markup ReadStartTag(Event* event);
  Markup ReadEndTag(Event* event);
  Markup ReadExclamation(Event* event);
  // Skips a DOCTYPE declaration from its name at pos_; false when it does not end.
  bool SkipDoctype();
  // Whether the character references of an attribute value or character data are all allowed.
  bool ReferencesAllowed(std::string_view raw) const;

  std::string_view text_;
  size_t max_depth_;
  size_t pos_ = 0;
  std::vector<OpenElement> open_;
  bool document_has_child_ = false;
  bool document_has_element_ = false;
  bool end_of_empty_element_ = false;  // "/>" was read: the element's end is the next event
  bool after_character_data_ = false;  // character data ended at the '<' before pos_
  bool done_ = false;
  Event last_ = Event::kEnd;
  std::string_view name_;
  std::string_view text_event_;
  TextKind text_kind_ = TextKind::kCharacterData;
  Error error_ = Error::kNotWellFormed;
};

// Appends the characters of a text event: CR LF and a lone CR become LF; in character data the
// references &lt; &gt; &amp; &apos; &quot; &#N; &#xN; are replaced (an '&' that starts none of them
// stays as it is). raw must come from a text event of the parser.
void AppendXmlText(std::string_view raw, XmlPullParser::TextKind kind, std::string* out);
// Whether raw, from a text event of that kind, differs from its characters (it holds a CR, or in
// character data an '&').
bool XmlTextNeedsDecoding(std::string_view raw, XmlPullParser::TextKind kind);
// Whether the characters of a text event are all white space (space, tab, LF, CR).
bool IsBlankXmlText(std::string_view raw, XmlPullParser::TextKind kind);

}  // namespace platform
