// Fuzz target of the vCard reader: arbitrary text as a vCard file.
//
// A refused text gives a reason that names its source. Whatever is read makes entries that the
// payload can carry and that come back from it the same, and the reader is monotonic in its bounds:
// what it reads under tight limits it reads the same under the defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/fax_entries.h"
#include "contact_import/vcard_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tools::VcardLimits tight;
  tight.max_card_lines = 64;
  tight.max_line_bytes = 512;
  tight.max_nesting = 2;

  std::string error;
  const std::optional<std::vector<platform::Dictionary>> records =
      tools::ParseVcards(text, "fuzz.vcf", &error, tools::VcardLimits{});
  if (!records) {
    fuzz_support::Require(error.starts_with("fuzz.vcf"), "a refusal does not name its source: " + error,
                          text);
  } else {
    const tools::FaxEntryList list = tools::FaxEntriesFromRecords(*records);
    fuzz_support::Require(list.records == static_cast<int>(records->size()), "records miscounted", text);
    const platform::Result<std::string> payload = tools::BuildPayload(list.entries);
    fuzz_support::Require(payload.has_value(),
                          "the entries of a read text make no payload: " +
                              (payload ? std::string() : platform::Describe(payload.error())),
                          text);
    const platform::Result<std::vector<tools::FaxEntry>> back =
        tools::ParsePayload({reinterpret_cast<const uint8_t*>(payload->data()), payload->size()});
    fuzz_support::Require(back.has_value() && *back == list.entries,
                          "the entries do not come back from the payload", text);
  }

  std::string tight_error;
  const std::optional<std::vector<platform::Dictionary>> tight_records =
      tools::ParseVcards(text, "fuzz.vcf", &tight_error, tight);
  if (tight_records) {
    fuzz_support::Require(records.has_value() && *records == *tight_records,
                          "a text read under tight limits reads otherwise under the defaults", text);
  }
  return 0;
}
