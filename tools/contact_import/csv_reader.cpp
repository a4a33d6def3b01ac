// CSV reader: the header row made a plan of which column feeds which field, then each row made
// contact fields by that plan.
#include "contact_import/csv_reader.h"

#include <array>
#include <map>
#include <utility>

#include "contact_import/contact_fields.h"
#include "contact_import/source_file.h"
#include "contact_import/text_encoding.h"
#include "platform/ascii.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tools {
namespace {

// The --columns keys and the fields they name.
constexpr std::array<std::pair<std::string_view, CsvField>, 12> kColumnKeys = {{
    {"first", CsvField::kFirstName},
    {"last", CsvField::kLastName},
    {"name", CsvField::kFullName},
    {"company", CsvField::kCompany},
    {"department", CsvField::kDepartment},
    {"job-title", CsvField::kJobTitle},
    {"prefix", CsvField::kPrefix},
    {"suffix", CsvField::kSuffix},
    {"work-fax", CsvField::kWorkFax},
    {"home-fax", CsvField::kHomeFax},
    {"other-fax", CsvField::kOtherFax},
    {"fax", CsvField::kOtherFax},
}};

// The header names common exports use, in their normal form (KeyOf), and their fields: English,
// then the German, French, Spanish, Italian and Dutch names of the same columns.
constexpr std::pair<std::string_view, CsvField> kKnownHeaders[] = {
    // English
    {"firstname", CsvField::kFirstName},
    {"givenname", CsvField::kFirstName},
    {"forename", CsvField::kFirstName},
    {"first", CsvField::kFirstName},
    {"lastname", CsvField::kLastName},
    {"familyname", CsvField::kLastName},
    {"surname", CsvField::kLastName},
    {"last", CsvField::kLastName},
    {"name", CsvField::kFullName},
    {"fullname", CsvField::kFullName},
    {"displayname", CsvField::kFullName},
    {"company", CsvField::kCompany},
    {"companyname", CsvField::kCompany},
    {"organization", CsvField::kCompany},
    {"organisation", CsvField::kCompany},
    {"organizationname", CsvField::kCompany},
    {"organisationname", CsvField::kCompany},
    {"organization1name", CsvField::kCompany},
    {"department", CsvField::kDepartment},
    {"organization1department", CsvField::kDepartment},
    {"jobtitle", CsvField::kJobTitle},
    {"position", CsvField::kJobTitle},
    {"organizationtitle", CsvField::kJobTitle},
    {"organization1title", CsvField::kJobTitle},
    {"title", CsvField::kPrefix},
    {"prefix", CsvField::kPrefix},
    {"nameprefix", CsvField::kPrefix},
    {"suffix", CsvField::kSuffix},
    {"namesuffix", CsvField::kSuffix},
    {"businessfax", CsvField::kWorkFax},
    {"workfax", CsvField::kWorkFax},
    {"officefax", CsvField::kWorkFax},
    {"homefax", CsvField::kHomeFax},
    {"privatefax", CsvField::kHomeFax},
    {"personalfax", CsvField::kHomeFax},
    {"otherfax", CsvField::kOtherFax},
    {"fax", CsvField::kOtherFax},
    {"faxnumber", CsvField::kOtherFax},
    {"faxother", CsvField::kOtherFax},
    {"faxwork", CsvField::kWorkFax},
    // German
    {"vorname", CsvField::kFirstName},
    {"nachname", CsvField::kLastName},
    {"familienname", CsvField::kLastName},
    {"anzeigename", CsvField::kFullName},
    {"vollständigername", CsvField::kFullName},
    {"firma", CsvField::kCompany},
    {"unternehmen", CsvField::kCompany},
    {"abteilung", CsvField::kDepartment},
    {"berufsbezeichnung", CsvField::kJobTitle},
    {"funktion", CsvField::kJobTitle},
    {"anrede", CsvField::kPrefix},
    {"titel", CsvField::kPrefix},  // Dutch too
    {"faxgeschäftlich", CsvField::kWorkFax},
    {"geschäftsfax", CsvField::kWorkFax},
    {"faxprivat", CsvField::kHomeFax},
    {"privatfax", CsvField::kHomeFax},
    {"weiteresfax", CsvField::kOtherFax},
    {"faxweiteres", CsvField::kOtherFax},
    {"faxnummer", CsvField::kOtherFax},
    // French
    {"prénom", CsvField::kFirstName},
    {"nom", CsvField::kLastName},
    {"nomdefamille", CsvField::kLastName},
    {"nomcomplet", CsvField::kFullName},
    {"société", CsvField::kCompany},
    {"entreprise", CsvField::kCompany},
    {"service", CsvField::kDepartment},
    {"département", CsvField::kDepartment},
    {"fonction", CsvField::kJobTitle},
    {"poste", CsvField::kJobTitle},
    {"titre", CsvField::kPrefix},
    {"civilité", CsvField::kPrefix},
    {"suffixe", CsvField::kSuffix},
    {"télécopiebureau", CsvField::kWorkFax},
    {"télécopieprofessionnelle", CsvField::kWorkFax},
    {"faxbureau", CsvField::kWorkFax},
    {"faxprofessionnel", CsvField::kWorkFax},
    {"télécopiedomicile", CsvField::kHomeFax},
    {"faxdomicile", CsvField::kHomeFax},
    {"faxpersonnel", CsvField::kHomeFax},
    {"autretélécopie", CsvField::kOtherFax},
    {"autrefax", CsvField::kOtherFax},
    {"télécopie", CsvField::kOtherFax},
    // Spanish
    {"nombre", CsvField::kFirstName},
    {"apellidos", CsvField::kLastName},
    {"apellido", CsvField::kLastName},
    {"nombrecompleto", CsvField::kFullName},
    {"compañía", CsvField::kCompany},
    {"empresa", CsvField::kCompany},
    {"organización", CsvField::kCompany},
    {"departamento", CsvField::kDepartment},
    {"puesto", CsvField::kJobTitle},
    {"cargo", CsvField::kJobTitle},
    {"tratamiento", CsvField::kPrefix},
    {"sufijo", CsvField::kSuffix},
    {"faxdeltrabajo", CsvField::kWorkFax},
    {"faxdetrabajo", CsvField::kWorkFax},
    {"faxtrabajo", CsvField::kWorkFax},
    {"faxparticular", CsvField::kHomeFax},
    {"faxdecasa", CsvField::kHomeFax},
    {"otrofax", CsvField::kOtherFax},
    // Italian
    {"nome", CsvField::kFirstName},
    {"cognome", CsvField::kLastName},
    {"nomecompleto", CsvField::kFullName},
    {"società", CsvField::kCompany},
    {"azienda", CsvField::kCompany},
    {"reparto", CsvField::kDepartment},
    {"dipartimento", CsvField::kDepartment},
    {"qualifica", CsvField::kJobTitle},
    {"posizione", CsvField::kJobTitle},
    {"ruolo", CsvField::kJobTitle},
    {"titolo", CsvField::kPrefix},
    {"suffisso", CsvField::kSuffix},
    {"faxuff", CsvField::kWorkFax},
    {"faxufficio", CsvField::kWorkFax},
    {"faxlavoro", CsvField::kWorkFax},
    {"faxabitazione", CsvField::kHomeFax},
    {"faxcasa", CsvField::kHomeFax},
    {"altrofax", CsvField::kOtherFax},
    // Dutch
    {"voornaam", CsvField::kFirstName},
    {"achternaam", CsvField::kLastName},
    {"volledigenaam", CsvField::kFullName},
    {"naam", CsvField::kFullName},
    {"bedrijf", CsvField::kCompany},
    {"organisatie", CsvField::kCompany},
    {"afdeling", CsvField::kDepartment},
    {"functie", CsvField::kJobTitle},
    {"achtervoegsel", CsvField::kSuffix},
    {"faxwerk", CsvField::kWorkFax},
    {"faxopwerk", CsvField::kWorkFax},
    {"faxzakelijk", CsvField::kWorkFax},
    {"faxthuis", CsvField::kHomeFax},
    {"faxprivé", CsvField::kHomeFax},
    {"anderefax", CsvField::kOtherFax},
};

// Whether a field is a fax number.
bool IsFax(CsvField field) {
  // The fax fields are treated apart from the rest: --columns may name several columns for one of
  // them, and each filled cell adds an entry to faxes instead of competing for one place.
  return field == CsvField::kWorkFax || field == CsvField::kHomeFax || field == CsvField::kOtherFax;
}

// The normal form of a header name (valid UTF-8): letters in lower case (ASCII, and the capitals
// of Latin-1 such as "É" and "Ä"), digits and other characters beyond ASCII kept, everything else
// (spaces, punctuation) dropped.
std::string KeyOf(std::string_view header) {
  // "FAX (GESCHÄFTLICH)" becomes "faxgeschäftlich": the blank and the brackets go, the ASCII
  // letters are lowered, and "Ä" (C3 84) becomes "ä" (C3 A4).
  std::string key;
  for (size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    // 0 stands for "no next byte"; it fails the range test below, so a 0xC3 at the very end is not
    // read past the view.
    const auto next = i + 1 < header.size() ? static_cast<unsigned char>(header[i + 1]) : 0;
    if (platform::IsAsciiAlnum(c)) {
      key += platform::AsciiToLower(c);
    } else if (static_cast<unsigned char>(c) == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
      // U+00C0..U+00DE but U+00D7 (the multiplication sign): the small letter is 0x20 above.
      key += c;
      // "É" is C3 89 and "é" is C3 A9, so adding 0x20 to the second byte is enough; the highest
      // value, 0x9E, gives 0xBE and stays a continuation byte.
      key += static_cast<char>(next + 0x20);
      // The second byte is used up here; without this step the next turn would append it again,
      // unlowered.
      ++i;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      // Bytes beyond ASCII are copied one at a time, which keeps longer characters whole. "ß" (C3
      // 9F) lies just past the range above and comes through unchanged.
      key += c;
    }
  }
  return key;
}

// The field a known header name gives, or nullopt.
std::optional<CsvField> KnownField(std::string_view key) {
  // The comparison is exact, so the names in the table must already be in the form KeyOf gives: an
  // entry with an ASCII capital, a space or a hyphen would match no header.
  for (const auto& [name, field] : kKnownHeaders) {
    if (key == name) return field;
  }
  return std::nullopt;
}

// A "Phone N - Type" / "Phone N - Label" / "Phone N - Value" header: N and whether it is the value.
struct PhoneHeader {
  // The digits as text, used to pair columns: "1" and "01" are different numbers here.
  std::string number;
  bool value = false;
};

// The phone header a key stands for, or nullopt.
std::optional<PhoneHeader> PhoneHeaderOf(std::string_view key) {
  // The key comes from KeyOf, so "Phone 1 - Value" arrives as "phone1value": the prefix goes, "1"
  // is the number and "value" is the rest.
  if (!key.starts_with("phone")) return std::nullopt;
  key.remove_prefix(5);
  size_t digits = 0;
  while (digits < key.size() && platform::IsAsciiDigit(key[digits])) ++digits;
  // The number is what joins a type column to its value column, so a header without one, such as
  // "Phone Type", is no phone header.
  if (digits == 0) return std::nullopt;
  const std::string_view rest = key.substr(digits);
  if (rest == "value") return PhoneHeader{std::string(key.substr(0, digits)), true};
  if (rest == "type" || rest == "label") return PhoneHeader{std::string(key.substr(0, digits)), false};
  return std::nullopt;
}

// No column, in ColumnPlan::phone_types.
constexpr size_t kNoColumn = static_cast<size_t>(-1);

// Which column feeds which field.
struct ColumnPlan {
  // The cleaned header texts. Their count is the number of columns a row may fill, and they name
  // the column in the error messages of RowFields.
  std::vector<std::string> headers;
  // nullopt for a column that feeds no field directly; phone value columns are among these, since
  // their kind is known only from each row's type cell.
  std::vector<std::optional<CsvField>> fields;  // one per column
  // One per column: for a phone value column its type column, else kNoColumn.
  std::vector<size_t> phone_types;
};

// A field of a row as UTF-8 text fit for the address book, or nullopt with *error.
// UTF-8 text that needs no cleaning, the common case, is judged in one walk and copied once.
std::optional<std::string> FieldText(std::string_view bytes, const std::string& charset,
                                     const std::string& column, std::string* error) {
  // An empty field is a valid, empty text and needs neither conversion nor cleaning.
  if (bytes.empty()) return std::string();
  if (charset.empty()) {
    switch (JudgeFieldBytes(bytes)) {
      case FieldBytes::kFit:
        return std::string(bytes);
      case FieldBytes::kUnclean:
        return CleanContactText(bytes, "column \"" + column + "\"", error);
      // Leaves the switch for the conversion below, which supplies the reason for the error
      // message. With no charset given, this is the one case that gets that far.
      case FieldBytes::kNotUtf8:
        break;
    }
  }
  // Declared outside the block because text may view it until the end of the function.
  std::optional<std::string> converted;
  std::string_view text = bytes;
  if (!charset.empty() || !platform::IsValidUtf8(bytes)) {
    std::string reason;
    converted = ConvertToUtf8(bytes, charset.empty() ? "UTF-8" : charset, &reason);
    if (!converted) {
      *error = "column \"" + column + "\": " + reason + (charset.empty() ? kCharsetHint : "");
      return std::nullopt;
    }
    text = *converted;
  }
  // Text that came out of a conversion has not been judged yet, so it is checked here and goes
  // through CleanContactText only when something in it needs it.
  if (UncleanContactTextAt(text) == std::string_view::npos) return std::string(text);
  return CleanContactText(text, "column \"" + column + "\"", error);
}

// The plan of a header row, or nullopt with *error.
std::optional<ColumnPlan> PlanColumns(const csv::Row& header, const CsvOptions& options, std::string* error) {
  ColumnPlan plan;
  for (size_t i = 0; i < header.fields.size(); ++i) {
    std::string reason;
    // The header has no name to report until it is decoded, so its position stands in: a fault in
    // the third one is told as column "header 3". Every header is decoded, including those no
    // field will use, so an unreadable one refuses the whole text.
    std::optional<std::string> name =
        FieldText(header.fields[i], options.charset, "header " + std::to_string(i + 1), &reason);
    if (!name) {
      *error = "line " + std::to_string(header.line) + ", " + reason;
      return std::nullopt;
    }
    plan.headers.push_back(std::move(*name));
  }
  // Every column starts without a field; the two passes below fill in the user's choices first and
  // the known names after them.
  plan.fields.resize(plan.headers.size());
  std::vector<bool> named_by_user(plan.headers.size(), false);
  // Indexed by the value of CsvField, so the size relies on kOtherFax being the last enumerator. A
  // field added after it would be out of range.
  std::vector<bool> field_named(static_cast<size_t>(CsvField::kOtherFax) + 1, false);
  for (const auto& [field, wanted] : options.columns.named) {
    bool found = false;
    for (size_t i = 0; i < plan.headers.size(); ++i) {
      // A column already taken is passed over, so with two columns headed "Fax", "fax=Fax,fax=Fax"
      // takes the first and then the second. The names are not compared through KeyOf, so
      // punctuation counts here, unlike for known headers.
      if (named_by_user[i] || !platform::TextEqualsIgnoringCase(platform::TrimAsciiBlanks(plan.headers[i]),
                                                                platform::TrimAsciiBlanks(wanted))) {
        continue;
      }
      plan.fields[i] = field;
      named_by_user[i] = true;
      found = true;
      break;
    }
    // A column the user asked for must exist; there is no falling back to a known header for that
    // field.
    if (!found) {
      *error = "the header has no column \"" + wanted + "\" (named by --columns)";
      return std::nullopt;
    }
    // Shuts out the known headers of the same field in the next pass. With work-fax named, a
    // "Business Fax" column is left unused while "Home Fax" is still taken.
    field_named[static_cast<size_t>(field)] = true;
  }
  std::map<std::string, size_t> type_columns;
  std::map<std::string, size_t> value_columns;
  for (size_t i = 0; i < plan.headers.size(); ++i) {
    // The user's choice stands even when the header is also a known name or half of a phone pair.
    if (named_by_user[i]) continue;
    const std::string key = KeyOf(plan.headers[i]);
    if (const std::optional<CsvField> known = KnownField(key)) {
      // When the field was named by the user, the column stays without one. Otherwise several
      // columns may get the same field, and RowFields settles which of them counts.
      if (!field_named[static_cast<size_t>(*known)]) plan.fields[i] = known;
      continue;
    }
    // emplace keeps the first column of each number, so a repeated "Phone 1 - Value" is ignored,
    // and of "Phone 1 - Type" and "Phone 1 - Label" the one further left is used.
    if (const std::optional<PhoneHeader> phone = PhoneHeaderOf(key)) {
      (phone->value ? value_columns : type_columns).emplace(phone->number, i);
    }
  }
  plan.phone_types.assign(plan.headers.size(), kNoColumn);
  bool has_phone_pair = false;
  // Pairs are joined by number, not by position, so the two columns need not be neighbours. The
  // map's order, "10" before "2", does not matter, as the result is stored by column.
  for (const auto& [number, value_column] : value_columns) {
    const auto type = type_columns.find(number);
    // Without a type column nothing tells whether the value is a fax, so it is left out.
    if (type == type_columns.end()) continue;
    plan.phone_types[value_column] = type->second;
    has_phone_pair = true;
  }
  // One complete phone pair is enough to accept the header, since whether it holds faxes shows
  // only in the type cells. A text may therefore pass this check and still yield no fax number.
  bool has_fax = has_phone_pair;
  for (const std::optional<CsvField>& field : plan.fields) has_fax = has_fax || (field && IsFax(*field));
  if (!has_fax) {
    *error = "the header row (line " + std::to_string(header.line) +
             ") names no fax column; name one with --columns work-fax=NAME, home-fax=NAME or other-fax=NAME";
    return std::nullopt;
  }
  return plan;
}

// The kinds of a phone type cell ("Work Fax", "* Home Fax"): nullopt when it is no fax.
std::optional<FaxNumber> FaxKindOfType(std::string_view type) {
  // "* Work Fax" becomes "workfax", so marks, blanks and case in the cell do not matter to the
  // searches below.
  const std::string key = KeyOf(type);
  if (key.find("fax") == std::string::npos) return std::nullopt;
  FaxNumber kind;
  // The two flags are set independently: "Work Fax" gives work, "Home Fax" gives home, and "Other
  // Fax" gives neither, which is how a fax of no kind is told.
  kind.work = key.find("work") != std::string::npos || key.find("business") != std::string::npos;
  kind.home = key.find("home") != std::string::npos || key.find("private") != std::string::npos;
  return kind;
}

// "SOURCE: REASON".
std::string Told(const std::string& source, const std::string& reason) {
  std::string told = source;
  told.append(": ").append(reason);
  return told;
}

// Whether every field of a row is blank.
bool IsBlankRow(const csv::Row& row) {
  for (const std::string_view field : row.fields) {
    // Blanks count as empty, so a row of delimiters alone, such as ";;;", is skipped and not taken
    // for a header or an empty contact.
    if (!platform::TrimAsciiBlanks(field).empty()) return false;
  }
  return true;
}

// The contact fields of one row by plan, or nullopt with *error naming the line.
std::optional<ContactFields> RowFields(const csv::Row& row, const ColumnPlan& plan, const CsvOptions& options,
                                       std::string* error) {
  const auto where = [&row] { return "line " + std::to_string(row.line); };
  // Surplus fields are accepted while blank, as with delimiters trailing at the end of a row. A
  // filled one means the cells no longer match the header, so the row is refused instead of
  // dropping data.
  for (size_t i = plan.headers.size(); i < row.fields.size(); ++i) {
    if (!platform::TrimAsciiBlanks(row.fields[i]).empty()) {
      *error = where() + ": field " + std::to_string(i + 1) + " lies beyond the header's " +
               std::to_string(plan.headers.size()) + " columns";
      return std::nullopt;
    }
  }
  ContactFields fields;
  // These two are kept out of fields until every column is read, because what becomes of them
  // depends on the other columns, whatever order those come in.
  std::string full_name;
  std::string department;
  std::string reason;
  // The text of column i of the row ("" when the row is shorter), or nullopt with *error.
  const auto text_of = [&](size_t i) -> std::optional<std::string> {
    // A row may have fewer fields than the header; the missing ones read as empty.
    if (i >= row.fields.size()) return std::string();
    std::optional<std::string> text = FieldText(row.fields[i], options.charset, plan.headers[i], &reason);
    if (!text) *error = where() + ", " + reason;
    return text;
  };
  // Going by column, not by field, is what keeps the faxes in the order of the columns and lets
  // the leftmost filled column of a field win.
  for (size_t i = 0; i < plan.headers.size(); ++i) {
    if (const size_t type_column = plan.phone_types[i]; type_column != kNoColumn) {
      // The type is read before the value. When it is no fax, the value cell is not decoded at
      // all, so a fault in an ordinary phone number does not refuse the row.
      const std::optional<std::string> type = text_of(type_column);
      if (!type) return std::nullopt;
      const std::optional<FaxNumber> kind = FaxKindOfType(*type);
      if (!kind) continue;
      const std::optional<std::string> value = text_of(i);
      if (!value) return std::nullopt;
      // rest views value, which lives until the end of this turn; the numbers are copied out as
      // they are added.
      std::string_view rest = *value;
      // "111 ::: 222" gives "111" and "222", both with the kind of the type cell. Empty pieces are
      // dropped, so "111 ::: ::: 222" gives the same two. At the last piece apart is npos, and
      // substr then takes all that is left.
      for (;;) {
        const size_t apart = rest.find(":::");
        const std::string_view number = platform::TrimAsciiBlanks(rest.substr(0, apart));
        if (!number.empty()) fields.faxes.push_back({std::string(number), kind->work, kind->home});
        if (apart == std::string_view::npos) break;
        // 3 is the length of ":::".
        rest.remove_prefix(apart + 3);
      }
      continue;
    }
    // Columns without a field are not decoded, so their content cannot make the row fail.
    if (!plan.fields[i]) continue;
    const CsvField field = *plan.fields[i];
    std::optional<std::string> text = text_of(i);
    if (!text) return std::nullopt;
    // An empty cell adds no fax and leaves the place open for a later column of the same field.
    if (text->empty()) continue;
    if (IsFax(field)) {
      // The flags are work and home in that order; both are false for kOtherFax. The cell is taken
      // whole as one number, without the split at ":::" that phone values get.
      fields.faxes.push_back({std::move(*text), field == CsvField::kWorkFax, field == CsvField::kHomeFax});
      continue;
    }
    // Stays null just for the fax kinds, which were handled above; their cases are listed so that
    // the switch covers every CsvField.
    std::string* target = nullptr;
    switch (field) {
      case CsvField::kFirstName:
        target = &fields.first_name;
        break;
      case CsvField::kLastName:
        target = &fields.last_name;
        break;
      case CsvField::kFullName:
        target = &full_name;
        break;
      case CsvField::kCompany:
        target = &fields.organization;
        break;
      case CsvField::kDepartment:
        target = &department;
        break;
      case CsvField::kJobTitle:
        target = &fields.job_title;
        break;
      case CsvField::kPrefix:
        target = &fields.prefix;
        break;
      case CsvField::kSuffix:
        target = &fields.suffix;
        break;
      case CsvField::kWorkFax:
      case CsvField::kHomeFax:
      case CsvField::kOtherFax:
        break;
    }
    // The first filled column wins: with "Title" empty and "Prefix" holding "Dr.", the prefix is
    // "Dr.", and a further prefix column is ignored.
    if (target != nullptr && target->empty()) *target = std::move(*text);
  }
  // The record has one place for both, which the accessors give out as the department.
  if (!department.empty()) fields.job_title = department;
  // Exports may repeat the company in the full name. A full name equal to the company, compared
  // exactly, therefore does not make the row a person, while any other full name does.
  const bool personal_name = !fields.first_name.empty() || !fields.last_name.empty() ||
                             (!full_name.empty() && full_name != fields.organization);
  fields.is_company = !fields.organization.empty() && !personal_name;
  // A person known by a full name alone gets it undivided as the first name. For a company the
  // full name is empty or the same as the organization, so nothing is lost by leaving it.
  if (!fields.is_company && fields.first_name.empty() && fields.last_name.empty())
    fields.first_name = full_name;
  // Must come after first_name may have been filled from full_name, since it is given the names as
  // the record will hold them.
  fields.first_name_first = FirstNameFirst(full_name, fields.first_name, fields.last_name);
  return fields;
}

}  // namespace

