// ForFaxABFile: fax-oriented accessors over one contact record (a property-list dictionary).
#pragma once

#include <optional>
#include <string>

#include "platform/plist_value.h"

// Phone labels of the platform address book for work and home fax numbers.
inline constexpr const char kABPhoneWorkFAXLabel[] = "_$!<WorkFAX>!$_";
inline constexpr const char kABPhoneHomeFAXLabel[] = "_$!<HomeFAX>!$_";

namespace ForFaxABFile {

// Display name: the organization of a company, else first and last name in the record's order.
std::optional<std::string> fullNameForFaxABFile(const platform::Dictionary& record);
// Work fax of a company or home fax of a person from "phone", else "primaryPhone"; none without "phone".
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

}  // namespace ForFaxABFile
