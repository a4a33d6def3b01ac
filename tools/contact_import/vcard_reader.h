// vCard reader: the contact records of vCard 2.1, 3.0 and 4.0 text, one record per card, in the
// form the fax accessors read (contacts/for_fax_ab_file.h, made by contact_import/contact_fields.h).
//
// What a card gives its record:
//   N       family;given;additional;prefix;suffix: the last and first name, the prefix as "title"
//           and the suffix; additional names are left out. A component's list items (3.0 and 4.0
//           split them at unescaped commas) are joined by spaces, the suffix's by ", ".
//   FN      the order of the names: family name first when FN begins with the family name and not
//           with the given name, else given name first. A card without N takes FN as its one name.
//   ORG     its first component is the company; TITLE is the job title (the accessors' department).
//   KIND    "org" (4.0) makes the card a company, "individual" a person. Without either, a card
//           with a company and no personal name is a company; a personal name is a given or family
//           name in N or, in a card without N, an FN other than the company.
//   TEL     the numbers whose types include FAX, with their WORK and HOME types, best first by
//           PREF=n or TYPE=pref (1 before 100 before none), then in the card's order; a "tel:" or
//           "fax:" URI gives its number. The record offers the work fax of a company or the home
//           fax of a person, and without one the best other fax.
// Only the first N, FN, ORG, TITLE and KIND count. Texts have escapes undone and their white space
// (line feeds from "\n" included) collapsed to single spaces; other properties are not decoded.
//
// The text is read by the rules of the three versions and the forms exports take: lines folded
// with a space or a tab, CRLF, LF or CR line breaks, a UTF-8 byte-order mark or UTF-16 text with
// one, group prefixes ("item1.TEL"), parameters in every spelling ("TYPE=fax,work",
// "TYPE=FAX;TYPE=WORK", "TYPE=\"fax,work\"", 2.1's bare "FAX;WORK", any case), QUOTED-PRINTABLE
// with soft line breaks, BASE64, a CHARSET, several cards in one text and cards within a card
// (2.1's AGENT, skipped). A card without VERSION is read as 3.0.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact_import/contact_fields.h"
#include "contact_import/source_file.h"
#include "platform/plist/plist_value.h"

namespace tools {

// The bounds of what is read.
struct VcardLimits {
  size_t max_text_bytes = kMaxSourceFileBytes;  // the whole text; a file is refused by its size unread
  size_t max_card_lines = 100000;               // physical lines of one card, those of inner cards too
  size_t max_line_bytes = size_t{4} << 20;      // one property, unfolded
  int max_nesting = 4;                          // cards within cards
};

// The contact records of the cards in text, in their order, one for every card (those without a
// fax number too: the accessors find none in them). nullopt with a reason in *error that names
// source, the card (its number from 1, and its FN when it has one), the line and what is wrong,
// when: the text is larger than limits allow, holds anything but blank lines outside
// BEGIN:VCARD ... END:VCARD, a card is not closed, is longer or nested deeper than limits allow,
// has a VERSION other than 2.1, 3.0 and 4.0, a line that is not a content line or longer than
// limits allow, or a property that counts whose value does not decode (an unknown encoding or
// character set, bytes that are not text of it, a control character other than white space).
// charset is the character set of the values that name none with a CHARSET parameter (a CHARSET
// parameter wins for its property); empty for UTF-8, when a value that is not UTF-8 is told with
// a hint to name the file's character set with --charset.
std::optional<std::vector<platform::Dictionary>> ParseVcards(std::string_view text, std::string_view source,
                                                             std::string* error,
                                                             const VcardLimits& limits = {},
                                                             std::string_view charset = {});

// The fields of the same contacts given to sink one by one as each card is read, none of them held;
// false with the reason in *error as ParseVcards (the cards before the fault have gone to sink).
bool ReadVcards(std::string_view text, std::string_view source, const RecordSink& sink, std::string* error,
                const VcardLimits& limits = {}, std::string_view charset = {});

// The contact records of the vCard file at path, as ParseVcards gives them with the path as
// source; nullopt with a reason in *error also when the file cannot be read or is larger than
// limits.max_text_bytes (told by its size before anything is read).
std::optional<std::vector<platform::Dictionary>> ReadVcardFile(const std::string& path, std::string* error,
                                                               const VcardLimits& limits = {});

}  // namespace tools
