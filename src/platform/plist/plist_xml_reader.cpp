// The XML property-list reader: two passes of the pull parser, a survey of the document and the build.
//
// The survey checks the whole document (well-formed, one root element, one value inside <plist>)
// and notes how many element children each array and dict has, so that the build reserves each at
// its final size and no container ever holds more room than its values. The build makes the values
// straight from the parser's events with an explicit stack of open containers, counting the memory
// of every value against the document's budget as it is made.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_xml_scalars.h"
#include "platform/utf8.h"
#include "platform/xml/xml_character_reference.h"
#include "platform/xml/xml_document_text.h"
#include "platform/xml/xml_pull_parser.h"

namespace platform {

namespace {

// The deepest element of a document that can be read: <plist>, the containers, a leaf in the
// innermost. Anything deeper is refused unread.
constexpr size_t kMaxXmlDepth = kMaxPlistDepth + 2;

constexpr char kTooLargeForSize[] = "values too large for the document's size";

bool IsContainerName(std::string_view name) { return name == "array" || name == "dict"; }

// The reason for a refusal by the parser.
const char* ParserReason(XmlPullParser::Error error) {
  switch (error) {
    case XmlPullParser::Error::kForbiddenReference:
      return "reference to a character XML does not allow";
    case XmlPullParser::Error::kTooDeep:
      return "nested too deeply";
    case XmlPullParser::Error::kNotWellFormed:
      break;
  }
  return "not well-formed XML";
}

// pugixml's cost of one node and one attribute (their structs) in its parse tree, by which the
// markup of a document is limited.
constexpr size_t kXmlNodeBytes = 64;
constexpr size_t kXmlAttributeBytes = 40;

// An upper estimate of the bytes a parse tree of bytes would take, its copy of the text included: a
// node for each start tag (and markup such as a comment), an attribute for each '=', a text node
// for each run of text that holds more than white space or stands between a start tag and an end
// tag (where it may be an element's sole, white-space-only content).
size_t XmlTreeBytes(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t nodes = 1;  // the document
  size_t attributes = 0;
  bool after_start_tag = false;  // the text run follows a start tag that is not empty-element
  bool text_seen = false;        // the current text run holds more than white space
  bool text_any = false;         // the current text run is not empty
  // From one '<' to its '>' (a tag) and from there to the next '<' (a text run), by whole runs.
  for (size_t at = 0; at < text.size();) {
    const size_t less = text.find('<', at);
    const std::string_view run =
        text.substr(at, less == std::string_view::npos ? std::string_view::npos : less - at);
    if (!run.empty()) {
      text_any = true;
      if (!std::all_of(run.begin(), run.end(), IsXmlSpace)) text_seen = true;
    }
    if (less == std::string_view::npos) break;
    const bool end_tag = less + 1 < text.size() && text[less + 1] == '/';
    if (text_seen || (text_any && after_start_tag && end_tag)) ++nodes;
    if (!end_tag) ++nodes;
    const size_t greater = text.find('>', less + 1);
    const std::string_view tag = text.substr(
        less + 1, greater == std::string_view::npos ? std::string_view::npos : greater - less - 1);
    attributes += static_cast<size_t>(std::count(tag.begin(), tag.end(), '='));
    if (greater == std::string_view::npos) break;
    after_start_tag = text[greater - 1] != '/';
    text_seen = text_any = false;
    at = greater + 1;
  }
  if (text_seen) ++nodes;
  return bytes.size() + nodes * kXmlNodeBytes + attributes * kXmlAttributeBytes;
}

// The number of element children of each array and dict, in the order of their start tags: one
// byte each, 255 standing for a larger number kept with its container's ordinal aside.
class ContainerSizes {
 public:
  // Makes room for at most count containers (room that is not written takes no memory).
  void Reserve(size_t count) { small_.reserve(count); }
  // Notes the next container's start; returns its ordinal.
  size_t Open() {
    small_.push_back(0);
    return small_.size() - 1;
  }
  // Notes the size of the container of that ordinal.
  void Close(size_t ordinal, size_t children) {
    if (children < kLarge) {
      small_[ordinal] = static_cast<uint8_t>(children);
      return;
    }
    small_[ordinal] = kLarge;
    large_.emplace_back(ordinal, children);
  }
  // The sizes of the containers in the order of Open, one call each (0 past the last).
  size_t Next() {
    if (next_ >= small_.size()) return 0;
    const uint8_t size = small_[next_++];
    if (size < kLarge) return size;
    if (next_large_ == 0) std::sort(large_.begin(), large_.end());
    return large_[next_large_++].second;
  }

