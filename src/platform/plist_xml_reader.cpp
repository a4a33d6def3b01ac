// The XML property-list reader: pugixml parses the document, a loop with an explicit stack builds the values.
#include <charconv>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <vector>

#include "platform/ascii.h"
#include "platform/base64.h"
#include "platform/decimal.h"
#include "platform/plist_date.h"
#include "platform/plist_reader.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "platform/xml_character_reference.h"

namespace platform {

namespace {

// pugixml keeps a string of white space only when it is the element's sole content, so
// "<string>   </string>" reads as three spaces.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Sets the reason (when asked for) and returns a refusal.
std::nullopt_t Refuse(std::string* error, const char* reason) {
  if (error) *error = reason;
  return std::nullopt;
}

// XML's white space characters.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without leading and trailing XML white space.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Whether text holds XML white space only.
bool IsBlank(std::string_view text) { return Trim(text).empty(); }

// Whether the node is character data (plain or CDATA).
bool IsText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The character data of a leaf element, joined; nullopt when the element has an element child.
std::optional<std::string> LeafText(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (IsText(child)) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      return std::nullopt;
    }
  }
  return text;
}

// The value of a hexadecimal or decimal digit in base, or -1.
int DigitValue(char c, int base) {
  int value = -1;
  if (IsAsciiDigit(c)) value = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value;
}

// An integer: optional sign, then decimal digits or 0x and hex digits; nullopt for anything else or
// for a value outside -2^63 .. 2^64-1.
std::optional<Integer> ParseInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  const unsigned __int128 limit =
      negative ? (static_cast<unsigned __int128>(1) << 63) : static_cast<unsigned __int128>(UINT64_MAX);
  unsigned __int128 magnitude = 0;
  for (char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  const __int128 value = static_cast<__int128>(magnitude);
  return Integer{negative ? -value : value};
}

