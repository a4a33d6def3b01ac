// CSV reader: the contact records of a CSV export with a header row, one record per row, in the
// form the fax accessors read (contacts/for_fax_ab_file.h, made by contact_import/contact_fields.h).
//
// The header names the columns. These are known in any order, compared without case (of ASCII
// and of Latin-1's letters), spaces and punctuation ("First Name", "first_name" and "FIRSTNAME"
// are one; so are "Fax geschäftlich" and "FAX (GESCHÄFTLICH)"):
//   first name  First Name, Given Name, Forename; Vorname; Prénom; Nombre; Nome; Voornaam
//   last name   Last Name, Family Name, Surname; Nachname; Nom; Apellidos; Cognome; Achternaam
//   full name   Name, Full Name, Display Name; Anzeigename; Nom complet; Nombre completo; Naam
//   company     Company, Organization, Organisation, Organization 1 - Name; Firma; Société,
//               Entreprise; Compañía, Empresa; Società, Azienda; Bedrijf
//   department  Department; Abteilung; Service, Département; Departamento; Reparto; Afdeling
//   job title   Job Title, Position, Organization Title; Berufsbezeichnung; Fonction, Poste;
//               Puesto, Cargo; Qualifica, Posizione, Ruolo; Functie
//   prefix      Title, Prefix, Name Prefix; Anrede, Titel; Titre, Civilité; Tratamiento; Titolo
//   suffix      Suffix, Name Suffix; Suffixe; Sufijo; Suffisso; Achtervoegsel
//   work fax    Business Fax, Work Fax, Office Fax; Fax geschäftlich; Télécopie bureau, Fax
//               bureau; Fax del trabajo, Fax trabajo; Fax uff., Fax ufficio; Fax werk, Fax op werk
//   home fax    Home Fax, Private Fax, Personal Fax; Fax privat; Télécopie domicile, Fax domicile;
//               Fax particular, Fax de casa; Fax abitazione, Fax casa; Fax thuis, Fax privé
//   other fax   Other Fax, Fax, Fax Number; Weiteres Fax, Faxnummer; Autre télécopie, Autre fax,
//               Télécopie; Otro fax; Altro fax; Andere fax
// (kKnownHeaders in csv_reader.cpp has them all). The department and the job title share the
// record's one place for them (given out as the department): a department that is given wins.
// and the pairs "Phone N - Type" (or "- Label") with "Phone N - Value", where a type that holds
// "fax" makes the value a fax: a work fax with "work" or "business" in it, a home fax with "home"
// or "private", else one of no kind; a value may hold several numbers apart by ":::".
// Columns named by --columns (ParseCsvColumns) take the place of the known ones for their field.
//
// A row with a company and neither first nor last name (nor a full name other than the company)
// is a company. The first non-empty column of a field gives it; the faxes keep the columns' order.
// Texts have their white space collapsed to single spaces, as in vCards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contact_import/contact_fields.h"
#include "contact_import/csv_table.h"
#include "contact_import/source_file.h"
#include "platform/plist/plist_value.h"

namespace tools {

// What a column gives a contact.
enum class CsvField {
  kFirstName,
  kLastName,
  kFullName,
  kCompany,
  kDepartment,  // fills the place of the job title, which the accessors give out as the department
  kJobTitle,
  kPrefix,
  kSuffix,
  kWorkFax,
  kHomeFax,
  kOtherFax,
};

// The columns named by the user: each field with the header name of its column, in their order.
struct CsvColumns {
  std::vector<std::pair<CsvField, std::string>> named;
};

// The --columns text: KEY=NAME pairs apart by commas, KEY one of first, last, name, company,
// department, job-title, prefix, suffix, work-fax, home-fax, other-fax (fax is other-fax), NAME
// the header name of a column, compared without case and without the spaces around it, and
// quoted when it holds a comma ("fax=\"Fax, Büro\"", a quote in it doubled). A fax key may come more than
// once (several columns of that kind), every other key once. nullopt with a reason in *error for an unknown
// key, a pair without "=", an empty or unclosed NAME, a key given twice.
std::optional<CsvColumns> ParseCsvColumns(std::string_view text, std::string* error);

// How a CSV text is read.
struct CsvOptions {
  CsvColumns columns;
  // The character set of the fields (iconv's names, as in vCards); empty for UTF-8, or UTF-16
  // when the text opens with its byte-order mark.
  std::string charset;
  size_t max_text_bytes = kMaxSourceFileBytes;  // a file is refused by its size unread
  csv::RowLimits rows;
};

// The contact records of the rows of text after its header row, one for every row that is not
// blank (rows without a fax number too: the accessors find none in them), the delimiter (",", ";"
// or tab) judged by the header. nullopt with a reason in *error that names source and, for a row,
// its line and column, when: the text is larger than options allow or has no header row; the
// header names no fax column; a column named by --columns is not in it; a row cannot be read as
// CSV, goes beyond options.rows, has filled fields beyond the header's columns, or a field that
// counts is not text of the character set or holds a control character other than white space.
std::optional<std::vector<platform::Dictionary>> ParseCsvContacts(std::string_view text,
                                                                  std::string_view source,
                                                                  const CsvOptions& options,
                                                                  std::string* error);

// The fields of the same contacts given to sink one by one as each row is read, none of them held;
// false with the reason in *error as ParseCsvContacts (the rows before the fault have gone to sink).
bool ReadCsvContacts(std::string_view text, std::string_view source, const CsvOptions& options,
                     const RecordSink& sink, std::string* error);

// The contact records of the CSV file at path, as ParseCsvContacts gives them with the path as
// source; nullopt with a reason in *error also when the file cannot be read or is larger than
// options.max_text_bytes (told by its size before anything is read).
std::optional<std::vector<platform::Dictionary>> ReadCsvFile(const std::string& path,
                                                             const CsvOptions& options, std::string* error);

}  // namespace tools
