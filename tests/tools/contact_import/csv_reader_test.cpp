// Tests of the CSV reader: exports of the common forms, the --columns mapping, the faults it names
// by line, and its bounds, checked through the fax accessors' view of the records it makes.
#include "contact_import/csv_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "book/fax_entries.h"

namespace {

using tools::CsvField;
using tools::FaxEntry;

// Runs short CSV texts through the parser and compares the fax entries that come out, or the
// reason given for a refusal. Entries() takes a text through ParseCsvContacts to dictionary
// records and on through FaxEntriesFromRecords, so one comparison checks the splitting of rows,
// the mapping of columns and the choice of fax together. Shown() turns entries back into text for
// failure messages. The tests share no state and may run in any order. Expected entries are
// written by position: name, fax, company, department, title, suffix, is_company, with kNone for
// an absent value.
constexpr std::nullopt_t kNone = std::nullopt;

// The entries of a CSV text, or nullopt with the reader's reason in *error.
std::optional<std::vector<FaxEntry>> Entries(const std::string& text, std::string* error,
                                             const tools::CsvOptions& options = {}) {
  // The text is handed over in memory. The name people.csv goes into the messages, which open with
  // it, so the fault tests below depend on this spelling.
  const std::optional<std::vector<platform::Dictionary>> records =
      tools::ParseCsvContacts(text, "people.csv", options, error);
  // A refused text stays apart from one that was read but holds no fax: the first gives nullopt,
  // the second an empty list.
  if (!records) return std::nullopt;
  // Rows without a fax leave no entry here, and the counts that come with the list are dropped;
  // CountsRowsWithoutFax checks those.
  return tools::FaxEntriesFromRecords(*records).entries;
}

// What an entry reads as, for messages.
std::string Shown(const std::vector<FaxEntry>& entries) {
  std::string text;
  // An absent value prints as a dash, so a message cannot tell it from a field that holds "-". The
  // tests compare the entries themselves, not this text.
  for (const FaxEntry& e : entries) {
    text += "  {" + e.name.value_or("-") + " | " + e.fax + " | " + e.company.value_or("-") + " | " +
            e.department.value_or("-") + " | " + e.title.value_or("-") + " | " + e.suffix.value_or("-") +
            " | " + (e.is_company ? "company" : "person") + "}\n";
  }
  return text;
}

// In the first case a person with work fax 0101 and home fax 0102 gives 0102, while the row with
// only a company name gives its work fax 1001 and not the home fax 1000. In the second case the
// header names no kind: "* Home Fax" and "Work Fax" are read from the type cell beside each
// number, a Mobile number is passed over, and of two numbers joined by ":::" the first is taken.
TEST(CsvReader, ReadsTheCommonFormsOfExport) {
  const struct {
    const char* what;
    std::string text;
    // One entry for each row that has a fax, in the order of the rows: the first text has four
    // rows and three entries, as its last row has no number. The department place holds the job
    // title when no department is given ("Partner"), and the title place holds the suffix "Jr."
    // for the row that has a suffix but no title.
    std::vector<FaxEntry> expected;
  } cases[] = {
      {"a mail program's columns: quotes, doubled quotes, a line break in a field, a company row",
       "First Name,Middle Name,Last Name,Title,Suffix,Company,Department,Job Title,Business Fax,Home Fax,"
       "Other Fax,Notes\r\n"
       "Maren,,Lindqvist,Dr.,,\"Lindqvist, Berg & Co\",,Partner,+46 8 555 0101,+46 8 555 0102,,\"said "
       "\"\"hi\"\"\r\n"
       "twice\"\r\n"
       ",,,,,Quellbrunn Werkstoffe GmbH,,,+49 30 5550 1001,+49 30 5550 1000,,\r\n"
       "Ola,,Berg,,Jr.,,,,,,+47 555 0102,\r\n"
       "No,,Fax,,,,,,,,,\r\n",
       {{"Maren Lindqvist", "+46 8 555 0102", "Lindqvist, Berg & Co", "Partner", "Dr.", kNone, false},
        {"Quellbrunn Werkstoffe GmbH", "+49 30 5550 1001", "Quellbrunn Werkstoffe GmbH", kNone, kNone, kNone,
         true},
        {"Ola Berg", "+47 555 0102", kNone, kNone, "Jr.", "Jr.", false}}},
      {"type and value pairs: the kind from the type, several numbers in one value",
       "Name,Given Name,Family Name,Organization 1 - Name,Organization 1 - Title,Phone 1 - Type,Phone 1 - "
       "Value,"
       "Phone 2 - Type,Phone 2 - Value\n"
       "Ilse Borg,Ilse,Borg,Borg Consulting,Owner,Mobile,+46 70 555 0100,* Home Fax,+46 31 555 0199 ::: +46 "
       "31 555 0198\n"
       "Harrowgate Freight,,,Harrowgate Freight,,Home Fax,+44 20 7946 0017,Work Fax,+44 20 7946 0018\n"
       "Jane Roe,,,,,Fax,+1 555 0142,,\n",
       {{"Ilse Borg", "+46 31 555 0199", "Borg Consulting", "Owner", kNone, kNone, false},
        {"Harrowgate Freight", "+44 20 7946 0018", "Harrowgate Freight", kNone, kNone, kNone, true},
        {"Jane Roe", "+1 555 0142", kNone, kNone, kNone, kNone, false}}},
      {"another client's columns, any order and case, LF only",
       "display name,FAX NUMBER,job_title,organization,last name,first name\n"
       "\"Osei, Kwame\",+233 30 555 0123,Counsel,Osei & Partners,Osei,Kwame\n",
       {{"Osei Kwame", "+233 30 555 0123", "Osei & Partners", "Counsel", kNone, kNone, false}}},
      {"semicolons, a byte-order mark, CRLF and a blank line",
       "\xEF\xBB\xBF"
       "First Name;Last Name;Company;Home Fax\r\n\r\nJürgen;Müller;;+49 211 555 0177\r\n;;Acme; +1 555 0100 "
       "\r\n",
       {{"Jürgen Müller", "+49 211 555 0177", kNone, kNone, kNone, kNone, false},
        {"Acme", "+1 555 0100", "Acme", kNone, kNone, kNone, true}}},
      {"tabs, a last row without a line break, short rows",
       "Last Name\tFirst Name\tWork Fax\tHome Fax\nNguyen\tLan\t+84 24 5550 1100\nTran\tMinh",
       {{"Lan Nguyen", "+84 24 5550 1100", kNone, kNone, kNone, kNone, false}}},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<std::vector<FaxEntry>> entries = Entries(c.text, &error);
    // A refused text ends the test here, because the lines below dereference the entries. A
    // mismatch of entries is only recorded, so the remaining cases still run.
    ASSERT_TRUE(entries) << c.what << ": " << error;
    EXPECT_EQ(*entries, c.expected) << c.what << "\ngot:\n"
                                    << Shown(*entries) << "want:\n"
                                    << Shown(c.expected);
  }
}

TEST(CsvReader, CountsRowsWithoutFax) {
  std::string error;
  // Five lines follow the header, but three count as records. The blank line and the line with a
  // lone comma, whose two fields are both empty, are neither records nor rows without a fax. Bob's
  // row is the one without a fax, which leaves 3 - 1 = 2 entries.
  const std::optional<std::vector<platform::Dictionary>> records =
      tools::ParseCsvContacts("First Name,Fax\nAnn,1\nBob,\n\n,\nCho,3\n", "people.csv", {}, &error);
  ASSERT_TRUE(records) << error;
  const tools::FaxEntryList list = tools::FaxEntriesFromRecords(*records);
  EXPECT_EQ(list.records, 3);
  EXPECT_EQ(list.without_fax, 1);
  EXPECT_EQ(list.entries.size(), 2u);
}

TEST(CsvReader, ReadsUtf16AndAGivenCharacterSet) {
  const std::u16string wide = u"Vorname\tNachname\tFax privat\r\nZoë\tŞahin\t+90 212 555 0100\r\n";
  // The mark FF FE says UTF-16 with the low byte first. No charset option is set for this text, so
  // the mark alone tells the reader how to decode it.
  std::string bytes = "\xFF\xFE";
  // The low byte goes first, to agree with the mark, whatever the byte order of the machine
  // running the test: Ş, U+015E, becomes 5E 01.
  for (const char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  tools::CsvOptions options;
  std::string error;
  options.columns = *tools::ParseCsvColumns("first=Vorname,last=Nachname,home-fax=Fax privat", &error);
  std::optional<std::vector<FaxEntry>> entries = Entries(bytes, &error, options);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "Zoë Şahin");

  // The next header has no Vorname column. Left in place, the named columns would get the text
  // refused, as a column named by --columns must be in the header.
  options.columns = {};
  options.charset = "WINDOWS-1252";
  // In WINDOWS-1252 the bytes 0x93 and 0x94 are curly quotation marks. They do not quote a CSV
  // field, so they stay in the name. The literal is split after \x93 because C, a and f are hex
  // digits and would be read as part of the escape.
  entries = Entries(
      "Company,Fax\n\x93"
      "Caf\xE9 Lumi\xE8re\x94,+33 1 55 50 01 02\n",
      &error, options);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name,
            "\u201c"
            "Café Lumière\u201d");
}

