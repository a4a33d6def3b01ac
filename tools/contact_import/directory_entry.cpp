// Directory entries to contact records: the attributes looked up, the company rule and the faxes.
#include "contact_import/directory_entry.h"

#include <array>
#include <utility>

#include "contact_import/contact_fields.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tools {
namespace {

// Whether the attribute description names type: the same name without case, with or without
// options after a ";".
bool Names(std::string_view description, std::string_view type) {
  const std::string_view name = description.substr(0, description.find(';'));
  return platform::TextEqualsIgnoringCase(name, type);
}

// The values of type in entry: those of the plain attribute first, then those with options, each
// group in the server's order.
std::vector<const std::string*> ValuesOf(const DirectoryEntry& entry, std::string_view type) {
  std::vector<const std::string*> values;
  for (const bool plain : {true, false}) {
    for (const DirectoryAttribute& attribute : entry.attributes) {
      if (!Names(attribute.description, type)) continue;
      if ((attribute.description.find(';') == std::string::npos) != plain) continue;
      for (const std::string& value : attribute.values) values.push_back(&value);
    }
  }
  return values;
}

// Reads one text of an entry: the first non-empty value of the first of types that has one,
// cleaned for the record.
class EntryReader {
 public:
  EntryReader(const DirectoryEntry& entry, std::string* error) : entry_(entry), error_(error) {}

  // The text, "" when none of types gives one; false once *error is set.
  bool Text(std::initializer_list<std::string_view> types, std::string* text) {
    text->clear();
    for (const std::string_view type : types) {
      for (const std::string* value : ValuesOf(entry_, type)) {
        const std::optional<std::string> clean = Clean(*value, type);
        if (!clean) return false;
        if (clean->empty()) continue;
        *text = *clean;
        return true;
      }
    }
    return true;
  }

  // Whether one of the entry's objectClass values is name.
  bool HasClass(std::string_view name) const {
    for (const std::string* value : ValuesOf(entry_, "objectClass")) {
      if (platform::TextEqualsIgnoringCase(platform::TrimAsciiBlanks(*value), name)) return true;
    }
    return false;
  }

  // The faxes of type, with work as their kind; false once *error is set.
  bool Faxes(std::string_view type, bool work, std::vector<FaxNumber>* faxes) {
    for (const std::string* value : ValuesOf(entry_, type)) {
      const std::optional<std::string> clean = Clean(std::string(FaxNumberOfValue(*value)), type);
      if (!clean) return false;
      if (!clean->empty()) faxes->push_back({*clean, work, false});
    }
    return true;
  }

 private:
  std::optional<std::string> Clean(std::string_view value, std::string_view type) {
    const std::string field = "the entry " + entry_.dn + ": " + std::string(type);
    if (!platform::IsValidUtf8(value)) {
      *error_ = field + " is not UTF-8";
      return std::nullopt;
    }
    return CleanContactText(value, field, error_);
  }

  const DirectoryEntry& entry_;
  std::string* error_;
};

}  // namespace

std::string_view FaxNumberOfValue(std::string_view value) {
  return platform::TrimAsciiBlanks(value.substr(0, value.find('$')));
}

// Each field is read from its attributes in order of preference; the names decide whether the entry
// is a company before the faxes are read.
std::optional<ContactFields> DirectoryEntryFields(const DirectoryEntry& entry, std::string* error) {
  EntryReader reader(entry, error);
  ContactFields fields;
  std::string name;
  std::string given;
  std::string surname;
  std::string organization;
  std::string unit;
  if (!reader.Text({"displayName"}, &name) || (name.empty() && !reader.Text({"cn"}, &name)) ||
      !reader.Text({"givenName"}, &given) || !reader.Text({"sn", "surname"}, &surname) ||
      !reader.Text({"o", "organizationName", "company"}, &organization) ||
      !reader.Text({"ou", "organizationalUnitName"}, &unit) ||
      !reader.Text({"department", "ou", "organizationalUnitName", "departmentNumber", "title"},
                   &fields.job_title) ||
      !reader.Text({"personalTitle"}, &fields.prefix) ||
      !reader.Text({"generationQualifier"}, &fields.suffix)) {
    return std::nullopt;
  }
  if (reader.HasClass("organization")) {
    fields.is_company = true;
    fields.organization = !organization.empty() ? organization : name;
    fields.job_title.clear();
  } else if (reader.HasClass("organizationalUnit")) {
    fields.is_company = true;
    fields.organization = !unit.empty() ? unit : name;
    fields.job_title.clear();
  } else if (name.empty() && given.empty() && surname.empty() && !organization.empty()) {
    fields.is_company = true;
    fields.organization = organization;
  } else {
    fields.organization = organization;
    if (!name.empty()) {
      fields.first_name = name;
    } else {
      fields.first_name = given;
      fields.last_name = surname;
    }
  }
  if (!reader.Faxes("facsimileTelephoneNumber", true, &fields.faxes) ||
      !reader.Faxes("fax", true, &fields.faxes) ||
      !reader.Faxes("otherFacsimileTelephoneNumber", false, &fields.faxes)) {
    return std::nullopt;
  }
  return fields;
}

std::optional<platform::Dictionary> DirectoryEntryRecord(const DirectoryEntry& entry, std::string* error) {
  const std::optional<ContactFields> fields = DirectoryEntryFields(entry, error);
  if (!fields) return std::nullopt;
  return ContactRecord(*fields);
}

}  // namespace tools
