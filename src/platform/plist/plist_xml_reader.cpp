// The XML property-list reader: two passes of the XML event reader, a survey of the document and the build.
//
// The survey checks the whole document (well-formed XML, one value inside <plist>) and notes how
// many element children each array and dict has, so that the build reserves each at its final size
// and no container ever holds more room than its values. The build makes the values straight from
// the reader's events with an explicit stack of open containers, counting the memory of every value
// against the document's budget as it is made.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_xml_scalars.h"
#include "platform/utf8.h"
#include "platform/xml/xml_event_reader.h"

namespace platform {

namespace {

// The deepest element of a document that can be read: <plist>, the containers, a leaf in the
// innermost. Anything deeper is refused unread.
constexpr size_t kMaxXmlDepth = kMaxPlistDepth + 2;

constexpr char kTooLargeForSize[] = "values too large for the document's size";

bool IsContainerName(std::string_view name) { return name == "array" || name == "dict"; }

// A leaf's text longer than this is read into a string reserved at its final length (which the
// survey notes), and a string or key of it takes that string as it is, without a copy.
constexpr size_t kLongText = 4096;

constexpr char kParserTooLarge[] = "markup too large for the document's size";

// The most memory expat may take for a document of size bytes: a markup token as long as the
// document (in a buffer of the next power of two) and as much again, and 8 MiB.
size_t MaxParserBytes(size_t size) { return 3 * size + (8u << 20); }

// The reason for a refusal by the XML event reader.
std::string ReaderReason(const XmlReadOutcome& outcome) {
  switch (outcome.refusal) {
    case XmlRefusal::kForbiddenReference:
      return "reference to a character XML does not allow";
    case XmlRefusal::kEntityDeclaration:
      return "entity declaration";
    case XmlRefusal::kUndeclaredEntity:
      return "reference to an undeclared entity";
    case XmlRefusal::kTooDeep:
      return "nested too deeply";
    case XmlRefusal::kTooLarge:
      return kParserTooLarge;
    case XmlRefusal::kNotWellFormed:
      return "not well-formed XML (" + outcome.detail + ")";
    case XmlRefusal::kNone:
    case XmlRefusal::kStopped:
      break;
  }
  return "not well-formed XML";
}

// Whether text (as the reader reports it) is all XML white space.
bool IsBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), IsXmlSpace); }

