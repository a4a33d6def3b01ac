// Payloads counted by their XML events, and compared by bytes before entries.
#include "book/payload_comparison.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "book/fax_entries.h"
#include "book/payload_codec.h"
#include "platform/xml/xml_event_reader.h"

namespace tools {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// The nesting a payload's entries need is five deep (plist, dict, array, dict, string); values of
// keys the payload does not know may nest further.
constexpr size_t kMaxDepth = 64;
// expat holds a piece of the document and the token it cuts, whatever the document's size.
constexpr size_t kMaxParserBytes = size_t{64} << 20;

platform::Error Malformed(std::string detail) {
  return platform::MakeError(platform::ErrorKind::kMalformed, "take", "", std::move(detail));
}

// Counts the children of the array that follows the key "Entries" in the top dictionary of a
// plist element: depth 1 the plist, 2 its dictionary, 3 that dictionary's keys and values, 4 the
// array's elements.
class EntryCounter : public platform::XmlEventHandler {
 public:
  bool StartElement(std::string_view name, const char** /*attributes*/) override {
    ++depth_;
    if (depth_ == 1 && name != "plist") return Refuse("is not a property list (its root is no <plist>)");
    if (depth_ == 2) {
      if (seen_top_ || name != "dict") return Refuse("is not a dictionary at its top level");
      seen_top_ = true;
    }
    if (depth_ == 3) {
      if (name == "key") {
        in_key_ = true;
        key_.clear();
      } else {
        if (key_ == "Entries") {
          if (name != "array") return Refuse("has no \"Entries\" array");
          in_entries_ = true;
          found_ = true;
        }
        key_.clear();
      }
    }
    if (depth_ == 4 && in_entries_) ++entries_;
    return true;
  }

  bool EndElement(std::string_view /*name*/) override {
    if (depth_ == 3) {
      in_key_ = false;
      in_entries_ = false;
    }
    --depth_;
    return true;
  }

  bool Text(std::string_view text) override {
    if (in_key_ && depth_ == 3) key_.append(text);
    return true;
  }

  bool found() const { return found_; }
  int64_t entries() const { return entries_; }
  const std::string& refusal() const { return refusal_; }

 private:
  bool Refuse(std::string why) {
    refusal_ = std::move(why);
    return false;
  }

  size_t depth_ = 0;
  bool seen_top_ = false;
  bool in_key_ = false;
  bool in_entries_ = false;
  bool found_ = false;
  std::string key_;
  int64_t entries_ = 0;
  std::string refusal_;
};

bool IsBinary(std::span<const uint8_t> payload) {
  return payload.size() >= kBinaryMagic.size() &&
         std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), payload.begin());
}

}  // namespace

platform::Result<int64_t> CountPayloadEntries(std::span<const uint8_t> payload) {
  if (IsBinary(payload)) {
    platform::Result<std::vector<FaxEntry>> entries = ParsePayload(payload);
    if (!entries) return std::move(entries).error();
    return static_cast<int64_t>(entries->size());
  }
  if (payload.size() > kMaxDocumentSize) {
    return platform::TooLargeError("read", "", kMaxDocumentSize);
  }
  EntryCounter counter;
  const platform::XmlReadOutcome outcome = platform::ReadXml(
      payload, {.max_depth = kMaxDepth, .max_parser_bytes = kMaxParserBytes, .namespaces = false}, &counter);
  if (outcome.refusal == platform::XmlRefusal::kStopped) return Malformed(counter.refusal());
  if (outcome.refusal != platform::XmlRefusal::kNone) {
    return platform::MakeError(platform::ErrorKind::kNotPropertyList, "read", "",
                               outcome.detail.empty() ? std::string("not well-formed XML") : outcome.detail);
  }
  if (!counter.found()) return Malformed("has no \"Entries\" array");
  return counter.entries();
}

bool SamePayloadEntries(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
  const platform::Result<std::vector<FaxEntry>> first = ParsePayload(a);
  if (!first) return false;
  const platform::Result<std::vector<FaxEntry>> second = ParsePayload(b);
  return second && *first == *second;
}

}  // namespace tools