// The column names of exports in German, French, Spanish, Italian and Dutch are known as the
// English ones are, in any case: a person takes the home fax, a company the work fax, a contact
// with only another fax that one; a department wins over the job title for the one place both have.
TEST(CsvReader, KnowsTheColumnNamesOfLocalizedExports) {
  const struct {
    const char* language;
    std::string header;
  } cases[] = {
      {"German", "Anrede,Vorname,Nachname,Firma,Abteilung,Position,Fax geschäftlich,Fax privat,Weiteres Fax"},
      {"German, in capitals",
       "ANREDE,VORNAME,NACHNAME,FIRMA,ABTEILUNG,POSITION,FAX (GESCHÄFTLICH),FAX PRIVAT,"
       "WEITERES FAX"},
      {"French",
       "Titre,Prénom,Nom,Société,Service,Fonction,Télécopie bureau,Télécopie domicile,Autre télécopie"},
      {"French, in capitals",
       "TITRE,PRÉNOM,NOM,SOCIÉTÉ,SERVICE,FONCTION,TÉLÉCOPIE (BUREAU),TÉLÉCOPIE (DOMICILE),"
       "AUTRE TÉLÉCOPIE"},
      {"Spanish",
       "Tratamiento,Nombre,Apellidos,Compañía,Departamento,Puesto,Fax del trabajo,Fax particular,"
       "Otro fax"},
      {"Italian", "Titolo,Nome,Cognome,Società,Reparto,Qualifica,Fax (uff.),Fax abitazione,Altro fax"},
      {"Dutch", "Titel,Voornaam,Achternaam,Bedrijf,Afdeling,Functie,Fax werk,Fax thuis,Andere fax"},
  };
  // One set of rows serves all the headers, because each lists its columns in the same order:
  // title, first name, last name, company, department, job title, work fax, home fax, other fax. A
  // new language must keep that order.
  const std::string rows =
      "Dr.,Jürgen,Müller,Acme,Einkauf,Leiter,+49 211 555 0101,+49 211 555 0102,+49 211 555 0103\n"
      ",,,Acme,,,+49 211 555 0200,+49 211 555 0201,\n"
      ",Ola,Berg,,,Partner,,,+47 555 0102\n";
  const std::vector<FaxEntry> expected = {
      {"Jürgen Müller", "+49 211 555 0102", "Acme", "Einkauf", "Dr.", kNone, false},
      {"Acme", "+49 211 555 0200", "Acme", kNone, kNone, kNone, true},
      {"Ola Berg", "+47 555 0102", kNone, "Partner", kNone, kNone, false}};
  for (const auto& c : cases) {
    std::string error;
    const std::optional<std::vector<FaxEntry>> entries = Entries(c.header + "\n" + rows, &error);
    ASSERT_TRUE(entries) << c.language << ": " << error;
    EXPECT_EQ(*entries, expected) << c.language << "\ngot:\n" << Shown(*entries);
  }
}

