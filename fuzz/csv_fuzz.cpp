// Fuzz target of the CSV reader: arbitrary text as a CSV export, read by its header alone and with
// a --columns mapping taken from the text's first line.
//
// A refused text gives a reason that names its source. Whatever is read makes entries that the
// payload can carry and that come back from it the same; what is read under tight row limits reads
// the same under the defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/fax_entries.h"
#include "contact_import/csv_reader.h"
#include "fuzz_support.h"

namespace {

// Reads text by options and checks what it gives; the records, or nullopt when it was refused.
std::optional<std::vector<platform::Dictionary>> ReadAndCheck(std::string_view text,
                                                              const tools::CsvOptions& options) {
  std::string error;
  std::optional<std::vector<platform::Dictionary>> records =
      tools::ParseCsvContacts(text, "fuzz.csv", options, &error);
  if (!records) {
    fuzz_support::Require(error.starts_with("fuzz.csv"), "a refusal does not name its source: " + error,
                          text);
    return std::nullopt;
  }
  const tools::FaxEntryList list = tools::FaxEntriesFromRecords(*records);
  const platform::Result<std::string> payload = tools::BuildPayload(list.entries);
  fuzz_support::Require(payload.has_value(),
                        "the entries of a read text make no payload: " +
                            (payload ? std::string() : platform::Describe(payload.error())),
                        text);
  const platform::Result<std::vector<tools::FaxEntry>> back =
      tools::ParsePayload({reinterpret_cast<const uint8_t*>(payload->data()), payload->size()});
  fuzz_support::Require(back.has_value() && *back == list.entries,
                        "the entries do not come back from the payload", text);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<platform::Dictionary>> records = ReadAndCheck(text, {});

  tools::CsvOptions tight;
  tight.rows.max_row_bytes = 256;
  tight.rows.max_fields = 16;
  const std::optional<std::vector<platform::Dictionary>> tight_records = ReadAndCheck(text, tight);
  if (tight_records) {
    fuzz_support::Require(records.has_value() && *records == *tight_records,
                          "a text read under tight limits reads otherwise under the defaults", text);
  }

  // The first line as a --columns text: whatever it parses to must be usable.
  const std::string_view first_line = text.substr(0, text.find('\n'));
  std::string error;
  const std::optional<tools::CsvColumns> columns = tools::ParseCsvColumns(first_line, &error);
  if (!columns) {
    fuzz_support::Require(!error.empty(), "a refused --columns gives no reason", first_line);
    return 0;
  }
  fuzz_support::Require(!columns->named.empty(), "--columns parsed to nothing", first_line);
  tools::CsvOptions named;
  named.columns = *columns;
  ReadAndCheck(text, named);
  return 0;
}
