// Tests of the vCard reader: a table of cards in the forms exports write, the faults it names, and
// its bounds, checked through the fax accessors' view of the records it makes.
#include "contact_import/vcard_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "book/fax_entries.h"
#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using tools::FaxEntry;

// Drives the vCard reader from literal card text and checks what comes out at the far end. Most
// tests go through Entries, which parses the text into dictionaries and turns these into fax
// entries, so an expected value covers both steps at once. The character-set test calls
// ParseVcards itself because Entries passes no set on, and the file test goes through real paths
// in a temporary directory. Refused input is judged by the error string, which names the file, the
// card, the line and the reason where these are known.
constexpr std::nullopt_t kNone = std::nullopt;

// The entries of a vCard text, or nullopt with the reader's reason in *error.
std::optional<tools::FaxEntryList> Entries(const std::string& text, std::string* error,
                                           const tools::VcardLimits& limits = {}) {
  // The text is handed over directly, so "cards.vcf" opens no file; it is the label that begins
  // the reader's messages, and the fault table below spells it out.
  const std::optional<std::vector<platform::Dictionary>> records =
      tools::ParseVcards(text, "cards.vcf", error, limits);
  // A refusal ends here with the reason left in *error. An empty but present vector is no refusal
  // and goes on to the conversion.
  if (!records) return std::nullopt;
  return tools::FaxEntriesFromRecords(*records);
}

