// Differential fuzz target of the XML property-list reader against the earlier, pugixml-based one.
//
// Both read the same bytes: they must accept and refuse alike and give the same value, save where
// pugixml decoded a reference to a character XML does not allow that the earlier reader's pre-check
// missed (ExpectedXmlPropertyList refuses those, as the reader does). Every refusal has a reason.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_value.h"
#include "support/pugixml_plist_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const platform::Result<platform::Value> read = platform::ParseXmlPropertyList(bytes);
  const std::string error = read ? std::string() : read.error().detail;
  const std::optional<platform::Value> expected = testing_support::ExpectedXmlPropertyList(bytes);
  fuzz_support::Require(
      read.has_value() == expected.has_value(),
      read ? "read what the earlier reader refuses" : "refused what the earlier reader reads: " + error,
      input);
  if (read) {
    fuzz_support::Require(*read == *expected, "read another value than the earlier reader", input);
  } else {
    fuzz_support::Require(!error.empty(), "a refusal without a reason", input);
  }
  return 0;
}