std::optional<CsvColumns> ParseCsvColumns(std::string_view text, std::string* error) {
  CsvColumns columns;
  size_t at = 0;
  const auto skip_spaces = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  // Each turn reads one KEY=NAME pair and steps over the comma after it. at then stands at the
  // start of the next key or at the end of the text.
  while (at < text.size()) {
    skip_spaces();
    const size_t equals = text.find('=', at);
    const size_t comma = text.find(',', at);
    // In "first,last=X" the comma comes before the first "=", so "first" has no value and is
    // reported. When there is no comma, comma - at is still at least the length left, and substr
    // cuts it to the end.
    if (equals == std::string_view::npos || (comma != std::string_view::npos && comma < equals)) {
      *error = "--columns: \"" + std::string(platform::TrimAsciiBlanks(text.substr(at, comma - at))) +
               "\" is no KEY=NAME pair";
      return std::nullopt;
    }
    const std::string key(platform::TrimAsciiBlanks(text.substr(at, equals - at)));
    std::optional<CsvField> field;
    // The spellings in the table differ, so at most one matches. "fax" and "other-fax" both give
    // kOtherFax.
    for (const auto& [name, named] : kColumnKeys) {
      if (platform::TextEqualsIgnoringCase(key, name)) field = named;
    }
    if (!field) {
      *error = "--columns: \"" + key +
               "\" is none of the keys first, last, name, company, department, job-title, prefix, suffix, "
               "work-fax, home-fax, other-fax";
      return std::nullopt;
    }
    at = equals + 1;
    // Blanks are passed over first so that the quote in 'fax= "A, B"' is seen as an opening one.
    skip_spaces();
    std::string name;
    // A quote has its special meaning only as the first character of the name; further in, it
    // belongs to an unquoted name as it stands.
    if (at < text.size() && text[at] == '"') {
      ++at;
      for (;;) {
        if (at >= text.size()) {
          *error = "--columns: the quoted name of " + key + " is not closed";
          return std::nullopt;
        }
        if (text[at] == '"') {
          // Two quotes stand for one in the name: the quoted text "Fax ""A""" gives Fax "A". The
          // look-ahead is bounded, so a quote at the very end of the text closes the name.
          if (at + 1 < text.size() && text[at + 1] == '"') {
            name += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        name += text[at++];
      }
      skip_spaces();
      // After the closing quote only blanks and a comma may follow; otherwise the rest would be
      // read as part of the next key.
      if (at < text.size() && text[at] != ',') {
        *error = "--columns: text after the quoted name of " + key;
        return std::nullopt;
      }
    } else {
      // The name runs to the next comma whatever else it holds, so "fax=a=b" names the column
      // "a=b".
      const size_t end = text.find(',', at);
      name = std::string(platform::TrimAsciiBlanks(
          text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
      // Leaves at on the comma or at the end, just as the quoted branch does, so that the step at
      // the end of the loop fits both.
      at = end == std::string_view::npos ? text.size() : end;
    }
    if (name.empty()) {
      *error = "--columns: " + key + "= is missing its column name";
      return std::nullopt;
    }
    // Fields are compared, not the spelling of keys, so "first=A,FIRST=B" is refused. Fax fields
    // may repeat and become several faxes.
    for (const auto& [earlier, earlier_name] : columns.named) {
      if (earlier == *field && !IsFax(*field)) {
        *error = "--columns: " + key + " is given more than once";
        return std::nullopt;
      }
    }
    columns.named.emplace_back(*field, std::move(name));
    if (at < text.size()) ++at;  // the comma
  }
  // Each turn of the loop adds a pair or returns, so this is reached with nothing named only when
  // the text is empty.
  if (columns.named.empty()) {
    *error = "--columns names no column";
    return std::nullopt;
  }
  return columns;
}

// The header is the first row that is not blank; every later row that is not blank is a record.
bool ReadCsvContacts(std::string_view text, std::string_view source, const CsvOptions& options,
                     const RecordSink& sink, std::string* error) {
  const std::string where(source);
  // Checked on the bytes as given, before any conversion, so an oversized text costs no further
  // work.
  if (text.size() > options.max_text_bytes) {
    *error = where + " is larger than " + platform::SizeText(options.max_text_bytes) +
             ", more than a CSV text may hold";
    return false;
  }
  std::string reason;
  // The view in utf8 may point into this string, and the reader and its rows point into that view,
  // so it must outlive them all.
  std::string converted;
  const std::optional<std::string_view> utf8 = SourceTextAsUtf8(text, &converted, &reason);
  if (!utf8) {
    *error = Told(where, reason);
    return false;
  }
  // The delimiter is guessed once and holds for the whole text: a first line "Name;Fax" has one
  // semicolon and no comma or tab, which gives ';'. options.charset is applied later, field by
  // field in FieldText, after the rows are cut.
  csv::RowReader reader(*utf8, csv::GuessDelimiter(*utf8), options.rows);
  // Reused for every row. Its fields are views that the next call of Next clears or replaces, so
  // PlanColumns and RowFields copy what they keep.
  csv::Row row;
  std::optional<ColumnPlan> plan;
  while (!plan) {
    // Next returns false both at the end of the text and on a fault; an empty reason means the
    // end, here a text with no filled row.
    if (!reader.Next(&row, &reason)) {
      *error = where + ": " + (reason.empty() ? std::string("no header row") : reason);
      return false;
    }
    if (IsBlankRow(row)) continue;
    plan = PlanColumns(row, options, &reason);
    if (!plan) {
      *error = Told(where, reason);
      return false;
    }
  }
  while (reader.Next(&row, &reason)) {
    if (IsBlankRow(row)) continue;
    std::optional<ContactFields> record = RowFields(row, *plan, options, &reason);
    if (!record) {
      *error = Told(where, reason);
      return false;
    }
    // Reached only once the whole row has been read, so the sink gets no partial contact. The rows
    // before a faulty one have already been handed over and are not taken back.
    sink(std::move(*record));
  }
  // Tells a fault in reading from the normal end of the text. Next clears reason at each call, so
  // what it holds here comes from the last one.
  if (!reason.empty()) {
    *error = Told(where, reason);
    return false;
  }
  return true;
}

std::optional<std::vector<platform::Dictionary>> ParseCsvContacts(std::string_view text,
                                                                  std::string_view source,
                                                                  const CsvOptions& options,
                                                                  std::string* error) {
  // Collected locally, so a fault in a late row drops the records before it and the caller gets
  // nullopt, not part of the contacts.
  std::vector<platform::Dictionary> records;
  if (!ReadCsvContacts(
          text, source, options,
          [&records](ContactFields&& fields) { records.push_back(ContactRecord(fields)); }, error)) {
    return std::nullopt;
  }
  return records;
}

std::optional<std::vector<platform::Dictionary>> ReadCsvFile(const std::string& path,
                                                             const CsvOptions& options, std::string* error) {
  // The same limit is used here and again in ReadCsvContacts; here it keeps a file that is too
  // large from being loaded.
  const std::optional<std::string> bytes = ReadSourceFile(path, options.max_text_bytes, error);
  if (!bytes) return std::nullopt;
  // The path serves as source, so faults in rows are reported with the file's path in front. bytes
  // outlives the call, as the rows are read as views of it.
  return ParseCsvContacts(*bytes, path, options, error);
}

}  // namespace tools