// text count times over.
std::string Repeated(const std::string& text, int count) {
  // A count of zero or less gives an empty string, since the loop body then never runs.
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// One card of each form: what the accessors read from it.
struct CardCase {
  const char* what;
  // Handed over byte for byte, so the line breaks are part of the case: rows use CR LF, LF or CR
  // alone.
  std::string text;
  // Filled by position: name, fax, company, the text of TITLE, then the suffix of N or its prefix
  // when there is no suffix, then the suffix alone, and last whether the card is a company's. For
  // N:Okonkwo;Chidi,Emeka;;Dr.;Jr.,MD the fifth and sixth are both "Jr., MD"; with the prefix
  // "Prof." alone the fifth is "Prof." and the sixth is absent.
  FaxEntry expected;
};

// Several rows hold more than one number, and the one expected shows the order of choice. A
// person's home fax goes before the work fax, a company's work fax before the home fax, wherever
// they stand in the card. A preference mark decides between two of the same kind, as with the 0002
// number of Luísa Ferreira, and a fax of another or no kind serves as fallback. The fax of a card
// nested in AGENT must not be taken, though it comes first in the text.
std::vector<CardCase> CardCases() {
  // Folding depends on the version: 3.0 drops the white space that begins a continued line, so
  // "Westmorela" and " nd" join to "Westmoreland", while 2.1 keeps it, so "Senior" and " Counsel"
  // give "Senior Counsel". A fold can also split a parameter list, as in "TYPE=HOME" and " ,FAX",
  // so lines must be joined before parameters are read. In QUOTED-PRINTABLE a "=" at the line's
  // end joins the next line instead: "L=FC=" and "denscheid" become "Lüdenscheid".
  return {
      {"3.0 person: the home fax before the work fax",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lindqvist;Maren;;;\r\nFN:Maren Lindqvist\r\n"
       "TEL;TYPE=WORK,FAX:+46 8 555 0101\r\nTEL;TYPE=HOME,FAX:+46 8 555 0102\r\n"
       "TEL;TYPE=HOME,VOICE:+46 8 555 0103\r\nEND:VCARD\r\n",
       {"Maren Lindqvist", "+46 8 555 0102", kNone, kNone, kNone, kNone, false}},
      {"3.0 company card: empty N, ORG, the work fax before the home fax",
       "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Quellbrunn Werkstoffe GmbH\nORG:Quellbrunn Werkstoffe "
       "GmbH;Einkauf\n"
       "TEL;TYPE=HOME;TYPE=FAX:+49 30 5550 1000\nTEL;TYPE=FAX;TYPE=WORK:+49 30 5550 1001\nEND:VCARD\n",
       {"Quellbrunn Werkstoffe GmbH", "+49 30 5550 1001", "Quellbrunn Werkstoffe GmbH", kNone, kNone, kNone,
        true}},
      {"4.0 KIND:org without ORG, quoted type list and a tel: URI",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:Harrowgate Freight\r\n"
       "TEL;VALUE=uri;TYPE=\"fax,work\":tel:+44-20-7946-0018;ext=12\r\nEND:VCARD\r\n",
       {"Harrowgate Freight", "+44-20-7946-0018", "Harrowgate Freight", kNone, kNone, kNone, true}},
      {"4.0 KIND:individual with ORG stays a person",
       "BEGIN:VCARD\nVERSION:4.0\nKIND:individual\nFN:Ilse Borg\nORG:Borg Consulting\n"
       "TEL;TYPE=fax:+46 31 555 0199\nEND:VCARD\n",
       {"Ilse Borg", "+46 31 555 0199", "Borg Consulting", kNone, kNone, kNone, false}},
      {"4.0 without N: FN is the person's one name, not the company's",
       "BEGIN:VCARD\nVERSION:4.0\nFN:Jane Roe\nORG:Acorn Lane Bakery\nTITLE:Owner\n"
       "TEL;TYPE=fax,home;PREF=1:+1 555 0142\nEND:VCARD\n",
       {"Jane Roe", "+1 555 0142", "Acorn Lane Bakery", "Owner", kNone, kNone, false}},
      {"3.0 without N, FN the same as ORG: a company",
       "BEGIN:VCARD\nVERSION:3.0\nFN:Tidewater Marine\nORG:Tidewater Marine\n"
       "TEL;TYPE=WORK;TYPE=FAX:+1 555 0170\nEND:VCARD\n",
       {"Tidewater Marine", "+1 555 0170", "Tidewater Marine", kNone, kNone, kNone, true}},
      {"2.1 bare types, QUOTED-PRINTABLE ISO-8859-1 with a soft line break, the work fax as fallback",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller-L=FC=\r\n"
       "denscheid;J=FCrgen\r\nFN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:J=FCrgen M=FCller-L=FCdenscheid\r\n"
       "TEL;WORK;FAX:+49 211 555 0177\r\nTEL;CELL:+49 171 555 0100\r\nEND:VCARD\r\n",
       {"Jürgen Müller-Lüdenscheid", "+49 211 555 0177", kNone, kNone, kNone, kNone, false}},
      {"2.1 QUOTED-PRINTABLE UTF-8 and a family-name-first FN",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0;=E5=A4=AA=E9="
       "83=8E\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0 =E5=A4=AA=E9=83=8E\n"
       "TEL;HOME;FAX:+81 3 5550 1234\nEND:VCARD\n",
       {"山田 太郎", "+81 3 5550 1234", kNone, kNone, kNone, kNone, false}},
      {"2.1 WINDOWS-1252 and a folded line that keeps its white space",
       "BEGIN:VCARD\nVERSION:2.1\nN:Osei;Kwame\nFN:Kwame Osei\n"
       "ORG;CHARSET=WINDOWS-1252;ENCODING=QUOTED-PRINTABLE:=93Osei & Partners=94 =80uro\n"
       "TITLE:Senior\n Counsel\nTEL;FAX;HOME:+233 30 555 0123\nEND:VCARD\n",
       {"Kwame Osei", "+233 30 555 0123", "\u201cOsei & Partners\u201d \u20acuro", "Senior Counsel", kNone,
        kNone, false}},
      {"3.0 folded with a space and a tab, dropping the first character",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Abernathy-Westmorela\r\n nd;Cordelia;;;\r\nFN:Cordelia "
       "Abernathy-\r\n\t"
       "Westmoreland\r\nTEL;TYPE=HOME\r\n ,FAX:+1 555 0188\r\nEND:VCARD\r\n",
       {"Cordelia Abernathy-Westmoreland", "+1 555 0188", kNone, kNone, kNone, kNone, false}},
      {"escaped comma, semicolon, backslash and line feed",
       "BEGIN:VCARD\nVERSION:3.0\nN:O\\;Brien;Siobhan;;;\nFN:Siobhan O\\;Brien\n"
       "ORG:Keane\\, Walsh \\\\ Daly;Tax\nTITLE:Partner\\nTax Advice\nTEL;TYPE=FAX;TYPE=HOME:+353 1 555 "
       "0147\n"
       "END:VCARD\n",
       {"Siobhan O;Brien", "+353 1 555 0147", "Keane, Walsh \\ Daly", "Partner Tax Advice", kNone, kNone,
        false}},
      {"group prefixes and lower-case names and types",
       "begin:vcard\nversion:3.0\nitem1.n:Varga;Ildikó;;;\nitem1.fn:Ildikó Varga\n"
       "item2.tel;type=fax;type=home:+36 1 555 0166\nend:vcard\n",
       {"Ildikó Varga", "+36 1 555 0166", kNone, kNone, kNone, kNone, false}},
      {"prefix and suffix of N, a list in a component",
       "BEGIN:VCARD\nVERSION:3.0\nN:Okonkwo;Chidi,Emeka;;Dr.;Jr.,MD\nFN:Dr. Chidi Emeka Okonkwo Jr.\n"
       "TEL;TYPE=fax:+234 1 555 0190\nEND:VCARD\n",
       {"Chidi Emeka Okonkwo", "+234 1 555 0190", kNone, kNone, "Jr., MD", "Jr., MD", false}},
      {"a prefix alone is the title",
       "BEGIN:VCARD\nVERSION:3.0\nN:Halvorsen;Tove;;Prof.;\nFN:Prof. Tove Halvorsen\n"
       "TEL;TYPE=fax;TYPE=home:+47 22 555 010\nEND:VCARD\n",
       {"Tove Halvorsen", "+47 22 555 010", kNone, kNone, "Prof.", kNone, false}},
      {"FN with the family name first orders the names so",
       "BEGIN:VCARD\nVERSION:3.0\nN:Nguyen;Thi Lan;;;\nFN:Nguyen Thi Lan\nTEL;TYPE=HOME,FAX:+84 24 5550 "
       "1100\n"
       "END:VCARD\n",
       {"Nguyen Thi Lan", "+84 24 5550 1100", kNone, kNone, kNone, kNone, false}},
      {"PREF=1 and TYPE=pref choose among faxes of a kind",
       "BEGIN:VCARD\nVERSION:3.0\nN:Ferreira;Luísa;;;\nFN:Luísa Ferreira\nTEL;TYPE=HOME,FAX:+351 21 555 "
       "0001\n"
       "TEL;TYPE=HOME,FAX,PREF:+351 21 555 0002\nEND:VCARD\n",
       {"Luísa Ferreira", "+351 21 555 0002", kNone, kNone, kNone, kNone, false}},
      {"a fax of no kind is the fallback of a company",
       "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Marchetti Srl\nORG:Marchetti Srl\nTEL;TYPE=FAX:+39 02 5550 "
       "0099\n"
       "TEL;TYPE=WORK,VOICE:+39 02 5550 0098\nEND:VCARD\n",
       {"Marchetti Srl", "+39 02 5550 0099", "Marchetti Srl", kNone, kNone, kNone, true}},
      {"no VERSION reads as 3.0",
       "BEGIN:VCARD\nN:Achterberg;Femke;;;\nFN:Femke Achterberg\nTEL;TYPE=FAX,HOME:+31 20 555 "
       "0133\nEND:VCARD\n",
       {"Femke Achterberg", "+31 20 555 0133", kNone, kNone, kNone, kNone, false}},
      {"2.1 AGENT card inside is skipped, PHOTO Base64 lines without indent",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kowalski;Piotr\r\nFN:Piotr "
       "Kowalski\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"
       "/9j/4AAQSkZJRgABAQEASABIAAD\r\n  ZmFrZSBwaG90bw==\r\n\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
       "N:Nowak;Anna\r\nTEL;HOME;FAX:+48 22 555 0000\r\nEND:VCARD\r\nTEL;HOME;FAX:+48 22 555 "
       "0107\r\nEND:VCARD\r\n",
       {"Piotr Kowalski", "+48 22 555 0107", kNone, kNone, kNone, kNone, false}},
      {"Base64-encoded FN in 3.0",
       "BEGIN:VCARD\nVERSION:3.0\nN:Dubois;Hélène;;;\nFN;ENCODING=b:SMOpbMOobmUgRHVib2lz\nTEL;TYPE=HOME;TYPE="
       "FAX:+33 1 55 50 01 02\n"
       "END:VCARD\n",
       {"Hélène Dubois", "+33 1 55 50 01 02", kNone, kNone, kNone, kNone, false}},
      {"CR line breaks alone",
       "BEGIN:VCARD\rVERSION:3.0\rN:Ruiz;Tomás;;;\rFN:Tomás Ruiz\rTEL;TYPE=FAX:+34 91 555 0123\rEND:VCARD\r",
       {"Tomás Ruiz", "+34 91 555 0123", kNone, kNone, kNone, kNone, false}},
  };
}

// Each row runs on its own text with a fresh error string, so no row sees what an earlier one
// left. A failed ASSERT ends the whole test and leaves the later rows unchecked; a failed EXPECT
// lets them run.
TEST(VcardReader, ReadsEachFormOfCardAsTheAccessorsExpect) {
  for (const CardCase& c : CardCases()) {
    std::string error;
    const std::optional<tools::FaxEntryList> list = Entries(c.text, &error);
    // Must come before the list is read, since a refused text leaves the optional empty; the
    // reader's reason goes into the failure message.
    ASSERT_TRUE(list) << c.what << ": " << error;
    // One card gives one entry however many fax numbers it holds. The check also guards the index
    // 0 used below.
    ASSERT_EQ(list->entries.size(), 1u) << c.what;
    // Compares the whole entry, so an unexpected company or title fails as well as a wrong name.
    // In the message "-" stands for an absent field, which an empty string would not show.
    EXPECT_EQ(list->entries[0], c.expected)
        << c.what << "\n  name: " << list->entries[0].name.value_or("-")
        << "\n  fax: " << list->entries[0].fax << "\n  company: " << list->entries[0].company.value_or("-")
        << "\n  department: " << list->entries[0].department.value_or("-")
        << "\n  title: " << list->entries[0].title.value_or("-");
  }
}

TEST(VcardReader, ReadsSeveralCardsWithAByteOrderMarkAndCountsThoseWithoutFax) {
  // The byte-order mark needs a literal of its own: B and E are hexadecimal digits, so directly
  // after \xBF they would be read as part of the escape. The three cards mix CR LF and LF, have an
  // empty line between two of them, and end without a last line break.
  const std::string text =
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ahn;Jisoo;;;\r\nFN:Jisoo Ahn\r\nTEL;TYPE=HOME,FAX:+82 2 555 "
      "0101\r\nEND:VCARD\r\n"
      "\r\n"
      "BEGIN:VCARD\nVERSION:4.0\nFN:Only A Phone\nTEL;TYPE=cell:+1 555 0111\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:2.1\nN:Berg;Ola\nTEL;HOME;FAX:+47 555 0102\nEND:VCARD";
  std::string error;
  const std::optional<tools::FaxEntryList> list = Entries(text, &error);
  ASSERT_TRUE(list) << error;
  // All three cards count as records, also the one with just a phone number; 3 records less 1
  // without a fax leave the 2 entries checked below.
  EXPECT_EQ(list->records, 3);
  EXPECT_EQ(list->without_fax, 1);
  ASSERT_EQ(list->entries.size(), 2u);
  // Getting this name shows that the byte-order mark was taken off, and did not stick to the first
  // BEGIN.
  EXPECT_EQ(list->entries[0].name, "Jisoo Ahn");
  // Without FN the names keep the given-name-first order.
  EXPECT_EQ(list->entries[1].name, "Ola Berg");
  // This is the third card of the text: the second gave no entry, so the index here is not the
  // card's number.
  EXPECT_EQ(list->entries[1].fax, "+47 555 0102");
}

// Builds the UTF-16 text from a readable UTF-8 card in two steps, first code units, then bytes, so
// that the expected name can be written plainly.
TEST(VcardReader, ReadsUtf16TextWithAByteOrderMark) {
  const std::string card =
      "BEGIN:VCARD\nVERSION:3.0\nN:Şahin;Elif;;;\nFN:Elif Şahin\nTEL;TYPE=FAX:+90 212 555 0100\nEND:VCARD\n";
  // UTF-16LE of the card: every character here is in the Basic Multilingual Plane.
  std::u16string wide;
  // The step is left out of the loop header because a character takes one or two bytes, and each
  // branch moves on by its own length.
  for (size_t at = 0; at < card.size();) {
    // Where char is signed, a byte such as 0xC5 would be negative and pass the test for less than
    // 0x80, so it is made unsigned first.
    const auto byte = static_cast<unsigned char>(card[at]);
    if (byte < 0x80) {
      wide += static_cast<char16_t>(byte);
      ++at;
    } else {
      // Joins the low 5 bits of the first byte and the low 6 of the second. For Ş, the bytes 0xC5
      // 0x9E give 5 * 64 + 30 = 350, which is U+015E. This handles two-byte sequences alone, so a
      // character from U+0800 up put into the card would come out wrong.
      wide += static_cast<char16_t>((byte & 0x1F) << 6 | (static_cast<unsigned char>(card[at + 1]) & 0x3F));
      at += 2;
    }
  }
  // This byte-order mark announces little-endian text, so it has to agree with the order in which
  // the loop below writes the bytes.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : wide) {
    // The low byte goes first: U+015E is written as 0x5E, then 0x01.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  std::string error;
  const std::optional<tools::FaxEntryList> list = Entries(bytes, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_EQ(list->entries[0].name, "Elif Şahin");
}

// A card in Latin-1 without a CHARSET parameter is refused with a hint, and read with the file's
// character set given; a CHARSET parameter still wins for its own property.
TEST(VcardReader, AGivenCharacterSetReadsValuesThatNameNone) {
  // N is UTF-8 and says so, while FN and ORG hold single Latin-1 bytes and name no set. Reading
  // the whole card in one set would therefore spoil one part or the other.
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=UTF-8:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\n"
      "FN:J\xFCrgen M\xFCller\r\nORG:B\xFCro K\xF6ln\r\nTEL;TYPE=FAX,HOME:+49 1\r\nEND:VCARD\r\n";
  std::string error;
  // With no set given, N passes by its own CHARSET and the refusal falls on FN, whose second byte
  // is 0xFC; places in a value count from 1.
  EXPECT_FALSE(tools::ParseVcards(card, "cards.vcf", &error));
  EXPECT_NE(error.find("FN: the byte 0xFC at byte 2 is not UTF-8 (if the file is not UTF-8, give its "
                       "character set: --charset WINDOWS-1252"),
            std::string::npos)
      << error;
  // Naming UTF-8 outright still refuses the card, but the hint must be gone, since the caller has
  // already chosen a set. The string still holds the earlier message with the hint, so the check
  // also needs the reader to replace it.
  EXPECT_FALSE(tools::ParseVcards(card, "cards.vcf", &error, {}, "UTF-8"));
  EXPECT_EQ(error.find("--charset"), std::string::npos) << error;

  // Now 0xFC reads as ü and 0xF6 as ö in FN and ORG. N must still be read as UTF-8, or its bytes
  // 0xC3 0xBC would become two characters and the name below would not match.
  const std::optional<std::vector<platform::Dictionary>> records =
      tools::ParseVcards(card, "cards.vcf", &error, {}, "ISO-8859-1");
  ASSERT_TRUE(records) << error;
  const std::vector<FaxEntry> entries = tools::FaxEntriesFromRecords(*records).entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Jürgen Müller");
  EXPECT_EQ(entries[0].company, "Büro Köln");

  // A CHARSET parameter that the given set contradicts: the parameter decides.
  const std::string marked =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=WINDOWS-1252:\x93Q\x94;Ann\r\nORG:Caf\xE9\r\n"
      "TEL;FAX;HOME:+33 1\r\nEND:VCARD\r\n";
  // The bytes 0x93 and 0x94 tell the two sets apart: curly quotation marks in WINDOWS-1252,
  // control characters in ISO-8859-1. ORG names no set and so takes the given one, where 0xE9 is
  // é.
  const std::optional<std::vector<platform::Dictionary>> mixed =
      tools::ParseVcards(marked, "cards.vcf", &error, {}, "ISO-8859-1");
  ASSERT_TRUE(mixed) << error;
  const std::vector<FaxEntry> read = tools::FaxEntriesFromRecords(*mixed).entries;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "Ann \u201cQ\u201d");
  EXPECT_EQ(read[0].company, "Café");
}

// Each row holds one fault and the part of the message that must name it. The bounds are made
// small so that short texts can pass them, yet must stay wide enough for the other rows to fail by
// their own fault.
TEST(VcardReader, NamesTheFileTheCardTheLineAndTheFault) {
  tools::VcardLimits small;
  // Passed by the row of 5000 line feeds; the other texts stay far below it.
  small.max_text_bytes = 4096;
  small.max_card_lines = 20;
  // Counts a property after unfolding: "NOTE:" with 150 characters and a continuation of 60 come
  // to about 215 bytes, though neither line alone reaches 200.
  small.max_line_bytes = 200;
  small.max_nesting = 1;
  const std::string head = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\n";
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"text outside a card", "hello\n", "cards.vcf: line 1: \"hello\" stands outside a card"},
      {"a card without END", "\n" + head + "N:Lee;Ann;;;\n",
       "cards.vcf: card 1 (Ann Lee), begun at line 2, has no END:VCARD"},
      {"an unknown VERSION", "BEGIN:VCARD\nVERSION:5.0\nEND:VCARD\n",
       "cards.vcf: card 1, line 2: VERSION \"5.0\" is none of 2.1, 3.0 and 4.0"},
      {"a line without a colon", head + "END:VCARD\n" + head + "NOTE\nEND:VCARD\n",
       "cards.vcf: card 2 (Ann Lee), line 8: NOTE has no \":\" before its value"},
      {"a line without a name", head + ";x=1:y\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: \";x=1:y\" does not begin with a property name"},
      {"an unclosed quote", head + "TEL;TYPE=\"fax:+1\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: a quoted parameter value is not closed"},
      {"an unknown character set", head + "N;CHARSET=X-NOWHERE-7:Lee;Ann\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: N: the character set X-NOWHERE-7 is not one this system converts"},
      {"bytes that are not UTF-8", head + "ORG:Caf\xE9 Lumi\xE8re\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: ORG: the byte 0xE9 at byte 4 is not UTF-8"},
      {"a byte WINDOWS-1252 leaves unused",
       head + "ORG;CHARSET=CP1252;ENCODING=QUOTED-PRINTABLE:A=81B\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: ORG: the byte 0x81 at byte 2 is not a character of WINDOWS-1252"},
      {"a control character", head + "TITLE;ENCODING=QUOTED-PRINTABLE:Boss=07\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: TITLE holds the character U+0007, which the address book cannot carry"},
      {"a noncharacter", head + "TITLE:Boss\xEF\xBF\xBF\nEND:VCARD\n",
       "line 4: TITLE holds the character U+FFFF"},
      {"an unknown encoding", head + "TEL;TYPE=FAX;ENCODING=UUENCODE:x\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: TEL has the encoding \"UUENCODE\""},
      {"Base64 that does not decode", head + "N;ENCODING=b:***\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: the Base64 value of N does not decode"},
      {"a bad FN names no card", "BEGIN:VCARD\nFN;CHARSET=UTF-8:\xC3\nEND:VCARD\n",
       "cards.vcf: card 1, line 2: FN: the byte 0xC3 at byte 1 is not UTF-8"},
      {"a line over the cap",
       head + "NOTE:" + std::string(150, 'x') + "\n " + std::string(60, 'y') + "\nEND:VCARD\n",
       "card 1 (Ann Lee), line 4: a property longer than 200 bytes"},
      {"a card over the line cap", head + Repeated("NOTE:n\n", 30) + "END:VCARD\n",
       "card 1 (Ann Lee), begun at line 1, has more than 20 lines"},
      {"cards nested too deep", head + "AGENT:BEGIN:VCARD\nBEGIN:VCARD\nEND:VCARD\nEND:VCARD\nEND:VCARD\n",
       "card 1 (Ann Lee), line 5: cards nested more than 1 deep"},
      {"a text over the cap", std::string(5000, '\n'), "cards.vcf is larger than 4096 bytes"},
      {"broken UTF-16", std::string("\xFE\xFF\xDC\x00", 4),
       "cards.vcf: the UTF-16 text has a lone low surrogate"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Entries(c.text, &error, small), std::nullopt) << c.what;
    // Looks for the expected text anywhere in the message, so a row may leave out the file's name
    // at the front or the explanation at the end.
    EXPECT_NE(error.find(c.message), std::string::npos)
        << c.what << ":\n  got:  " << error << "\n  want: " << c.message;
  }
}