 private:
  static constexpr uint8_t kLarge = 255;
  std::vector<uint8_t> small_;
  std::vector<std::pair<size_t, size_t>> large_;
  size_t next_ = 0;
  size_t next_large_ = 0;
};

// The first pass: whether the document is well-formed with one root element (and, for <plist>,
// one value in it), and its containers' sizes. Returns whether the root is <plist>, or refuses.
Result<bool> Survey(std::string_view text, size_t budget, ContainerSizes* sizes) {
  struct Level {
    bool container = false;
    size_t ordinal = 0;
    size_t children = 0;
  };
  std::vector<Level> open;
  size_t roots = 0;
  bool root_is_plist = false;
  bool text_beside_root = false;
  size_t plist_values = 0;
  bool text_beside_value = false;
  size_t containers = 0;
  bool too_large = false;
  // Every container's value is made, so the containers alone may already exceed the budget.
  const size_t most_containers = budget / ValueCost(0);
  sizes->Reserve(most_containers + 1);

  XmlPullParser parser(text, kMaxXmlDepth);
  for (;;) {
    switch (parser.Next()) {
      case XmlPullParser::Event::kStartElement: {
        if (open.empty()) {
          if (roots++ == 0) root_is_plist = parser.name() == "plist";
        } else {
          ++open.back().children;
          if (open.size() == 1 && root_is_plist && roots == 1) ++plist_values;
        }
        Level level;
        if (IsContainerName(parser.name()) && !too_large) {
          too_large = ++containers > most_containers;
          if (!too_large) {
            level.container = true;
            level.ordinal = sizes->Open();
          }
        }
        open.push_back(level);
        break;
      }
      case XmlPullParser::Event::kEndElement:
        if (open.back().container) sizes->Close(open.back().ordinal, open.back().children);
        open.pop_back();
        break;
      case XmlPullParser::Event::kText:
        // Only text beside the root element or beside the value in <plist> concerns the survey.
        if (open.size() > 1 || (open.size() == 1 && !(root_is_plist && roots == 1))) break;
        if (!IsBlankXmlText(parser.text(), parser.text_kind()))
          (open.empty() ? text_beside_root : text_beside_value) = true;
        break;
      case XmlPullParser::Event::kEnd:
        if (roots != 1 || text_beside_root) return NotAPropertyList("no single root element");
        if (root_is_plist && (plist_values != 1 || text_beside_value)) {
          return NotAPropertyList("plist element does not hold one value");
        }
        if (too_large) return NotAPropertyList(kTooLargeForSize);
        return root_is_plist;
      case XmlPullParser::Event::kError:
        return NotAPropertyList(ParserReason(parser.error()));
    }
  }
}

// A finished dictionary; a sole CF$UID key with an integer in the UID range stands for a UID, the
// form in which UIDs are written to XML.
Value MakeDictionary(std::vector<Dictionary::Entry> entries) {
  if (entries.size() == 1 && entries[0].first == "CF$UID") {
    const Integer* integer = entries[0].second.AsInteger();
    if (integer && integer->value >= 0 && integer->value <= static_cast<__int128>(UINT64_MAX)) {
      return Value(Uid{static_cast<uint64_t>(integer->value)});
    }
  }
  return Value(Dictionary(std::move(entries)));
}

// The value of a leaf element of that name from its whole text; the refusal for text that is not of
// the element's form or an element of no known kind.
Result<Value> ReadLeaf(std::string_view name, std::string_view text) {
  if (name == "string") {
    if (!IsValidUtf8(text)) return NotAPropertyList("string is not UTF-8");
    return Value(std::string(text));
  }
  if (name == "integer") {
    const auto integer = ParseXmlInteger(text);
    if (!integer) return NotAPropertyList("bad integer");
    return Value(*integer);
  }
  if (name == "real") {
    const auto real = ParseXmlReal(text);
    if (!real) return NotAPropertyList("bad real");
    return Value(*real);
  }
  if (name == "true" || name == "false") {
    if (!TrimXmlSpace(text).empty()) return NotAPropertyList("text inside a boolean");
    return Value(name == "true");
  }
  if (name == "date") {
    const auto date = ParseXmlDate(text);
    if (!date) return NotAPropertyList("bad date");
    return Value(*date);
  }
  if (name == "data") {
    auto data = DecodeXmlData(text);
    if (!data) return NotAPropertyList("bad Base64 data");
    return Value(std::move(*data));
  }
  return NotAPropertyList("unknown element");
}

// The second pass: builds the value of the document's value element from the parser's events.
// Open containers sit on an explicit stack of at most kMaxPlistDepth frames, at most
// kMaxPlistNodes values are made, and their memory (as MaxParsedBytes counts it) stays within
// the budget.
class Builder {
 public:
  Builder(size_t budget, ContainerSizes* sizes) : budget_(budget), sizes_(sizes) {}

