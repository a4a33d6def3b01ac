// ForFaxABFile: fax-oriented accessors over one contact record (a property-list dictionary).
//
// Every key of a record is optional. Text fields are given out only when their entry is a text: a
// missing entry or one of another kind gives nullopt. Integer keys ("personFlags",
// "defaultNameOrdering") are read as the integer value of a number or a text; a missing one reads
// as 0, one of another kind cannot be read. No accessor changes the record or throws.
#pragma once

#include <optional>
#include <string>

#include "platform/plist/plist_value.h"

// Phone labels of the platform address book for work and home fax numbers.
inline constexpr const char kABPhoneWorkFAXLabel[] = "_$!<WorkFAX>!$_";
inline constexpr const char kABPhoneHomeFAXLabel[] = "_$!<HomeFAX>!$_";

namespace contacts::ForFaxABFile {

// Display name: the organization of a company, else first and last name joined by one space in
// the record's name ordering (32 means first name first), else the one name present; nullopt when
// there is none, or when both names are present and the ordering cannot be read.
std::optional<std::string> fullNameForFaxABFile(const platform::Dictionary& record);
// Work fax of a company or home fax of a person from the label/number pairs of "phone" (the first
// matching label decides; labels that are not texts never match); "primaryPhone" when no label
// matches or the matching slot is empty (an empty text or a value that is not a text). nullopt
// without "phone", when "phone" is not an array, or when the matching label is the last element
// with no number after it.
std::optional<std::string> faxNumberForFaxABFile(const platform::Dictionary& record);
// The "organization" entry.
std::optional<std::string> companyForFaxABFile(const platform::Dictionary& record);
// The "jobTitle" entry (given out as the department).
std::optional<std::string> divisionForFaxABFile(const platform::Dictionary& record);
// The "suffix" entry if present, else the "title" entry.
std::optional<std::string> titleForFaxABFile(const platform::Dictionary& record);
// The "suffix" entry.
std::optional<std::string> suffixForFaxABFile(const platform::Dictionary& record);
// Whether bit 0 of "personFlags" is set; false when it cannot be read.
bool isCompanyForFaxABFile(const platform::Dictionary& record);

}  // namespace contacts::ForFaxABFile
