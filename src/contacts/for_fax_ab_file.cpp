// ForFaxABFile: how the keys of one contact record map to the fields of a fax address entry.
#include "contacts/for_fax_ab_file.h"

#include <cstdint>

#include "platform/text.h"

namespace contacts::ForFaxABFile {
namespace {

// Bit of "personFlags" that marks a company.
constexpr int32_t kCompanyFlag = 1;
// Bits of "personFlags" that hold the record's own name ordering.
constexpr int32_t kNameOrderingMask = 56;
// Name ordering value meaning "first name first".
constexpr int32_t kFirstNameFirst = 32;

// The text entry for key: the entry when it is a text, nullopt when it is missing or of another kind.
std::optional<std::string> TextEntry(const platform::Dictionary& record, std::string_view key) {
  const platform::Value* value = record.Find(key);
  if (value == nullptr) return std::nullopt;
  const std::string* text = value->AsString();
  if (text == nullptr) return std::nullopt;
  return *text;
}

// The integer value of key's entry: 0 when the entry is missing, nullopt when it is neither a
// number nor a text (a failure of the reading step).
std::optional<int32_t> IntegerEntry(const platform::Dictionary& record, std::string_view key) {
  const platform::Value* value = record.Find(key);
  if (value == nullptr) return 0;
  return platform::IntValueOf(*value);
}

// The record's name ordering: its own from "personFlags" (mask 56), or the whole value of
// "defaultNameOrdering" when its own is 0; nullopt when either entry cannot be read.
std::optional<int32_t> NameOrdering(const platform::Dictionary& record) {
  std::optional<int32_t> flags = IntegerEntry(record, "personFlags");
  if (!flags) return std::nullopt;
  int32_t ordering = *flags & kNameOrderingMask;
  if (ordering != 0) return ordering;
  return IntegerEntry(record, "defaultNameOrdering");
}

}  // namespace

bool isCompanyForFaxABFile(const platform::Dictionary& record) {
  std::optional<int32_t> flags = IntegerEntry(record, "personFlags");
  return flags.has_value() && (*flags & kCompanyFlag) != 0;
}

std::optional<std::string> fullNameForFaxABFile(const platform::Dictionary& record) {
  if (isCompanyForFaxABFile(record)) {
    const platform::Value* organization = record.Find("organization");
    // A company's own entry stands even when it is of a kind that cannot be given out as text.
    if (organization != nullptr) return TextEntry(record, "organization");
  }
  const bool has_first = record.Find("firstName") != nullptr;
  const bool has_last = record.Find("lastName") != nullptr;
  if (has_first && has_last) {
    std::optional<std::string> first = TextEntry(record, "firstName");
    std::optional<std::string> last = TextEntry(record, "lastName");
    std::optional<int32_t> ordering = NameOrdering(record);
    if (!first || !last || !ordering) return std::nullopt;
    if (*ordering == kFirstNameFirst) {
      return platform::FormatText("%@ %@",
                                  {platform::FormatArg::Text(*first), platform::FormatArg::Text(*last)});
    }
    return platform::FormatText("%@ %@",
                                {platform::FormatArg::Text(*last), platform::FormatArg::Text(*first)});
  }
  if (has_first) return TextEntry(record, "firstName");
  if (has_last) return TextEntry(record, "lastName");
  return std::nullopt;
}

std::optional<std::string> faxNumberForFaxABFile(const platform::Dictionary& record) {
  const platform::Value* phone = record.Find("phone");
  if (phone == nullptr) return std::nullopt;
  const platform::Array* pairs = phone->AsArray();
  if (pairs == nullptr) return std::nullopt;

  const char* wanted = isCompanyForFaxABFile(record) ? kABPhoneWorkFAXLabel : kABPhoneHomeFAXLabel;
  for (size_t i = 0; i < pairs->size(); i += 2) {
    const std::string* label = (*pairs)[i].AsString();
    if (label == nullptr || !platform::TextEquals(*label, wanted)) continue;
    // A matching label with no number after it ends the lookup with nothing.
    if (i + 1 >= pairs->size()) return std::nullopt;
    const std::string* number = (*pairs)[i + 1].AsString();
    if (number != nullptr && !number->empty()) return *number;
    // The first match ends the search; an empty slot falls back to the primary phone.
    break;
  }
  return TextEntry(record, "primaryPhone");
}

std::optional<std::string> companyForFaxABFile(const platform::Dictionary& record) {
  return TextEntry(record, "organization");
}

std::optional<std::string> divisionForFaxABFile(const platform::Dictionary& record) {
  return TextEntry(record, "jobTitle");
}

std::optional<std::string> titleForFaxABFile(const platform::Dictionary& record) {
  if (record.Find("suffix") != nullptr) return TextEntry(record, "suffix");
  return TextEntry(record, "title");
}

std::optional<std::string> suffixForFaxABFile(const platform::Dictionary& record) {
  return TextEntry(record, "suffix");
}

}  // namespace contacts::ForFaxABFile