  // Reads the value of the document whose survey found the root (<plist> or not).
  Result<Value> Build(std::string_view text, bool root_is_plist) {
    XmlPullParser parser(text, kMaxXmlDepth);
    const size_t value_depth = root_is_plist ? 2 : 1;
    bool started = false;
    for (;;) {
      const XmlPullParser::Event event = parser.Next();
      if (event == XmlPullParser::Event::kEnd || event == XmlPullParser::Event::kError) {
        // The survey found the document whole; a parse that differs from it is refused.
        return NotAPropertyList(ParserReason(parser.error()));
      }
      if (!started) {
        if (event != XmlPullParser::Event::kStartElement || parser.depth() != value_depth) continue;
        started = true;
        if (!Begin(parser.name())) return std::move(error_);
        continue;
      }
      bool ok = true;
      switch (event) {
        case XmlPullParser::Event::kStartElement:
          ok = Start(parser.name());
          break;
        case XmlPullParser::Event::kText:
          ok = Text(parser.text(), parser.text_kind());
          break;
        case XmlPullParser::Event::kEndElement:
          ok = End(parser.name());
          break;
        case XmlPullParser::Event::kEnd:
        case XmlPullParser::Event::kError:
          break;
      }
      if (!ok) return std::move(error_);
      if (result_) return std::move(*result_);
    }
  }

 private:
  // An array or dict being read: what has been read of its children.
  struct Frame {
    bool is_dict = false;
    Array items;
    std::vector<Dictionary::Entry> entries;
    std::optional<std::string> key;  // a dict's key whose value comes next
  };

  // A leaf element being read (a key among them): its name and its text so far.
  struct Leaf {
    bool open = false;
    bool is_key = false;
    std::string_view name;
    bool joined = false;      // the text is in scratch_ (several parts, or one with references)
    size_t parts = 0;         // text events read
    std::string_view single;  // the only part so far, when it needs no decoding
  };

  // Keeps the refusal, an Error of kNotPropertyList; false for the caller's convenience.
  bool Fail(Error error) {
    error_ = std::move(error);
    return false;
  }
  // Keeps the refusal whose reason is reason; false for the caller's convenience.
  bool Fail(const char* reason) { return Fail(NotAPropertyList(reason)); }

  // Counts cost against the budget.
  bool Charge(size_t cost) {
    cost_ += cost;
    return cost_ <= budget_ || Fail(kTooLargeForSize);
  }

  // An element inside the value: a key, a dict's value or an array's item.
  bool Start(std::string_view name) {
    if (leaf_.open) return Fail(leaf_.is_key ? "bad key" : "element inside a value");
    Frame& top = stack_.back();
    const bool is_key = name == "key";
    if (top.is_dict && !top.key) {
      if (!is_key) return Fail("dictionary value without a key");
      OpenLeaf(name, true);
      return true;
    }
    if (is_key) return Fail("key out of place");
    return Begin(name);
  }