// Reads bytes with handler under the reader's limits; the refusal when the reader or handler stopped.
template <typename Handler>
Status ReadWith(std::span<const uint8_t> bytes, Handler* handler) {
  const XmlReadOptions options{
      .max_depth = kMaxXmlDepth, .max_parser_bytes = MaxParserBytes(bytes.size()), .namespaces = false};
  const XmlReadOutcome outcome = ReadXml(bytes, options, handler);
  if (outcome.refusal == XmlRefusal::kNone) return Done();
  if (outcome.refusal == XmlRefusal::kStopped) return handler->TakeError();
  return NotAPropertyList(ReaderReason(outcome));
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

// The first pass: whether the document holds one value (in <plist>, or as its root) whose elements
// alone are within the budget and the cap on values, its containers' sizes, and the length of the text of
// every leaf element whose text is longer than kLongText, in the order of their ends.
class Survey : public XmlEventHandler {
 public:
  Survey(size_t budget, ContainerSizes* sizes, std::vector<size_t>* long_texts)
      : budget_(budget), sizes_(sizes), long_texts_(long_texts), most_containers_(budget / ValueCost(0)) {
    // Every container's value is made, so the containers alone may already exceed the budget.
    sizes_->Reserve(most_containers_ + 1);
  }

  // Surveys bytes; returns whether the root is <plist>, or refuses.
  Result<bool> Run(std::span<const uint8_t> bytes) {
    const Status read = ReadWith(bytes, this);
    if (!read) return read.error();
    if (root_is_plist_ && (plist_values_ != 1 || text_beside_value_)) {
      return NotAPropertyList("plist element does not hold one value");
    }
    if (values_ > kMaxPlistNodes) return NotAPropertyList("too many values");
    if (too_large_ || least_cost_ > budget_) return NotAPropertyList(kTooLargeForSize);
    return root_is_plist_;
  }

  Error TakeError() { return NotAPropertyList("not well-formed XML"); }

  bool StartElement(std::string_view name, const char**) override {
    if (!open_.empty() || !(name == "plist")) {
      const bool is_key = name == "key";
      least_cost_ += is_key ? KeyCost(0) : ValueCost(0);
      if (!is_key) ++values_;
    }
    if (open_.empty()) {
      root_is_plist_ = name == "plist";
    } else {
      ++open_.back().children;
      if (open_.size() == 1 && root_is_plist_) ++plist_values_;
    }
    Level level;
    if (IsContainerName(name) && !too_large_) {
      too_large_ = ++containers_ > most_containers_;
      if (!too_large_) {
        level.container = true;
        level.ordinal = sizes_->Open();
      }
    }
    open_.push_back(level);
    return true;
  }

  bool EndElement(std::string_view name) override {
    const Level& level = open_.back();
    if (level.container) sizes_->Close(level.ordinal, level.children);
    if (level.children == 0 && level.text > kLongText && !IsContainerName(name))
      long_texts_->push_back(level.text);
    open_.pop_back();
    return true;
  }

  // Text beside the value in <plist>, and the length of every element's text.
  bool Text(std::string_view text) override {
    if (open_.empty()) return true;
    if (open_.size() == 1 && root_is_plist_ && !IsBlank(text)) text_beside_value_ = true;
    open_.back().text += text.size();
    return true;
  }

 private:
  struct Level {
    bool container = false;
    size_t ordinal = 0;
    size_t children = 0;
    size_t text = 0;  // bytes of its text
  };

  size_t budget_;
  ContainerSizes* sizes_;
  std::vector<size_t>* long_texts_;
  size_t most_containers_;
  std::vector<Level> open_;
  bool root_is_plist_ = false;
  size_t plist_values_ = 0;
  bool text_beside_value_ = false;
  size_t containers_ = 0;
  bool too_large_ = false;
  // Every element inside the value but a key is a value the build makes, and each costs at least
  // ValueCost(0), a key KeyCost(0): past the budget or kMaxPlistNodes, the build would refuse.
  size_t values_ = 0;
  size_t least_cost_ = 0;
};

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

// The second pass: builds the value of the document's value element from the reader's events.
// Open containers sit on an explicit stack of at most kMaxPlistDepth frames, at most
// kMaxPlistNodes values are made, and their memory (as MaxParsedBytes counts it), with the text of
// the leaf being read, stays within the budget.
class Builder : public XmlEventHandler {
 public:
  Builder(size_t budget, ContainerSizes* sizes, const std::vector<size_t>* long_texts)
      : budget_(budget), sizes_(sizes), long_texts_(long_texts) {}

  // Reads the value of the document whose survey found the root (<plist> or not).
  Result<Value> Build(std::span<const uint8_t> bytes, bool root_is_plist) {
    value_depth_ = root_is_plist ? 2 : 1;
    const Status read = ReadWith(bytes, this);
    if (!read) return read.error();
    // The survey found the document whole; a build that differs from it is refused.
    if (!result_) return NotAPropertyList("not well-formed XML");
    return std::move(*result_);
  }

  Error TakeError() { return std::move(error_); }

  bool StartElement(std::string_view name, const char**) override {
    ++depth_;
    if (result_) return true;
    if (!started_) {
      if (depth_ != value_depth_) return true;
      started_ = true;
      return Begin(name);
    }
    return Start(name);
  }

  bool EndElement(std::string_view name) override {
    --depth_;
    if (!started_ || result_) return true;
    return End(name);
  }

  // Text in a leaf joins its text; in a container it may only be white space.
  bool Text(std::string_view text) override {
    if (!started_ || result_) return true;
    if (!leaf_open_) return IsBlank(text) || Fail("text inside a container");
    if (text.size() > budget_ - cost_ || scratch_.size() > budget_ - cost_ - text.size()) {
      return Fail(kTooLargeForSize);
    }
    if (!leaf_reserved_ && scratch_.size() + text.size() > kLongText && next_long_ < long_texts_->size()) {
      leaf_reserved_ = true;
      const size_t length = (*long_texts_)[next_long_++];
      if (length > budget_ - cost_) return Fail(kTooLargeForSize);
      std::string reserved;
      reserved.reserve(length);
      reserved.append(scratch_);
      scratch_ = std::move(reserved);
    }
    scratch_.append(text);
    return true;
  }

 private:
  // An array or dict being read: what has been read of its children.
  struct Frame {
    bool is_dict = false;
    Array items;
    std::vector<Dictionary::Entry> entries;
    std::optional<std::string> key;  // a dict's key whose value comes next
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
    if (leaf_open_) return Fail(leaf_is_key_ ? "bad key" : "element inside a value");
    Frame& top = stack_.back();
    const bool is_key = name == "key";
    if (top.is_dict && !top.key) {
      if (!is_key) return Fail("dictionary value without a key");
      OpenLeaf(true);
      return true;
    }
    if (is_key) return Fail("key out of place");
    return Begin(name);
  }

  // Starts reading a value: a container opens a frame, a leaf is read up to its end.
  bool Begin(std::string_view name) {
    if (++nodes_ > kMaxPlistNodes) return Fail("too many values");
    if (!IsContainerName(name)) {
      OpenLeaf(false);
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

  void OpenLeaf(bool is_key) {
    leaf_open_ = true;
    leaf_is_key_ = is_key;
    leaf_reserved_ = false;
    scratch_.clear();
  }

  // The leaf's text as a string of its own: the reserved one itself, else a copy.
  std::string TakeText() {
    if (!leaf_reserved_) return scratch_;
    std::string taken = std::move(scratch_);
    scratch_ = std::string();
    return taken;
  }

  bool End(std::string_view name) {
    if (!leaf_open_) return CloseContainer();
    leaf_open_ = false;
    const std::string_view text = scratch_;
    if (leaf_is_key_) {
      if (!IsValidUtf8(text)) return Fail("bad key");
      stack_.back().key.emplace(TakeText());
      return Charge(KeyCost(stack_.back().key->size()));
    }
    Result<Value> leaf = name == "string" && IsValidUtf8(text) ? Value(TakeText()) : ReadLeaf(name, text);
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
  size_t value_depth_ = 1;
  size_t depth_ = 0;
  bool started_ = false;
  Error error_;  // why the build stopped
  std::vector<Frame> stack_;
  bool leaf_open_ = false;
  bool leaf_is_key_ = false;
  bool leaf_reserved_ = false;  // scratch_ is reserved at the leaf's length (from the survey)
  std::string scratch_;         // the text of the leaf being read
  const std::vector<size_t>* long_texts_;
  size_t next_long_ = 0;  // the next of long_texts_ to take
  size_t nodes_ = 0;
  size_t cost_ = 0;
  std::optional<Value> result_;
};

}  // namespace

// The size cap, then the survey and the build over the document's bytes.
Result<Value> ParseXmlPropertyList(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxPlistFileSize) return NotAPropertyList("too large");
  const size_t budget = MaxParsedBytes(bytes.size());
  ContainerSizes sizes;
  std::vector<size_t> long_texts;
  const Result<bool> root_is_plist = Survey(budget, &sizes, &long_texts).Run(bytes);
  if (!root_is_plist) return root_is_plist.error();
  return Builder(budget, &sizes, &long_texts).Build(bytes, *root_is_plist);
}

}  // namespace platform
