// Tests of directory entries as fax entries: the name, company and department by the attributes'
// order of preference, companies, the fax parameters, options, several faxes, and bad values.
#include "contact_import/directory_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/fax_entries.h"

namespace tools {
namespace {

using Attributes = std::vector<DirectoryAttribute>;

// Turns lists of directory attributes into records with DirectoryEntryRecord and checks the fax
// entry that FaxEntryFromRecord finds in each. EntryOf() joins the two steps for the mapping test,
// under one fixed entry name. Its nullopt should mean an entry without a fax, so a refused record
// is also reported as a test failure. The refusal test calls DirectoryEntryRecord itself to see
// the message, and the last test checks the cutting of a fax value on its own.
std::optional<FaxEntry> EntryOf(const Attributes& attributes) {
  std::string error;
  const std::optional<platform::Dictionary> record =
      DirectoryEntryRecord(DirectoryEntry{"uid=x,dc=example,dc=test", attributes}, &error);
  // ASSERT_TRUE cannot be used in a function that returns a value. The check therefore records the
  // failure and goes on, and the next line must test the record before using it.
  EXPECT_TRUE(record) << error;
  return record ? FaxEntryFromRecord(*record) : std::nullopt;
}

TEST(DirectoryEntryTest, MapsEntriesToFaxEntries) {
  const std::vector<std::string> person = {"top", "person", "inetOrgPerson"};
  struct Case {
    const char* what;
    Attributes attributes;
    // Entries are written by position, as name, fax, company, department, title, suffix and
    // is_company; nullopt means that no fax was found.
    std::optional<FaxEntry> entry;
  };
  // The order of the attributes in a case does not decide the result. With
  // otherFacsimileTelephoneNumber listed first, the entry still takes +1 555 0001 from
  // facsimileTelephoneNumber, after passing over the value "$fineResolution", which holds no
  // number. Runs of spaces in a name shrink to one. The title fills the department place only when
  // neither department nor ou is there, and "Jr." takes the title place ahead of "Dr.". For an
  // organization or a unit the name also fills the company place, and the department stays empty.
  const Case cases[] = {
      {"displayName first, the fax parameters dropped, o and ou",
       {{"objectClass", person},
        {"displayName", {"Anna Berglund"}},
        {"cn", {"A. Berglund"}},
        {"givenName", {"Anna"}},
        {"sn", {"Berglund"}},
        {"o", {"Acme Widgets"}},
        {"ou", {"Sales"}},
        {"title", {"Buyer"}},
        {"facsimileTelephoneNumber", {" +1 415 555 1212 $fineResolution$twoDimensional"}}},
       FaxEntry{"Anna Berglund", "+1 415 555 1212", "Acme Widgets", "Sales", std::nullopt, std::nullopt,
                false}},
      {"cn without displayName; department before ou; the title without either",
       {{"cn", {"Jürgen   Müller"}},
        {"department", {"Einkauf"}},
        {"ou", {"Zentrale"}},
        {"facsimileTelephoneNumber", {"+49 30 1234567"}}},
       FaxEntry{"Jürgen Müller", "+49 30 1234567", std::nullopt, "Einkauf", std::nullopt, std::nullopt,
                false}},
      {"givenName and sn; the title; personalTitle and generationQualifier",
       {{"givenName", {"Bert"}},
        {"sn", {"Krause"}},
        {"title", {"Buyer"}},
        {"personalTitle", {"Dr."}},
        {"generationQualifier", {"Jr."}},
        {"FAX", {"+1 555 0104"}}},
       FaxEntry{"Bert Krause", "+1 555 0104", std::nullopt, "Buyer", "Jr.", "Jr.", false}},
      {"an option reads as the plain attribute, after it",
       {{"cn;lang-ja", {"山田太郎"}},
        {"title;lang-ja", {"営業部長"}},
        {"facsimileTelephoneNumber;binary", {"+81 3 1"}}},
       FaxEntry{"山田太郎", "+81 3 1", std::nullopt, "営業部長", std::nullopt, std::nullopt, false}},
      {"several faxes: the first; otherFacsimileTelephoneNumber after facsimileTelephoneNumber",
       {{"cn", {"Two Faxes"}},
        {"otherFacsimileTelephoneNumber", {"+1 555 0002"}},
        {"facsimileTelephoneNumber", {"$fineResolution", "+1 555 0001", "+1 555 0003"}}},
       FaxEntry{"Two Faxes", "+1 555 0001", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}},
      {"only another fax",
       {{"cn", {"Other"}}, {"otherFacsimileTelephoneNumber", {"+1 555 0009"}}},
       FaxEntry{"Other", "+1 555 0009", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}},
      {"an organization, named by its o",
       {{"objectClass", {"top", "Organization"}},
        {"o", {"Nordwind Handel"}},
        {"ou", {"x"}},
        {"facsimileTelephoneNumber", {"+49 40 555 0106"}}},
       FaxEntry{"Nordwind Handel", "+49 40 555 0106", "Nordwind Handel", std::nullopt, std::nullopt,
                std::nullopt, true}},
      {"an organizational unit, named by its ou",
       {{"objectClass", {"organizationalUnit"}},
        {"ou", {"Purchasing"}},
        {"o", {"Acme"}},
        {"facsimileTelephoneNumber", {"+1 555 0107"}}},
       FaxEntry{"Purchasing", "+1 555 0107", "Purchasing", std::nullopt, std::nullopt, std::nullopt, true}},
      {"a company but no name: a company (AD's company attribute)",
       {{"company", {"Contoso"}}, {"facsimileTelephoneNumber", {"+1 555 0108"}}},
       FaxEntry{"Contoso", "+1 555 0108", "Contoso", std::nullopt, std::nullopt, std::nullopt, true}},
      {"no fax", {{"cn", {"Only Voice"}}, {"telephoneNumber", {"+1 555 0105"}}}, std::nullopt},
      {"a fax of parameters only",
       {{"cn", {"Empty"}}, {"facsimileTelephoneNumber", {" $fineResolution"}}},
       std::nullopt},
  };
  // The comparison covers nullopt too, so the two cases without a usable fax pass only if no entry
  // comes back.
  for (const Case& c : cases) EXPECT_EQ(EntryOf(c.attributes), c.entry) << c.what;
}

TEST(DirectoryEntryTest, RefusesValuesThatAreNotText) {
  struct Case {
    Attributes attributes;
    const char* said;
  };
  // The values cover a byte that is not UTF-8, a control character in a name and a NUL in a fax.
  // The NUL needs the explicit length of 3: built from the literal alone, the string would end at
  // "+1" and be accepted as plain text.
  const Case cases[] = {
      {{{"cn", {"M\xFCller"}}, {"facsimileTelephoneNumber", {"+1"}}},
       "the entry uid=x,dc=example,dc=test: cn is not UTF-8"},
      {{{"cn", {"Bell\x07"}}, {"facsimileTelephoneNumber", {"+1"}}}, "cn holds the character U+0007"},
      {{{"cn", {"Ann"}}, {"facsimileTelephoneNumber", {std::string("+1\0", 3)}}},
       "facsimileTelephoneNumber holds the character U+0000"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(DirectoryEntryRecord(DirectoryEntry{"uid=x,dc=example,dc=test", c.attributes}, &error));
    // Only part of the message is looked for. The first case includes the entry's name, which
    // shows that the message says which entry was refused.
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

// The number is what stands before the first "$", with the spaces around it removed. A value that
// opens with "$" gives an empty string, which is how a fax of parameters only comes to count as no
// fax in the mapping test.
TEST(DirectoryEntryTest, TakesTheNumberBeforeTheFaxParameters) {
  EXPECT_EQ(FaxNumberOfValue("+1 415 555 1212$fineResolution"), "+1 415 555 1212");
  EXPECT_EQ(FaxNumberOfValue("  +1 555 0100  "), "+1 555 0100");
  EXPECT_EQ(FaxNumberOfValue("$a4Length"), "");
  EXPECT_EQ(FaxNumberOfValue(""), "");
}

}  // namespace
}  // namespace tools