  // Starts reading a value: a container opens a frame, a leaf is read up to its end.
  bool Begin(std::string_view name) {
    if (++nodes_ > kMaxPlistNodes) return Fail("too many values");
    if (!IsContainerName(name)) {
      OpenLeaf(name, false);
      return true;
    }
    if (stack_.size() >= static_cast<size_t>(kMaxPlistDepth)) return Fail("nested too deeply");
    if (!Charge(ValueCost(0))) return false;
    Frame frame;
    frame.is_dict = name == "dict";
    const size_t children = sizes_->Next();
    if (frame.is_dict) {
      frame.entries.reserve(children / 2);
    } else {
      frame.items.reserve(children);
    }
    stack_.push_back(std::move(frame));
    return true;
  }

  void OpenLeaf(std::string_view name, bool is_key) {
    leaf_ = Leaf{.open = true, .is_key = is_key, .name = name, .joined = false, .parts = 0, .single = {}};
    scratch_.clear();
  }

  // Text in a leaf joins its text; in a container it may only be white space.
  bool Text(std::string_view raw, XmlPullParser::TextKind kind) {
    if (!leaf_.open) return IsBlankXmlText(raw, kind) || Fail("text inside a container");
    if (leaf_.parts++ == 0 && !XmlTextNeedsDecoding(raw, kind)) {
      leaf_.single = raw;
      return true;
    }
    if (!leaf_.joined) {
      scratch_.assign(leaf_.single);
      leaf_.joined = true;
    }
    AppendXmlText(raw, kind, &scratch_);
    return true;
  }

  bool End(std::string_view name) {
    if (!leaf_.open) return CloseContainer();
    leaf_.open = false;
    const std::string_view text = leaf_.joined ? std::string_view(scratch_) : leaf_.single;
    if (leaf_.is_key) {
      if (!IsValidUtf8(text)) return Fail("bad key");
      stack_.back().key.emplace(text);
      return Charge(KeyCost(text.size()));
    }
    Result<Value> leaf = ReadLeaf(name, text);
    if (!leaf) return Fail(std::move(leaf.error()));
    const std::string* string = leaf->AsString();
    const Data* data = leaf->AsData();
    if (!Charge(ValueCost(string != nullptr ? string->size() : data != nullptr ? data->size() : 0)))
      return false;
    Deliver(std::move(*leaf));
    return true;
  }

  bool CloseContainer() {
    Frame& top = stack_.back();
    if (top.key) return Fail("key without a value");
    Value finished = top.is_dict ? MakeDictionary(std::move(top.entries)) : Value(std::move(top.items));
    stack_.pop_back();
    Deliver(std::move(finished));
    return true;
  }

  // Hands a finished value to the open container, or makes it the result.
  void Deliver(Value value) {
    if (stack_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (top.is_dict) {
      top.entries.emplace_back(std::move(*top.key), std::move(value));
      top.key.reset();
    } else {
      top.items.push_back(std::move(value));
    }
  }

  size_t budget_;
  ContainerSizes* sizes_;
  Error error_;  // why the build stopped
  std::vector<Frame> stack_;
  Leaf leaf_;
  std::string scratch_;  // the text of a leaf in several parts or with references
  size_t nodes_ = 0;
  size_t cost_ = 0;
  std::optional<Value> result_;
};

}  // namespace

// The checks that need no parse first (size, markup, forbidden references), then the survey and
// the build over the document's text.
Result<Value> ParseXmlPropertyList(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxPlistFileSize) return NotAPropertyList("too large");
  if (XmlTreeBytes(bytes) > MaxXmlTreeBytes(bytes.size()))
    return NotAPropertyList("too many nodes for the document's size");
  if (HoldsForbiddenCharacterReference(bytes))
    return NotAPropertyList("reference to a character XML does not allow");
  const XmlDocumentText document(bytes);
  const size_t budget = MaxParsedBytes(bytes.size());
  ContainerSizes sizes;
  const Result<bool> root_is_plist = Survey(document.text(), budget, &sizes);
  if (!root_is_plist) return root_is_plist.error();
  return Builder(budget, &sizes).Build(document.text(), *root_is_plist);
}

}  // namespace platform