// A file that is not UTF-8 and names no character set: the message says which option reads it.
TEST(CsvReader, TextThatIsNotUtf8NamesTheCharsetOption) {
  const std::string latin = "Vorname,Nachname,Fax privat\nJ\xFCrgen,M\xFCller,+49 1\n";
  std::string error;
  EXPECT_FALSE(Entries(latin, &error));
  EXPECT_NE(error.find("people.csv: line 2, column \"Vorname\": the byte 0xFC at byte 2 is not UTF-8 (if the "
                       "file is not UTF-8, give its character set: --charset WINDOWS-1252"),
            std::string::npos)
      << error;
  // Named, the set is not hinted at again.
  tools::CsvOptions options;
  // US-ASCII ends at 0x7F, so 0xFC is refused under this set too, which gives a failure whose
  // message can be checked for the missing hint.
  options.charset = "US-ASCII";
  EXPECT_FALSE(Entries(latin, &error, options));
  EXPECT_EQ(error.find("--charset"), std::string::npos) << error;
  options.charset = "WINDOWS-1252";
  const std::optional<std::vector<FaxEntry>> entries = Entries(latin, &error, options);
  ASSERT_TRUE(entries) << error;
  EXPECT_EQ((*entries)[0].name, "Jürgen Müller");
}

TEST(CsvReader, ColumnsTakeThePlaceOfTheKnownOnes) {
  std::string error;
  tools::CsvOptions options;
  // Spaces around keys and names are dropped, quotes let a column name hold a comma, and work-fax
  // may be given twice to name two columns.
  const std::optional<tools::CsvColumns> columns = tools::ParseCsvColumns(
      " first = Vorname , last=Nachname,company=Firma,work-fax=\"Fax, geschäftlich\","
      "work-fax=Fax 2, job-title=Name",
      &error);
  ASSERT_TRUE(columns) << error;
  options.columns = *columns;
  // "Business Fax" is known, but work-fax is named: only the named columns give work faxes; "Name"
  // is known as the full name but named as the job title.
  const std::optional<std::vector<FaxEntry>> entries = Entries(
      "Vorname,Nachname,Firma,Business Fax,\"FAX, Geschäftlich\",Fax 2,Name\n"
      ",,Werkstatt Roth,+49 1,,+49 3,Einkauf\n",
      &error, options);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0],
            (FaxEntry{"Werkstatt Roth", "+49 3", "Werkstatt Roth", "Einkauf", kNone, kNone, true}));
}

