// Fuzz target of the XML property-list reader: its bounds and its round trip.
//
// Every refusal has a reason. Whatever is read takes no more memory, counted value by value as the
// budget counts it (MaxParsedBytes), than the document's size allows, and, written again as XML
// (when the writer takes it), reads back as the same value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_value.h"
#include "platform/plist/plist_writer.h"

namespace {

using platform::Value;

// The memory of value and everything in it, as the budget counts it, walked without recursion.
size_t CostOf(const Value& value) {
  size_t cost = 0;
  std::vector<const Value*> pending = {&value};
  while (!pending.empty()) {
    const Value* at = pending.back();
    pending.pop_back();
    const std::string* string = at->AsString();
    const platform::Data* data = at->AsData();
    cost += platform::ValueCost(string != nullptr ? string->size() : data != nullptr ? data->size() : 0);
    if (const platform::Array* array = at->AsArray()) {
      for (const Value& item : *array) pending.push_back(&item);
    } else if (const platform::Dictionary* dictionary = at->AsDictionary()) {
      for (const auto& [key, item] : dictionary->entries()) {
        cost += platform::KeyCost(key.size());
        pending.push_back(&item);
      }
    }
  }
  return cost;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const platform::Result<Value> read = platform::ParseXmlPropertyList(bytes);
  if (!read) {
    fuzz_support::Require(!read.error().detail.empty(), "a refusal without a reason", input);
    return 0;
  }
  fuzz_support::Require(CostOf(*read) <= platform::MaxParsedBytes(size), "values beyond the budget", input);

  const std::optional<std::string> xml = platform::WriteXmlPropertyList(*read);
  if (!xml) return 0;  // refused cleanly: a control character or too deep
  const std::span<const uint8_t> xml_bytes(reinterpret_cast<const uint8_t*>(xml->data()), xml->size());
  const platform::Result<Value> back = platform::ParseXmlPropertyList(xml_bytes);
  fuzz_support::Require(back.has_value(), "our own XML does not parse", *xml);
  fuzz_support::Require(*back == *read, "the XML reads back as another value", input);
  return 0;
}
