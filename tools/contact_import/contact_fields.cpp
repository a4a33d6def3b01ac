// Contact fields to a contact record: the keys and labels the fax accessors read.
#include "contact_import/contact_fields.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "contacts/for_fax_ab_file.h"
#include "platform/byte_scan.h"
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

// White space is collapsed as the text is copied. The text is valid UTF-8, so every byte below
// 0x20 is a control character of its own and U+FFFE and U+FFFF are the only sequences EF BF BE and
// EF BF BF: the text is read byte by byte, runs of ordinary bytes copied at once.
std::optional<std::string> CleanContactText(std::string_view text, const std::string& field,
                                            std::string* error) {
  if (UncleanContactTextAt(text) == std::string_view::npos) return std::string(text);
  std::string clean;
  clean.reserve(text.size());
  bool space = false;
  size_t run = 0;  // start of the ordinary bytes not yet copied
  const auto copy_run = [&](size_t end) {
    if (end == run) return;
    if (space) clean += ' ';
    space = false;
    clean.append(text.substr(run, end - run));
  };
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool reserved = byte == 0xEF && at + 2 < text.size() &&
                          static_cast<unsigned char>(text[at + 1]) == 0xBF &&
                          (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE;
    if (byte > 0x20 && !reserved) continue;
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
      copy_run(at);
      space = !clean.empty();
      run = at + 1;
      continue;
    }
    char code[16];
    const unsigned code_point = reserved ? 0xFFFEu + (static_cast<unsigned char>(text[at + 2]) & 1u) : byte;
    std::snprintf(code, sizeof code, "U+%04X", code_point);
    *error = field + " holds the character " + std::string(code) + ", which the address book cannot carry";
    return std::nullopt;
  }
  copy_run(text.size());
  return clean;
}

size_t UncleanContactTextAt(std::string_view text) {
  if (text.empty()) return std::string_view::npos;
  if (text.front() == ' ' || text.back() == ' ') return 0;
  bool after_space = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ') {
      if (after_space) return at - 1;
      after_space = true;
      continue;
    }
    after_space = false;
    if (byte < 0x20) return at;
    if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE) {
      return at;
    }
  }
  return std::string_view::npos;
}

// A word of eight ASCII bytes without controls is taken at once when no two of its spaces stand
// side by side, nor its first after the space that ended the word before it; any other byte is
// looked at alone, a sequence beyond ASCII checked as IsValidUtf8 checks it. Once the text needs
// cleaning, the rest of it is only checked to be UTF-8.
FieldBytes JudgeFieldBytes(std::string_view bytes) {
  const size_t size = bytes.size();
  if (size == 0) return FieldBytes::kFit;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto unclean = [bytes] {
    return platform::IsValidUtf8(bytes) ? FieldBytes::kUnclean : FieldBytes::kNotUtf8;
  };
  if (data[0] == ' ' || data[size - 1] == ' ') return unclean();
  bool after_space = false;
  size_t at = 0;
  while (at < size) {
    if (size - at >= 8) {
      const uint64_t word = platform::LoadWord(bytes.data() + at);
      if ((word & platform::EveryByte(0x80)) == 0 && !platform::HasByteBelow(word, 0x20)) {
        const uint64_t spaces = platform::ZeroByteMarks(word ^ platform::EveryByte(' '));
        if ((spaces & (spaces >> 8)) != 0 || (after_space && (spaces & 0x80) != 0)) return unclean();
        after_space = (spaces >> 63) != 0;
        at += 8;
        continue;
      }
    }
    const uint8_t byte = data[at];
    if (byte == ' ') {
      if (after_space) return unclean();
      after_space = true;
      ++at;
      continue;
    }
    after_space = false;
    if (byte < 0x20) return unclean();
    if (byte < 0x80) {
      ++at;
      continue;
    }
    // A run of sequences beyond ASCII is walked to its end.
    do {
      const size_t length = platform::Utf8SequenceLength(data + at, size - at);
      if (length == 0) return FieldBytes::kNotUtf8;
      // In valid UTF-8, U+FFFE and U+FFFF are the only sequences EF BF BE and EF BF BF.
      if (data[at] == 0xEF && data[at + 1] == 0xBF && (data[at + 2] & 0xFE) == 0xBE) return unclean();
      at += length;
    } while (at < size && data[at] >= 0x80);
  }
  return FieldBytes::kFit;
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

// The accessors read the record that ContactRecord makes: its name from the company's organization
// or the two names in the record's order, its fax from the first labelled number of the wanted
// kind, else the primary phone (the best fax of another kind), the department from the job title,
// the title from the suffix when there is one, else from the prefix.
std::optional<FaxEntry> FaxEntryOfFields(ContactFields fields) {
  if (fields.faxes.empty()) return std::nullopt;
  FaxNumber* wanted = nullptr;
  FaxNumber* fallback = nullptr;
  for (FaxNumber& fax : fields.faxes) {
    const bool of_kind = fields.is_company ? fax.work : fax.home;
    if (of_kind && wanted == nullptr) wanted = &fax;
    if (!of_kind && fallback == nullptr) fallback = &fax;
  }
  FaxEntry entry;
  if (wanted != nullptr && !wanted->number.empty()) {
    entry.fax = std::move(wanted->number);
  } else if (fallback != nullptr) {
    entry.fax = std::move(fallback->number);
  } else {
    return std::nullopt;
  }
  // A text when it is given; moved out of the fields with its last use.
  const auto given = [](std::string& text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return std::move(text);
  };
  if (fields.is_company && !fields.organization.empty()) {
    entry.name = fields.organization;
  } else if (!fields.first_name.empty() && !fields.last_name.empty()) {
    entry.name = fields.first_name_first ? fields.first_name + " " + fields.last_name
                                         : fields.last_name + " " + fields.first_name;
  } else if (!fields.first_name.empty()) {
    entry.name = std::move(fields.first_name);
  } else {
    entry.name = given(fields.last_name);
  }
  entry.company = given(fields.organization);
  entry.department = given(fields.job_title);
  entry.title = fields.suffix.empty() ? given(fields.prefix) : fields.suffix;
  entry.suffix = given(fields.suffix);
  entry.is_company = fields.is_company;
  return entry;
}

}  // namespace tools
