// The XML property-list reader as it was before the pull parser, kept as the oracle of the
// differential tests: pugixml parses the document, a loop with an explicit stack builds the values.
#include "support/pugixml_plist_reader.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "platform/ascii.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_xml_scalars.h"
#include "platform/utf8.h"
#include "platform/xml/xml_character_reference.h"

namespace testing_support {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Integer;
using platform::kMaxPlistDepth;
using platform::kMaxPlistNodes;
using platform::Uid;
using platform::Value;

namespace {

// pugixml keeps a string of white space only when it is the element's sole content, so
// "<string>   </string>" reads as three spaces.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Sets the reason (when asked for) and returns a refusal.
std::nullopt_t Refuse(std::string* error, const char* reason) {
  if (error) *error = reason;
  return std::nullopt;
}

using platform::IsXmlSpace;

// Whether text holds XML white space only.
bool IsBlank(std::string_view text) { return platform::TrimXmlSpace(text).empty(); }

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

// Whether the element is an array or a dict.
bool IsContainer(pugi::xml_node node) {
  return std::strcmp(node.name(), "array") == 0 || std::strcmp(node.name(), "dict") == 0;
}

// A string element's UTF-8 text; nullopt when it has element children or is not valid UTF-8.
std::optional<std::string> StringText(pugi::xml_node node) {
  std::optional<std::string> text = LeafText(node);
  if (!text || !platform::IsValidUtf8(*text)) return std::nullopt;
  return text;
}

// Reads one element that is not a container.
std::optional<Value> ReadLeaf(pugi::xml_node node, std::string* error) {
  const std::optional<std::string> text = LeafText(node);
  if (!text) return Refuse(error, "element inside a value");
  const std::string_view name = node.name();
  if (name == "string") {
    if (!platform::IsValidUtf8(*text)) return Refuse(error, "string is not UTF-8");
    return Value(*text);
  }
  if (name == "integer") {
    const auto integer = platform::ParseXmlInteger(*text);
    if (!integer) return Refuse(error, "bad integer");
    return Value(*integer);
  }
  if (name == "real") {
    const auto real = platform::ParseXmlReal(*text);
    if (!real) return Refuse(error, "bad real");
    return Value(*real);
  }
  if (name == "true" || name == "false") {
    if (!IsBlank(*text)) return Refuse(error, "text inside a boolean");
    return Value(name == "true");
  }
  if (name == "date") {
    const auto date = platform::ParseXmlDate(*text);
    if (!date) return Refuse(error, "bad date");
    return Value(*date);
  }
  if (name == "data") {
    auto data = platform::DecodeXmlData(*text);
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
      cost += platform::ValueCost(0);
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
    cost += platform::ValueCost(text != nullptr ? text->size() : data != nullptr ? data->size() : 0);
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
      cost += platform::KeyCost(top.key->size());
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
std::optional<Value> ParseXmlPropertyListWithPugixml(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() > platform::kMaxPlistFileSize) return Refuse(error, "too large");
  if (XmlTreeBytes(bytes) > platform::MaxXmlTreeBytes(bytes.size()))
    return Refuse(error, "too many nodes for the document's size");
  // pugixml would decode such a reference as it stands, a NUL ending the text early.
  if (platform::HoldsForbiddenCharacterReference(bytes))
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
  return ReadTree(root, platform::MaxParsedBytes(bytes.size()), error);
}

}  // namespace testing_support

namespace testing_support {

namespace {

// Whether text holds a reference &#digits; or &#xhexdigits; (lower-case x, a digit at least) to a
// character XML does not allow, read from left to right as pugixml reads references.
bool HoldsForbiddenReference(std::string_view text) {
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] != '#') continue;
    size_t i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    uint64_t code = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      code = std::min<uint64_t>(code * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x110000);
      ++digits;
    }
    if (digits > 0 && i < text.size() && text[i] == ';' &&
        !platform::XmlAllowsCharacter(static_cast<uint32_t>(code))) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The document parsed again without decoding references, every node visited without recursion.
bool PugixmlDecodesForbiddenReference(std::span<const uint8_t> bytes) {
  pugi::xml_document document;
  constexpr unsigned kRawOptions = (kParseOptions & ~pugi::parse_escapes);
  if (!document.load_buffer(bytes.data(), bytes.size(), kRawOptions, pugi::encoding_auto)) return false;
  pugi::xml_node node = document.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata && HoldsForbiddenReference(node.value())) return true;
    for (pugi::xml_attribute attribute : node.attributes()) {
      if (HoldsForbiddenReference(attribute.value())) return true;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return false;
}

std::optional<platform::Value> ExpectedXmlPropertyList(std::span<const uint8_t> bytes) {
  std::optional<platform::Value> value = ParseXmlPropertyListWithPugixml(bytes);
  if (value && PugixmlDecodesForbiddenReference(bytes)) return std::nullopt;
  return value;
}

}  // namespace testing_support