TEST(CsvColumns, ParsesPairsAndRefusesWhatIsNotOne) {
  std::string error;
  // Keys match in any case, a doubled quote inside a quoted name stands for one, and the pairs
  // keep the order given. The keys fax and other-fax both mean kOtherFax, and that field may be
  // named twice, while a second "first" is refused below.
  const std::optional<tools::CsvColumns> columns =
      tools::ParseCsvColumns("fax=\"Say \"\"fax\"\"\",Home-Fax=x,OTHER-FAX=y", &error);
  ASSERT_TRUE(columns) << error;
  ASSERT_EQ(columns->named.size(), 3u);
  EXPECT_EQ(columns->named[0], std::make_pair(CsvField::kOtherFax, std::string("Say \"fax\"")));
  EXPECT_EQ(columns->named[1], std::make_pair(CsvField::kHomeFax, std::string("x")));
  EXPECT_EQ(columns->named[2], std::make_pair(CsvField::kOtherFax, std::string("y")));
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"first", "\"first\" is no KEY=NAME pair"},
      {"first,last=x", "\"first\" is no KEY=NAME pair"},
      {"nickname=Nick", "\"nickname\" is none of the keys"},
      {"first=", "first= is missing its column name"},
      {"first=\"Vor", "the quoted name of first is not closed"},
      {"first=\"Vor\"name", "text after the quoted name of first"},
      {"first=a,first=b", "first is given more than once"},
      {"", "--columns names no column"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::ParseCsvColumns(c.text, &error), std::nullopt) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

TEST(CsvReader, NamesTheFileTheLineAndTheFault) {
  // Low caps let texts of a few lines reach each bound: 120 letters pass the 100 bytes of a row,
  // and nine fields pass the limit of 8.
  tools::CsvOptions small;
  small.max_text_bytes = 4096;
  small.rows.max_row_bytes = 100;
  small.rows.max_fields = 8;
  // Copied after the caps are set, so this case runs under the same bounds.
  tools::CsvOptions named = small;
  named.columns.named = {{CsvField::kFirstName, "Vorname"}};
  const std::string head = "First Name,Last Name,Fax\n";
  const struct {
    const char* what;
    std::string text;
    tools::CsvOptions options;
    std::string message;
  } cases[] = {
      {"an empty file", "", small, "people.csv: no header row"},
      {"only blank lines", "\r\n\n", small, "people.csv: no header row"},
      {"no fax column", "First Name,Last Name\nAnn,Lee\n", small,
       "people.csv: the header row (line 1) names no fax column"},
      {"a named column that is missing", head, named,
       "people.csv: the header has no column \"Vorname\" (named by --columns)"},
      {"an unclosed quote", head + "Ann,Lee,1\nBob,\"Ray\n,2\n", small,
       "people.csv: line 3: a quoted field is not closed"},
      {"text after a closing quote", head + "Ann,\"Lee\"x,1\n", small,
       "people.csv: line 2: field 2 has text after its closing quote"},
      {"a filled field beyond the header", head + "Ann,Lee,1,,\nBob,Ray,2,,extra\n", small,
       "people.csv: line 3: field 5 lies beyond the header's 3 columns"},
      {"bytes that are not UTF-8", head + "Ann,Lee,1\n\"multi\nline\",Mu\xF1oz,2\n", small,
       "people.csv: line 3, column \"Last Name\": the byte 0xF1 at byte 3 is not UTF-8"},
      {"a control character", head + "Ann,Lee,\"1\x1b[2J\"\n", small,
       "people.csv: line 2, column \"Fax\" holds the character U+001B"},
      {"a row over the cap", head + "Ann,\"" + std::string(120, 'x') + "\",1\n", small,
       "people.csv: line 2: a row longer than 100 bytes"},
      {"too many fields", head + "a,b,c,d,e,f,g,h,i\n", small,
       "people.csv: line 2: a row of more than 8 fields"},
      {"a text over the cap", head + std::string(5000, ','), small, "people.csv is larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Entries(c.text, &error, c.options), std::nullopt) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos)
        << c.what << ":\n  got:  " << error << "\n  want: " << c.message;
  }
}

}  // namespace
