// Fuzz target of the property-list readers (XML and binary) and the XML writer.
//
// Whatever parses must either be refused by the writer or be written as XML that parses back to the
// same value, and writing that value again must give the same document byte for byte. "The same"
// allows what XML cannot carry: a date comes back floored to its second, a NaN as some NaN, and a
// dictionary whose only key is "CF$UID" with an integer as the UID it stands for.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_value.h"
#include "platform/plist/plist_writer.h"

namespace {

using platform::Value;

// The UID that a one-key "CF$UID" dictionary with an integer in the UID range stands for.
std::optional<platform::Uid> UidOfDictionary(const Value& value) {
  const platform::Dictionary* dictionary = value.AsDictionary();
  if (dictionary == nullptr || dictionary->size() != 1 || dictionary->entries()[0].first != "CF$UID") {
    return std::nullopt;
  }
  const platform::Integer* integer = dictionary->entries()[0].second.AsInteger();
  if (integer == nullptr || integer->value < 0 || integer->value > static_cast<__int128>(UINT64_MAX)) {
    return std::nullopt;
  }
  return platform::Uid{static_cast<uint64_t>(integer->value)};
}

// Whether back, read from the XML form of original, holds the same value as original (see above).
bool SameAfterXml(const Value& original, const Value& back, int depth) {
  if (depth > platform::kMaxPlistDepth + 1) return false;
  if (const platform::Date* date = original.AsDate()) {
    const platform::Date* other = back.AsDate();
    return other != nullptr && other->seconds_since_2001 == std::floor(date->seconds_since_2001);
  }
  if (const double* real = original.AsReal()) {
    const double* other = back.AsReal();
    if (other == nullptr) return false;
    if (std::isnan(*real)) return std::isnan(*other);
    return Value(*real) == Value(*other);
  }
  if (std::optional<platform::Uid> uid = UidOfDictionary(original)) {
    return back.AsUid() != nullptr && *back.AsUid() == *uid;
  }
  if (const platform::Array* array = original.AsArray()) {
    const platform::Array* other = back.AsArray();
    if (other == nullptr || other->size() != array->size()) return false;
    for (size_t i = 0; i < array->size(); ++i) {
      if (!SameAfterXml((*array)[i], (*other)[i], depth + 1)) return false;
    }
    return true;
  }
  if (const platform::Dictionary* dictionary = original.AsDictionary()) {
    const platform::Dictionary* other = back.AsDictionary();
    if (other == nullptr || other->size() != dictionary->size()) return false;
    for (size_t i = 0; i < dictionary->size(); ++i) {
      const auto& [key, item] = dictionary->entries()[i];
      const auto& [other_key, other_item] = other->entries()[i];
      if (key != other_key || !SameAfterXml(item, other_item, depth + 1)) return false;
    }
    return true;
  }
  return original == back;
}

}  // namespace

// One input: parse it (either encoding, chosen by content), then check the write and re-read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const platform::Result<Value> value = platform::ParsePropertyList(bytes);
  if (!value) {
    fuzz_support::Require(!value.error().detail.empty(), "a refusal without a reason");
    return 0;
  }

  const std::optional<std::string> xml = platform::WriteXmlPropertyList(*value);
  if (!xml) return 0;  // refused cleanly: a control character or too deep

  const std::span<const uint8_t> xml_bytes(reinterpret_cast<const uint8_t*>(xml->data()), xml->size());
  const platform::Result<Value> back = platform::ParseXmlPropertyList(xml_bytes);
  fuzz_support::Require(back.has_value(), "our own XML does not parse", *xml);
  fuzz_support::Require(SameAfterXml(*value, *back, 0), "the XML reads back as another value", *xml);

  const std::optional<std::string> again = platform::WriteXmlPropertyList(*back);
  fuzz_support::Require(again.has_value(), "a value read from our XML cannot be written");
  fuzz_support::Require(*again == *xml, "writing is not stable", *xml + "\n---\n" + *again);
  return 0;
}
