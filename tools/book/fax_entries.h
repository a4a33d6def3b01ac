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

#include "platform/error.h"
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
// "contacts" key holds that array. For any other shape the kMalformed Error (without a path) whose
// detail follows the subject ("is neither an array of contact records nor ...").
platform::Result<FaxEntryList> FaxEntriesFromContacts(const platform::Value& contacts);

// The entries of the bytes of the contacts property-list file at path (XML or binary), taken as
// FaxEntriesFromContacts does; the Error, whose path is path, when they are not a property list
// (kNotPropertyList with the reader's reason) or have another shape (kMalformed).
platform::Result<FaxEntryList> FaxEntriesFromContactsBytes(std::span<const uint8_t> bytes,
                                                           const std::string& path);

// Reads the contacts property-list file at path and takes its entries as
// FaxEntriesFromContactsBytes does; the file reader's Error when the file cannot be read (missing,
// permission, not a regular file, too large, ...).
platform::Result<FaxEntryList> ReadContactsFile(const std::string& path);

// The user's sentence for an Error of ReadContactsFile or FaxEntriesFromContactsBytes: content
// "the contacts file PATH is not a property list: ..." (or of another shape), a file that cannot
// be read "cannot read the contacts file: " and SourceFileErrorText.
std::string ContactsFileErrorText(const platform::Error& error);

// The payload document written entry by entry, as the entries come, without holding them: the
// text is byte for byte what the XML property-list writer gives for the payload dictionary.
class PayloadDocument {
 public:
  PayloadDocument();

  // Room for a document of about bytes, reserved at once (address space only until it is written),
  // so that the text is not copied as it grows.
  void Reserve(size_t bytes) { text_.reserve(bytes); }

  // Appends entry; the kMalformed Error (without a path; Describe gives the whole sentence, which
  // names the entry by its number from 1) when it holds a character that an XML property list
  // cannot carry (a control character other than tab, LF and CR, U+FFFE, U+FFFF, or a byte that is
  // not UTF-8); the document is then left without it.
  platform::Status Add(const FaxEntry& entry);
  // The entries added so far.
  size_t entries() const { return entries_; }
  // The whole document; the writer is left empty.
  std::string Finish();

 private:
  std::string text_;
  size_t entries_ = 0;
};

// A book's payload document with the counts of what went into it.
struct BookEntries {
  std::string document;
  int64_t entries = 0;
  int records = 0;      // contact records looked at
  int without_fax = 0;  // records skipped because they give no fax number
  int not_records = 0;  // elements of the list that are not dictionaries, skipped
};

// The payload document of entries, or the kMalformed Error (without a path; Describe gives the
// whole sentence) when an entry holds a character that an XML property list cannot carry (as
// PayloadDocument::Add).
platform::Result<std::string> BuildPayload(const std::vector<FaxEntry>& entries);

// The book of a list: BuildPayload of its entries with its counts, or BuildPayload's Error.
platform::Result<BookEntries> BookEntriesOf(const FaxEntryList& list);

// The entries of a payload, or the Error, worded by Describe(error, "the payload"), when the bytes
// are not a payload of version kPayloadVersion: not a property list (kNotPropertyList), a field of
// the wrong kind or an entry without fax (kMalformed, its detail following "the payload").
platform::Result<std::vector<FaxEntry>> ParsePayload(std::span<const uint8_t> payload);

}  // namespace tools
