// Contact fields: what a vCard or a CSV row says of one contact, made into the contact record that
// the fax accessors read (contacts/for_fax_ab_file.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/fax_entries.h"
#include "platform/plist/plist_value.h"

namespace tools {

// One fax number of a contact with the kinds its source gives it.
struct FaxNumber {
  std::string number;
  bool work = false;
  bool home = false;
};

// The fields of one contact, as its source gives them; empty texts count as missing.
struct ContactFields {
  std::string first_name;
  std::string last_name;
  bool first_name_first = true;  // the order the source shows the two names in
  std::string organization;
  std::string job_title;  // the accessors give it out as the department
  std::string prefix;     // "Dr.", "Ms."
  std::string suffix;     // "Jr.", "PhD"
  bool is_company = false;
  // In the source's order of preference, the best first.
  std::vector<FaxNumber> faxes;
};

// Takes a reader's contacts one by one, in their order, as they are read: the fields of each, of
// which ContactRecord makes its record.
using RecordSink = std::function<void(ContactFields&&)>;

// text (valid UTF-8) made fit for a field: every run of white space (line feeds and carriage
// returns included) one space, none at either end. nullopt with *error naming field when it holds
// another control character or U+FFFE or U+FFFF, which the address book cannot carry.
std::optional<std::string> CleanContactText(std::string_view text, const std::string& field,
                                            std::string* error);

// Where text (valid UTF-8) first needs CleanContactText: the offset of its first white space other
// than a single space between other characters, or of a control character, U+FFFE or U+FFFF;
// npos when the text is fit for a field as it is.
size_t UncleanContactTextAt(std::string_view text);

// How bytes stand as the text of a field, told in one walk over them.
enum class FieldBytes {
  kNotUtf8,  // not valid UTF-8
  kUnclean,  // valid UTF-8 that needs CleanContactText (UncleanContactTextAt finds a place in it)
  kFit,      // valid UTF-8 fit for a field as it is
};

// What bytes are as the text of a field: the answer of IsValidUtf8 and then of
// UncleanContactTextAt, with runs of printable ASCII passed over eight bytes at a time.
FieldBytes JudgeFieldBytes(std::string_view bytes);

// Whether a source that shows the name as full_name puts the first name first: true unless
// full_name begins with the last name and not with the first, or either name is empty.
bool FirstNameFirst(std::string_view full_name, std::string_view first_name, std::string_view last_name);

// The contact record of fields: "firstName", "lastName", "organization", "jobTitle", "title" (the
// prefix) and "suffix" for the texts given; "personFlags" with the company bit and the name order
// (32 first name first, 16 last name first); and the faxes so that faxNumberForFaxABFile gives the
// best fax of the wanted kind (work for a company, home for a person) and, without one, the best
// fax of the other kind or of no kind ("primaryPhone"). A contact without faxes gets no "phone"
// key, so the accessors find no fax number in it.
platform::Dictionary ContactRecord(const ContactFields& fields);

// The fax entry of fields: what FaxEntryFromRecord gives for ContactRecord(fields), without the
// record (nullopt when it gives no fax number). The texts are moved out of fields.
std::optional<FaxEntry> FaxEntryOfFields(ContactFields fields);

}  // namespace tools
