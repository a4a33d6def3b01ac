// Fuzz target of the directory entry mapping: arbitrary bytes as one LDAP entry.
//
// The input's first line is the entry's DN, every other line "DESCRIPTION:VALUE" (the description
// may carry options, the value any bytes but a line feed). A refused entry gives a reason that names
// its DN; a mapped one gives a record whose entry, when it has one, holds a fax without fax
// parameters, and that the payload carries and gives back the same. Adding the same attribute with an
// option after an entry's attributes changes nothing when the plain attribute has a usable value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/fax_entries.h"
#include "contact_import/directory_entry.h"
#include "fuzz_support.h"

namespace {

tools::DirectoryEntry EntryOfText(std::string_view text) {
  tools::DirectoryEntry entry;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (first) {
      entry.dn = std::string(line);
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    tools::DirectoryAttribute attribute{std::string(line.substr(0, colon)),
                                        {std::string(line.substr(colon + 1))}};
    if (!entry.attributes.empty() && entry.attributes.back().description == attribute.description) {
      entry.attributes.back().values.push_back(attribute.values[0]);
    } else {
      entry.attributes.push_back(std::move(attribute));
    }
  }
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tools::DirectoryEntry entry = EntryOfText(text);
  std::string error;
  const std::optional<platform::Dictionary> record = tools::DirectoryEntryRecord(entry, &error);
  if (!record) {
    fuzz_support::Require(error.starts_with("the entry " + entry.dn + ": "),
                          "a refusal does not name the entry: " + error, text);
    return 0;
  }
  const std::optional<tools::FaxEntry> fax_entry = tools::FaxEntryFromRecord(*record);
  if (!fax_entry) return 0;
  fuzz_support::Require(!fax_entry->fax.empty() && fax_entry->fax.find('$') == std::string::npos,
                        "a fax keeps its parameters or is empty: " + fax_entry->fax, text);
  const platform::Result<std::string> payload = tools::BuildPayload({*fax_entry});
  fuzz_support::Require(
      payload.has_value(),
      "a mapped entry makes no payload: " + (payload ? "" : platform::Describe(payload.error())), text);
  const platform::Result<std::vector<tools::FaxEntry>> back =
      tools::ParsePayload({reinterpret_cast<const uint8_t*>(payload->data()), payload->size()});
  fuzz_support::Require(back.has_value() && back->size() == 1 && (*back)[0] == *fax_entry,
                        "the entry does not come back from the payload", text);

  // An option's value comes after the plain attribute's: appending "cn;lang-x" changes nothing when
  // the entry's first attribute is a plain cn whose first value is more than white space.
  const bool named = !entry.attributes.empty() && entry.attributes[0].description == "cn" &&
                     entry.attributes[0].values[0].find_first_not_of(" \t\r\n") != std::string::npos;
  if (named) {
    tools::DirectoryEntry tagged = entry;
    tagged.attributes.push_back({"cn;lang-x", {"Tagged Name"}});
    const std::optional<platform::Dictionary> again = tools::DirectoryEntryRecord(tagged, &error);
    fuzz_support::Require(again.has_value() && tools::FaxEntryFromRecord(*again) == fax_entry,
                          "a tagged value came before the plain one", text);
  }
  return 0;
}