// An unknown character set or encoding and undecodable bytes refuse a card when they stand in a
// property the records need, as the table above shows for N, ORG and a fax TEL. Here they stand in
// NOTE, ADR and a voice number, and the card must still be read. Faults of form are different: a
// NOTE without a colon is refused above.
TEST(VcardReader, IgnoresFaultsInPropertiesThatDoNotCount) {
  const std::string text =
      "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nNOTE;CHARSET=X-NOWHERE:\xFF\xFE\nADR;ENCODING=UUENCODE:x\n"
      "TEL;TYPE=VOICE;CHARSET=X-NOWHERE:1\nTEL;TYPE=FAX:+1 555 0100\nEND:VCARD\n";
  std::string error;
  const std::optional<tools::FaxEntryList> list = Entries(text, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_EQ(list->entries[0].fax, "+1 555 0100");
}

TEST(ReadVcardFile, RefusesAHugeFileByItsSizeAndWhatIsNotAFile) {
  const TempDir dir;
  const std::string huge = dir.Path("huge.vcf");
  {
    // A sparse file one byte over the cap of 1 GiB: refused from its size, nothing of it read.
    const platform::FileDescriptor fd(open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_GE(fd.get(), 0);
    // Sets the length without writing data, so the file takes up next to no disk space. The shift
    // is done in off_t and bracketed, because + binds tighter than <<.
    ASSERT_EQ(ftruncate(fd.get(), (off_t{1} << 30) + 1), 0);
  }
  std::string error;
  EXPECT_EQ(tools::ReadVcardFile(huge, &error), std::nullopt);
  EXPECT_EQ(error, huge + " is larger than 1 GiB, more than a contacts file may hold");

  const std::string fifo = dir.Path("fifo.vcf");
  // A plain blocking open of a FIFO for reading waits until a writer comes, and none does here, so
  // a reader that opened it that way would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(tools::ReadVcardFile(fifo, &error), std::nullopt);
  EXPECT_EQ(error, fifo + " is not a regular file but a FIFO");

  // The same error string serves each call in turn, so the exact comparisons also show that no
  // earlier message is left in it.
  EXPECT_EQ(tools::ReadVcardFile(dir.Path("missing.vcf"), &error), std::nullopt);
  EXPECT_EQ(error, "cannot open " + dir.Path("missing.vcf") + ": No such file or directory");

  const std::string good = dir.Path("good.vcf");
  WriteFile(good, "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nEND:VCARD\n");
  const std::optional<std::vector<platform::Dictionary>> records = tools::ReadVcardFile(good, &error);
  ASSERT_TRUE(records) << error;
  // The card has no fax number and still counts, because ReadVcardFile returns the parsed records,
  // before the step that picks out fax entries.
  EXPECT_EQ(records->size(), 1u);
}

}  // namespace
