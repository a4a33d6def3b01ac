// Fax entries: the address book's payload built from contact records, and read back from a payload.
//
// The payload is an XML property list whose top level is the dictionary
//   {"Version": 1, "Entries": [{"Name", "Fax", "Company", "Department", "Title", "Suffix", "IsCompany"},
//   ...]}
// (docs/payload-format.md). Every field but "Fax" and "IsCompany" is left out when the record gives
// none; records without a fax number are not entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/plist/plist_value.h"

namespace tools {

// Version of the payload format written here, and the only one read back.
inline constexpr int kPayloadVersion = 1;

// One fax address entry.
struct FaxEntry {
  std::optional<std::string> name;
  std::string fax;
  std::optional<std::string> company;
  std::optional<std::string> department;
  std::optional<std::string> title;
  std::optional<std::string> suffix;
  bool is_company = false;

  friend bool operator==(const FaxEntry&, const FaxEntry&) = default;
};

// The entries of a contacts list with the counts of what was left out.
struct FaxEntryList {
  std::vector<FaxEntry> entries;
  int records = 0;      // contact records looked at
  int without_fax = 0;  // records skipped because they give no fax number
  int not_records = 0;  // elements of the list that are not dictionaries, skipped
};

// The entry of one contact record, or nullopt when the record gives no fax number.
std::optional<FaxEntry> FaxEntryFromRecord(const platform::Dictionary& record);

// The entries of contact records in their order, with the count of records and of those
// without a fax number.
FaxEntryList FaxEntriesFromRecords(const std::vector<platform::Dictionary>& records);

// The entries of a contacts property list: an array of contact records, or a dictionary whose
// "contacts" key holds that array. nullopt with a reason in *error for any other shape.
std::optional<FaxEntryList> FaxEntriesFromContacts(const platform::Value& contacts, std::string* error);

// The entries of the bytes of the contacts property-list file at path (XML or binary), taken as
// FaxEntriesFromContacts does; nullopt with a reason naming path in *error when they are not a
// property list (with the reader's reason) or have another shape.
std::optional<FaxEntryList> FaxEntriesFromContactsBytes(std::span<const uint8_t> bytes,
                                                        const std::string& path, std::string* error);

// Reads the contacts property-list file at path and takes its entries as
// FaxEntriesFromContactsBytes does; nullopt with a reason in *error when the file cannot be read
// (naming the cause: missing, permission, not a regular file, too large, ...) or has another shape.
std::optional<FaxEntryList> ReadContactsFile(const std::string& path, std::string* error);

// The payload document of entries, or nullopt with a reason in *error when an entry holds a
// character that an XML property list cannot carry (a control character other than tab, LF and CR,
// U+FFFE, U+FFFF, or a byte that is not UTF-8).
std::optional<std::string> BuildPayload(const std::vector<FaxEntry>& entries, std::string* error);

// The entries of a payload, or nullopt with a reason in *error when the bytes are not a payload
// of version kPayloadVersion (not a property list, a field of the wrong kind, an entry without fax).
std::optional<std::vector<FaxEntry>> ParsePayload(std::span<const uint8_t> payload, std::string* error);

}  // namespace tools