// Whether a decimal number too large or too small for a double is large (rather than tiny), from
// the position of its first non-zero digit and its exponent. The text has passed the grammar check.
bool IsHugeMagnitude(std::string_view number) {
  int64_t position = 0;  // decimal exponent of the first non-zero digit, before the written exponent
  bool found = false;
  size_t i = 0;
  int64_t integer_digits = 0;
  while (i < number.size() && IsAsciiDigit(number[i])) {
    ++integer_digits;
    ++i;
  }
  for (size_t k = 0; k < static_cast<size_t>(integer_digits); ++k) {
    if (number[k] != '0') {
      position = integer_digits - static_cast<int64_t>(k) - 1;
      found = true;
      break;
    }
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    int64_t fraction_index = 0;
    while (i < number.size() && IsAsciiDigit(number[i])) {
      if (!found && number[i] != '0') {
        position = -(fraction_index + 1);
        found = true;
      }
      ++fraction_index;
      ++i;
    }
  }
  int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (number[i] == '+' || number[i] == '-') exponent_negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      if (exponent < 1000000000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  return found && position + exponent > 0;
}

// Whether text (without sign) is a decimal number: digits with an optional fraction and exponent.
bool IsDecimalNumber(std::string_view text) {
  size_t i = 0;
  size_t mantissa_digits = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsAsciiDigit(text[i]); ++i) ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// A real: a decimal number, or nan, inf or infinity in any case, each with an optional sign. Numbers
// beyond the double range read as infinity or zero, as strtod gives them.
std::optional<double> ParseReal(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  if (TextEqualsIgnoringCase(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (TextEqualsIgnoringCase(text, "inf") || TextEqualsIgnoringCase(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    if (!IsDecimalNumber(text)) return std::nullopt;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status == std::errc::result_out_of_range) {
      value = IsHugeMagnitude(text) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (status != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// A date written YYYY-MM-DDTHH:MM:SSZ with every field in range.
std::optional<Date> ParseDate(std::string_view text) {
  text = Trim(text);
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = ParseDecimal(text.substr(0, 4));
  const auto month = ParseDecimal(text.substr(5, 2));
  const auto day = ParseDecimal(text.substr(8, 2));
  const auto hour = ParseDecimal(text.substr(11, 2));
  const auto minute = ParseDecimal(text.substr(14, 2));
  const auto second = ParseDecimal(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const plist_internal::CivilTime time{static_cast<int>(*year),   static_cast<int>(*month),
                                       static_cast<int>(*day),    static_cast<int>(*hour),
                                       static_cast<int>(*minute), static_cast<int>(*second)};
  const std::optional<double> seconds = plist_internal::SecondsSince2001(time);
  if (!seconds) return std::nullopt;
  return Date{*seconds};
}

// Decodes Base64 text with white space anywhere; padding is optional but, when present, must
// complete the last group and end the text.
std::optional<Data> DecodeData(std::string_view text) {
  Data bytes(Base64DecodedCapacity(text.size()));
  const std::optional<size_t> count =
      DecodeBase64(text, Base64Rules{.pad_ends_text = false, .skip_white_space = true}, bytes.data());
  if (!count) return std::nullopt;
  bytes.resize(*count);
  return bytes;
}

// Whether the element is an array or a dict.
bool IsContainer(pugi::xml_node node) {
  return std::strcmp(node.name(), "array") == 0 || std::strcmp(node.name(), "dict") == 0;
}

// A string element's UTF-8 text; nullopt when it has element children or is not valid UTF-8.
std::optional<std::string> StringText(pugi::xml_node node) {
  std::optional<std::string> text = LeafText(node);
  if (!text || !IsValidUtf8(*text)) return std::nullopt;
  return text;
}

// Reads one element that is not a container.
std::optional<Value> ReadLeaf(pugi::xml_node node, std::string* error) {
  const std::optional<std::string> text = LeafText(node);
  if (!text) return Refuse(error, "element inside a value");
  const std::string_view name = node.name();
  if (name == "string") {
    if (!IsValidUtf8(*text)) return Refuse(error, "string is not UTF-8");
    return Value(*text);
  }
  if (name == "integer") {
    const auto integer = ParseInteger(*text);
    if (!integer) return Refuse(error, "bad integer");
    return Value(*integer);
  }
  if (name == "real") {
    const auto real = ParseReal(*text);
    if (!real) return Refuse(error, "bad real");
    return Value(*real);
  }
  if (name == "true" || name == "false") {
    if (!IsBlank(*text)) return Refuse(error, "text inside a boolean");
    return Value(name == "true");
  }
  if (name == "date") {
    const auto date = ParseDate(*text);
    if (!date) return Refuse(error, "bad date");
    return Value(*date);
  }
  if (name == "data") {
    auto data = DecodeData(*text);
    if (!data) return Refuse(error, "bad Base64 data");
    return Value(std::move(*data));
  }
  return Refuse(error, "unknown element");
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

// An array or dict being read: where its children are and what has been read of them.
struct Frame {
  bool is_dict = false;
  pugi::xml_node next;  // the next child node to look at
  Array items;
  std::vector<Dictionary::Entry> entries;
  std::optional<std::string> key;  // a dict's key whose value comes next
};

// Builds the value of one element without recursion: open containers sit on an explicit stack of at
// most kMaxPlistDepth frames, and at most kMaxPlistNodes values are made.
std::optional<Value> ReadTree(pugi::xml_node root, size_t budget, std::string* error) {
  std::vector<Frame> stack;
  std::optional<Value> result;
  size_t nodes = 0;
  size_t cost = 0;  // against budget, as MaxParsedBytes counts it

  // Hands a finished value to the open container, or makes it the result.
  auto deliver = [&](Value value) {
    if (stack.empty()) {
      result = std::move(value);
      return;
    }
    Frame& top = stack.back();
    if (top.is_dict) {
      top.entries.emplace_back(std::move(*top.key), std::move(value));
      top.key.reset();
    } else {
      top.items.push_back(std::move(value));
    }
  };
  // Starts reading an element: a container opens a frame, a leaf is read at once.
  auto begin = [&](pugi::xml_node node) -> bool {
    if (++nodes > kMaxPlistNodes) {
      Refuse(error, "too many values");
      return false;
    }
    if (IsContainer(node)) {
      if (stack.size() >= static_cast<size_t>(kMaxPlistDepth)) {
        Refuse(error, "nested too deeply");
        return false;
      }
      cost += ValueCost(0);
      if (cost > budget) {
        Refuse(error, "values too large for the document's size");
        return false;
      }
      Frame frame;
      frame.is_dict = std::strcmp(node.name(), "dict") == 0;
      frame.next = node.first_child();
      // Reserved at its final size, so that a long array never holds twice its room while it grows.
      size_t children = 0;
      for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) ++children;
      }
      if (frame.is_dict) {
        frame.entries.reserve(children / 2);
      } else {
        frame.items.reserve(children);
      }
      stack.push_back(std::move(frame));
      return true;
    }
    std::optional<Value> leaf = ReadLeaf(node, error);
    if (!leaf) return false;
    const std::string* text = leaf->AsString();
    const Data* data = leaf->AsData();
    cost += ValueCost(text != nullptr ? text->size() : data != nullptr ? data->size() : 0);
    if (cost > budget) {
      Refuse(error, "values too large for the document's size");
      return false;
    }
    deliver(std::move(*leaf));
    return true;
  };

  if (!begin(root)) return std::nullopt;
  while (!stack.empty()) {
    Frame& top = stack.back();
    pugi::xml_node child = top.next;
    while (child && child.type() != pugi::node_element) {
      if (IsText(child) && !IsBlank(child.value())) return Refuse(error, "text inside a container");
      child = child.next_sibling();
    }
    if (!child) {
      if (top.key) return Refuse(error, "key without a value");
      Value finished = top.is_dict ? MakeDictionary(std::move(top.entries)) : Value(std::move(top.items));
      stack.pop_back();
      deliver(std::move(finished));
      continue;
    }
    top.next = child.next_sibling();
    const bool is_key = std::strcmp(child.name(), "key") == 0;
    if (top.is_dict && !top.key) {
      if (!is_key) return Refuse(error, "dictionary value without a key");
      top.key = StringText(child);
      if (!top.key) return Refuse(error, "bad key");
      cost += KeyCost(top.key->size());
      if (cost > budget) return Refuse(error, "values too large for the document's size");
      continue;
    }
    if (is_key) return Refuse(error, "key out of place");
    if (!begin(child)) return std::nullopt;
  }
  return result;
}

// pugixml's cost of one node and one attribute (their structs) in its parse tree.
constexpr size_t kXmlNodeBytes = 64;
constexpr size_t kXmlAttributeBytes = 40;

// An upper estimate of the bytes of pugixml's parse tree of bytes, its copy of the text included:
// a node for each start tag (and markup such as a comment), an attribute for each '=', a text node
// for each run of text that holds more than white space or stands between a start tag and an end
// tag (where it may be an element's sole, white-space-only content).
size_t XmlTreeBytes(std::span<const uint8_t> bytes) {
  size_t nodes = 1;  // the document
  size_t attributes = 0;
  bool in_tag = false;
  bool after_start_tag = false;  // the text run follows a start tag that is not empty-element
  bool text_seen = false;        // the current text run holds more than white space
  bool text_any = false;         // the current text run is not empty
  uint8_t previous = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = bytes[i];
    if (in_tag) {
      if (c == '=') ++attributes;
      if (c == '>') {
        in_tag = false;
        after_start_tag = previous != '/';
        text_seen = text_any = false;
      }
    } else if (c == '<') {
      const bool end_tag = i + 1 < bytes.size() && bytes[i + 1] == '/';
      if (text_seen || (text_any && after_start_tag && end_tag)) ++nodes;
      if (!end_tag) ++nodes;
      in_tag = true;
      after_start_tag = false;
    } else {
      text_any = true;
      if (!IsXmlSpace(static_cast<char>(c))) text_seen = true;
    }
    previous = c;
  }
  if (text_seen) ++nodes;
  return bytes.size() + nodes * kXmlNodeBytes + attributes * kXmlAttributeBytes;
}

// The one element child of node, or an empty node when there are none, several, or text beside it.
pugi::xml_node SoleElement(pugi::xml_node node) {
  pugi::xml_node found;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) {
      if (found) return pugi::xml_node();
      found = child;
    } else if (IsText(child) && !IsBlank(child.value())) {
      return pugi::xml_node();
    }
  }
  return found;
}

}  // namespace

// Parses the document, finds the value inside <plist> (or a bare value element) and reads it.
std::optional<Value> ParseXmlPropertyList(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() > kMaxPlistFileSize) return Refuse(error, "too large");
  if (XmlTreeBytes(bytes) > MaxXmlTreeBytes(bytes.size()))
    return Refuse(error, "too many nodes for the document's size");
  // pugixml would decode such a reference as it stands, a NUL ending the text early.
  if (HoldsForbiddenCharacterReference(bytes))
    return Refuse(error, "reference to a character XML does not allow");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!parsed) return Refuse(error, "not well-formed XML");
  pugi::xml_node root = SoleElement(document);
  if (!root) return Refuse(error, "no single root element");
  if (std::strcmp(root.name(), "plist") == 0) {
    root = SoleElement(root);
    if (!root) return Refuse(error, "plist element does not hold one value");
  }
  return ReadTree(root, MaxParsedBytes(bytes.size()), error);
}

}  // namespace platform
