// Contact fields to a contact record: the keys and labels the fax accessors read.
#include "contact_import/contact_fields.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "contacts/for_fax_ab_file.h"
#include "platform/utf8.h"

namespace tools {
namespace {

// Bits of "personFlags".
constexpr int32_t kCompanyFlag = 1;
constexpr int32_t kFirstNameFirst = 32;
constexpr int32_t kLastNameFirst = 16;

// Sets key to text when text is not empty.
void SetText(platform::Dictionary& record, const char* key, const std::string& text) {
  if (!text.empty()) record.Set(key, platform::Value(text));
}

}  // namespace

// White space is collapsed as the text is copied, code point by code point.
std::optional<std::string> CleanContactText(std::string_view text, const std::string& field,
                                            std::string* error) {
  std::string clean;
  clean.reserve(text.size());
  bool space = false;
  for (size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::NextCodePoint(text, at);
    const char32_t c = step.code_point;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !clean.empty();
      at += step.length;
      continue;
    }
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      *error = field + " holds the character " + std::string(code) + ", which the address book cannot carry";
      return std::nullopt;
    }
    if (space) clean += ' ';
    space = false;
    clean.append(text.substr(at, step.length));
    at += step.length;
  }
  return clean;
}

bool FirstNameFirst(std::string_view full_name, std::string_view first_name, std::string_view last_name) {
  if (first_name.empty() || last_name.empty()) return true;
  return full_name.starts_with(first_name) || !full_name.starts_with(last_name);
}

// The labelled numbers go into "phone" in preference order, so the accessor's first match is the best
// fax of the wanted kind; a fax of both kinds is labelled with the wanted one. The best fax that is
// not of the wanted kind becomes "primaryPhone", the accessor's fallback.
platform::Dictionary ContactRecord(const ContactFields& fields) {
  platform::Dictionary record;
  SetText(record, "firstName", fields.first_name);
  SetText(record, "lastName", fields.last_name);
  SetText(record, "organization", fields.organization);
  SetText(record, "jobTitle", fields.job_title);
  SetText(record, "title", fields.prefix);
  SetText(record, "suffix", fields.suffix);
  const int32_t flags =
      (fields.is_company ? kCompanyFlag : 0) | (fields.first_name_first ? kFirstNameFirst : kLastNameFirst);
  record.Set("personFlags", platform::Value(flags));
  if (fields.faxes.empty()) return record;

  platform::Array phone;
  const std::string* fallback = nullptr;
  for (const FaxNumber& fax : fields.faxes) {
    const bool wanted = fields.is_company ? fax.work : fax.home;
    if (wanted) {
      phone.emplace_back(fields.is_company ? kABPhoneWorkFAXLabel : kABPhoneHomeFAXLabel);
      phone.emplace_back(fax.number);
      continue;
    }
    if (fax.work || fax.home) {
      phone.emplace_back(fax.work ? kABPhoneWorkFAXLabel : kABPhoneHomeFAXLabel);
      phone.emplace_back(fax.number);
    }
    if (fallback == nullptr) fallback = &fax.number;
  }
  record.Set("phone", platform::Value(std::move(phone)));
  if (fallback != nullptr) record.Set("primaryPhone", platform::Value(*fallback));
  return record;
}

}  // namespace tools
