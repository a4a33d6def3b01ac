// Directory entries: what an LDAP entry says of one contact, made into the contact record that the fax
// accessors read (contacts/for_fax_ab_file.h, made by contact_import/contact_fields.h).
//
// What an entry gives its record (attribute names compared without case; an attribute with options,
// "cn;lang-de", counts as the plain attribute, after the values of the plain one; the first value of
// each counts):
//   a person    displayName, else cn, else givenName and sn, is the name; personalTitle the prefix,
//               generationQualifier the suffix.
//   company     o, else company (the attribute of Active Directory's user schema).
//   department  department, else ou, else departmentNumber, else title: the record's jobTitle, which
//               the accessors give out as the department.
//   a company   an entry whose objectClass is organization or organizationalUnit, named by its o or
//               ou (an ou entry's company is its ou), or an entry that gives a company but no name.
//   faxes       every value of facsimileTelephoneNumber (alias fax; work faxes), then of
//               otherFacsimileTelephoneNumber (of no kind), in the server's order: the number is the
//               value before its first "$" (the fax parameters, "+1 415 555 1212$fineResolution"),
//               without the blanks around it. The record offers the first of them.
// Texts have their white space collapsed to single spaces, as in vCards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact_import/contact_fields.h"
#include "platform/plist/plist_value.h"

namespace tools {

// One attribute of an entry as the server gives it: its description (a type name with any options)
// and its values.
struct DirectoryAttribute {
  std::string description;
  std::vector<std::string> values;
};

// One entry of a search result.
struct DirectoryEntry {
  std::string dn;
  std::vector<DirectoryAttribute> attributes;
};

// The attributes a search asks for when the URL names none: those the mapping reads.
inline constexpr const char* kDirectoryAttributes[] = {"objectClass",
                                                       "displayName",
                                                       "cn",
                                                       "givenName",
                                                       "sn",
                                                       "personalTitle",
                                                       "generationQualifier",
                                                       "o",
                                                       "company",
                                                       "ou",
                                                       "department",
                                                       "departmentNumber",
                                                       "title",
                                                       "facsimileTelephoneNumber",
                                                       "otherFacsimileTelephoneNumber"};

// The filter of a search when the URL gives none: every entry that has a fax attribute (a server
// that does not know otherFacsimileTelephoneNumber takes that half as undefined, which the "or"
// leaves harmless).
inline constexpr char kDirectoryFaxFilter[] =
    "(|(facsimileTelephoneNumber=*)(otherFacsimileTelephoneNumber=*))";

// The fax number of one value of a fax attribute: the text before its first "$", without the
// blanks around it ("" when nothing is left).
std::string_view FaxNumberOfValue(std::string_view value);

// The contact fields of entry by the rules above (no faxes when the entry gives none), or nullopt
// with a reason in *error naming the entry's DN and the attribute when a value that counts is not
// UTF-8 or holds a control character other than white space (or U+FFFE, U+FFFF).
std::optional<ContactFields> DirectoryEntryFields(const DirectoryEntry& entry, std::string* error);

// The contact record of those fields (ContactRecord), or DirectoryEntryFields' refusal.
std::optional<platform::Dictionary> DirectoryEntryRecord(const DirectoryEntry& entry, std::string* error);

}  // namespace tools
