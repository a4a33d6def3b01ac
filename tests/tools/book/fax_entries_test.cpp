// Tests of the fax entries: from contacts lists, to a payload and back, checked against plistlib too.
#include "book/fax_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "contacts/contact_record_util.h"
#include "contacts/for_fax_ab_file.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"
#include "support/process.h"
#include "support/python.h"
#include "support/result_text.h"
#include "support/temp_dir.h"
#include "support/text_cases.h"

namespace {

using testing_support::Holds;
using testing_support::Why;

using contacts_test::Record;
using platform::Array;
using platform::Dictionary;
using platform::Value;
using tools::FaxEntry;

// The bytes of a text, for the payload parser.
std::span<const uint8_t> Bytes(const std::string& text) {
  // The span refers to the text's own storage and copies nothing, so the text must live as long as
  // the span is used.
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A varied list of entries: every optional field present and missing, Unicode and XML specials.
std::vector<FaxEntry> SampleEntries() {
  // The values go in the order name, fax, company, department, title, suffix and company flag.
  // RefusesEntriesThatXmlCannotCarry changes the third entry by its index and expects "entry 3",
  // so new entries belong at the end.
  std::vector<FaxEntry> entries;
  entries.push_back(
      {"Acme & Sons <Ltd>", "+1 555 0100", "Acme & Sons <Ltd>", "Billing", std::nullopt, std::nullopt, true});
  entries.push_back(
      {"山田 太郎", "+81 3 1234 5678", "株式会社山田製作所", "営業部", "博士", std::nullopt, false});
  // The smallest entry: a fax number and no optional field at all.
  entries.push_back({std::nullopt, "0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
  entries.push_back(
      {"Γιώργος Παπαδόπουλος", "+30 210 123 4567", std::nullopt, std::nullopt, "Jr.", "Jr.", false});
  // Empty strings are not the same as missing fields. This entry must come back with its empty
  // texts, while the entry with nullopt must come back without them.
  entries.push_back({"محمد الهاشمي", "", "", "", "", "", true});
  // XML readers turn a bare carriage return and line feed into one line feed, so the carriage
  // return survives only when it is escaped. The sequence "]]>" and the spaces at both ends of a
  // value are further places where text could be lost or changed.
  entries.push_back({"tab\there\r\nand \"quotes\" ]]> ", " +7 495 ", std::nullopt, "Отдел снабжения",
                     std::nullopt, std::nullopt, false});
  return entries;
}

// Checks how one record becomes an entry: which name, number and title are taken for a company and
// for a person, and when a record yields no entry.
TEST(FaxEntryFromRecord, MapsTheAccessorsAndSkipsRecordsWithoutFax) {
  // The phone array alternates labels and numbers. The home fax comes first, yet the work fax "2"
  // is the one expected. With personFlags 1 the organization gives both the name and the company,
  // the job title becomes the department, and the title stays "Dr.".
  const Dictionary company = Record({{"personFlags", 1},
                                     {"organization", "Acme"},
                                     {"jobTitle", "Billing"},
                                     {"title", "Dr."},
                                     {"phone", Array{kABPhoneHomeFAXLabel, "1", kABPhoneWorkFAXLabel, "2"}}});
  const FaxEntry expected_company{"Acme", "2", "Acme", "Billing", "Dr.", std::nullopt, true};
  EXPECT_EQ(tools::FaxEntryFromRecord(company), expected_company);

  // No label here is a fax label, so the number falls back to primaryPhone, "4". For a person the
  // suffix fills both title and suffix, and the record's "Dr." does not appear in the entry.
  const Dictionary person = Record({{"personFlags", 32},
                                    {"firstName", "Ann"},
                                    {"lastName", "Lee"},
                                    {"suffix", "Jr."},
                                    {"title", "Dr."},
                                    {"phone", Array{"_$!<Mobile>!$_", "3"}},
                                    {"primaryPhone", "4"}});
  const FaxEntry expected_person{"Ann Lee", "4", std::nullopt, std::nullopt, "Jr.", "Jr.", false};
  EXPECT_EQ(tools::FaxEntryFromRecord(person), expected_person);

  // A primaryPhone alone is not enough: without a phone array the record is skipped. The fallback
  // above worked because that record had an array, though one without a fax number.
  EXPECT_EQ(tools::FaxEntryFromRecord(Record({{"firstName", "Ann"}, {"primaryPhone", "4"}})), std::nullopt);
  // The label stands at the end of the array with no number after it, so there is nothing to take.
  EXPECT_EQ(tools::FaxEntryFromRecord(Record({{"firstName", "Ann"}, {"phone", Array{kABPhoneHomeFAXLabel}}})),
            std::nullopt);
}

TEST(FaxEntriesFromContacts, TakesBothShapesAndCountsWhatItSkips) {
  // Of the five items, three are records and two are not. Ann has a home fax, Cho has an empty
  // phone array and so falls back to primaryPhone "3", and Bob has no phone array and is counted
  // as without fax.
  const Array records = {
      Record({{"firstName", "Ann"}, {"phone", Array{kABPhoneHomeFAXLabel, "1"}}}),
      Value("not a record"),
      Record({{"firstName", "Bob"}, {"primaryPhone", "2"}}),
      Record({{"lastName", "Cho"}, {"phone", Array{}}, {"primaryPhone", "3"}}),
      Value(Array{}),
  };
  // The second accepted shape is a dictionary that holds the same array under "contacts". Its
  // other keys must not matter, so one is added.
  Dictionary wrapped;
  wrapped.Set("contacts", records);
  wrapped.Set("other", "ignored");
  for (const Value& contacts : {Value(records), Value(wrapped)}) {
    std::string error;
    platform::Result<tools::FaxEntryList> list = tools::FaxEntriesFromContacts(contacts);
    error = Why(list);
    ASSERT_TRUE(list) << error;
    ASSERT_EQ(list->entries.size(), 2u);
    EXPECT_EQ(list->entries[0].name, "Ann");
    EXPECT_EQ(list->entries[0].fax, "1");
    EXPECT_EQ(list->entries[1].name, "Cho");
    EXPECT_EQ(list->entries[1].fax, "3");
    // The count of records includes those without fax, so it is 2 entries + 1 skipped = 3. The two
    // other items are counted apart.
    EXPECT_EQ(list->records, 3);
    EXPECT_EQ(list->without_fax, 1);
    EXPECT_EQ(list->not_records, 2);
  }
}

// Each shape has its own sentence, so a user learns whether the list, its key or the key's value
// is wrong.
TEST(FaxEntriesFromContacts, RefusesOtherShapesWithAReason) {
  Dictionary no_key;
  no_key.Set("people", Array{});
  Dictionary wrong_kind;
  wrong_kind.Set("contacts", Dictionary{});
  const struct {
    const char* what;
    Value contacts;
    const char* reason_part;
  } cases[] = {
      {"text", Value("contacts"),
       "the contacts list is neither an array of contact records nor a dictionary holding one"},
      {"dictionary without contacts", Value(no_key),
       "the contacts list is a dictionary without a \"contacts\" key"},
      {"contacts not an array", Value(wrong_kind),
       "the contacts list holds \"contacts\" that is not an array of contact records"},
  };
  for (const auto& c : cases) {
    const platform::Result<tools::FaxEntryList> list = tools::FaxEntriesFromContacts(c.contacts);
    ASSERT_FALSE(list) << c.what;
    // Describe puts the given subject into the sentence. The result is compared whole here, not
    // searched for a part.
    EXPECT_EQ(platform::Describe(list.error(), "the contacts list"), c.reason_part) << c.what;
  }
}

// The empty list is included because no entries is a valid payload, not an error. Comparing whole
// entries also catches a missing field that comes back as an empty one.
TEST(Payload, RoundTripsEntries) {
  for (const std::vector<FaxEntry>& entries : {SampleEntries(), std::vector<FaxEntry>{}}) {
    std::string error;
    platform::Result<std::string> payload = tools::BuildPayload(entries);
    error = Why(payload);
    ASSERT_TRUE(payload) << error;
    platform::Result<std::vector<FaxEntry>> back = tools::ParsePayload(Bytes(*payload));
    error = Why(back);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, entries);
  }
}

// Reads the payload with the general property-list parser instead of ParsePayload, so a change
// made to both BuildPayload and ParsePayload would still be noticed here.
TEST(Payload, HasTheDocumentedLayout) {
  std::vector<FaxEntry> entries = {{"Ann", "1", std::nullopt, "Sales", std::nullopt, std::nullopt, false}};
  platform::Result<std::string> payload = tools::BuildPayload(entries);
  ASSERT_TRUE(payload);
  platform::Result<Value> document = platform::ParsePropertyList(Bytes(*payload));
  ASSERT_TRUE(document);
  const Dictionary* top = document->AsDictionary();
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->size(), 2u);
  // The position of each key is checked as well as its value: Version comes before Entries.
  EXPECT_EQ(top->entries()[0].first, "Version");
  EXPECT_EQ(top->entries()[0].second, Value(1));
  EXPECT_EQ(top->entries()[1].first, "Entries");
  const Array* array = top->entries()[1].second.AsArray();
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->size(), 1u);
  // Absent fields are left out, not written empty; the boolean is always there.
  Dictionary expected;
  expected.Set("Name", "Ann");
  expected.Set("Fax", "1");
  expected.Set("Department", "Sales");
  expected.Set("IsCompany", false);
  ASSERT_NE((*array)[0].AsDictionary(), nullptr);
  // Comparing the lists of entries checks the order of the keys too: Name, Fax, Department,
  // IsCompany.
  EXPECT_EQ((*array)[0].AsDictionary()->entries(), expected.entries());
}

// What the property-list writer makes of the payload dictionary of entries; nullopt when it
// cannot write one of them.
std::optional<std::string> WriterDocument(const std::vector<FaxEntry>& entries) {
  // Builds the same document through general dictionaries and the general writer. The tests below
  // use it as the expected text, so its keys must be set in the order in which the payload writes
  // them.
  Array array;
  for (const FaxEntry& entry : entries) {
    Dictionary dictionary;
    // The table holds pointers to the fields of the current entry, which are valid for this turn
    // of the loop.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"Name", &entry.name},
        {"Company", &entry.company},
        {"Department", &entry.department},
        {"Title", &entry.title},
        {"Suffix", &entry.suffix}};
    // Name has to come before Fax, and the remaining optional fields after it. That is why Name is
    // set here and passed over in the loop below.
    if (entry.name) dictionary.Set("Name", *entry.name);
    dictionary.Set("Fax", entry.fax);
    for (const auto& [key, field] : fields) {
      // A missing field adds no key, while a present but empty one is written as an empty string.
      if (*field && std::string(key) != "Name") dictionary.Set(key, **field);
    }
    dictionary.Set("IsCompany", entry.is_company);
    array.emplace_back(std::move(dictionary));
  }
  Dictionary top;
  top.Set("Version", 1);
  // The key is set for an empty list too, so such a document still has its Entries array.
  top.Set("Entries", Value(std::move(array)));
  return platform::WriteXmlPropertyList(Value(std::move(top)));
}

// The document is written entry by entry; its text is what the property-list writer makes of the
// payload dictionary, escapes, absent fields and an empty list included.
TEST(Payload, IsTheTextThePropertyListWriterGives) {
  // The added entries put a lone carriage return, a tab and a line feed inside values. They also
  // include the literal text "&amp;", whose ampersand has to be escaped again so that it does not
  // come back as "&".
  std::vector<FaxEntry> escaped = SampleEntries();
  escaped.push_back(
      {"A & B <Partners>", "+1 555\r0100", "R&D > Sales", std::nullopt, "Dr.\tMed.", "Jr.\n", true});
  escaped.push_back({std::nullopt, "&amp;", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
  for (const std::vector<FaxEntry>& entries : {escaped, std::vector<FaxEntry>{}}) {
    // The writer must accept all of these entries; the ones it refuses are the subject of
    // EscapesAndRefusesAsTheWriterDoes.
    const std::optional<std::string> expected = WriterDocument(entries);
    ASSERT_TRUE(expected);
    const platform::Result<std::string> payload = tools::BuildPayload(entries);
    ASSERT_TRUE(payload) << Why(payload);
    EXPECT_EQ(*payload, *expected);
  }
}

// Texts of ASCII (without spaces, and with a space every third byte) of every length up to 20,
// with one of the pieces that the payload escapes or refuses, or that lie near them, at each offset.
std::vector<std::string> TrickyTexts() {
  using namespace std::string_literals;
  // The first pieces are markup, white space and control characters with harmless neighbours. The
  // later ones are UTF-8: whole characters of two to four bytes, U+FFFE and U+FFFF, which XML 1.0
  // excludes, and U+FFFD next to them, which it allows. The rest are malformed: cut short,
  // overlong, a surrogate, or above U+10FFFF. The last ones place a bad sequence right after a
  // good character. The NUL needs the s suffix, or the string would be empty.
  const std::string pieces[] = {"&",
                                "<",
                                ">",
                                "\r",
                                "\r\n",
                                "\t",
                                "\n",
                                "%",
                                "'",
                                ";",
                                "=",
                                "?",
                                "\"",
                                " ",
                                "\x01",
                                "\x1f",
                                "\0"s,
                                "\x7f",
                                "~",
                                "\xC3\xA9",
                                "\xD0\xAF",
                                "\xE5\xB1\xB1",
                                "\xF0\x9F\x98\x80",
                                "\xEF\xBF\xBE",
                                "\xEF\xBF\xBF",
                                "\xEF\xBF\xBD",
                                "\xFF",
                                "\x80",
                                "\xC3",
                                "\xC0\xAF",
                                "\xE0\x80\x80",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xEF\xBF",
                                "\xD0\xAF\xEF\xBF\xBE",
                                "\xD0\xAF\xFF",
                                "\xD0\xAF\xC3",
                                "\xE5\xB1\xB1\xED\xA0\x80",
                                "&amp;<>"};
  // Both texts are 20 bytes long. The second one has a space after every two letters, so pieces
  // also land beside white space.
  const std::string bases[] = {std::string(20, 'x'), "ab cd ef gh ij kl mn"};
  std::vector<std::string> texts = testing_support::WithPiecesAtEveryOffset(bases, pieces);
  return texts;
}

// A text that the writer escapes or refuses, in the fax or in an optional field, makes the
// document the writer's, or is refused with the entry and the field named, as the writer refuses it;
// the refused entry is left out of the document, which goes on with the next.
TEST(Payload, EscapesAndRefusesAsTheWriterDoes) {
  // The neighbours stay the same in every round. They show whether the middle entry, written or
  // refused, disturbs what stands before or after it.
  const FaxEntry before = {"Ann", "1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
  const FaxEntry after = {"Bob", "2", "B & Co", std::nullopt, std::nullopt, std::nullopt, true};
  // This is the document expected after a refusal: the two neighbours, with no trace of the entry
  // between them.
  const std::optional<std::string> without = WriterDocument({before, after});
  ASSERT_TRUE(without);
  // The fax is a plain string and the other fields are optional, so each row sets one of the two
  // member pointers and leaves the other null.
  const struct {
    const char* key;
    std::string FaxEntry::*text;
    std::optional<std::string> FaxEntry::*optional_text;
  } fields[] = {{"Fax", &FaxEntry::fax, nullptr},
                {"Name", nullptr, &FaxEntry::name},
                {"Department", nullptr, &FaxEntry::department},
                {"Suffix", nullptr, &FaxEntry::suffix}};
  size_t refused = 0;
  size_t written = 0;
  for (const std::string& text : TrickyTexts()) {
    for (const auto& field : fields) {
      // All fields but the suffix are filled, then the tested one is overwritten. The suffix
      // starts out missing, so emplace first has to create the string that the text is assigned
      // to.
      FaxEntry entry = {"Cy", "3", "Cy Ltd", "Sales", "Dr.", std::nullopt, false};
      (field.text != nullptr ? entry.*field.text : (entry.*field.optional_text).emplace()) = text;
      // The general writer decides what is right for this text: a document, or nullopt when it
      // cannot be written.
      const std::optional<std::string> expected = WriterDocument({before, entry, after});
      tools::PayloadDocument document;
      ASSERT_TRUE(document.Add(before));
      // The result is kept and not checked at once, because the next entry has to be added after a
      // refusal too.
      const platform::Status added = document.Add(entry);
      ASSERT_TRUE(document.Add(after));
      // Finish comes after the last Add and is called in both outcomes, since a refused entry must
      // still leave a document that can be completed.
      const std::string written_document = document.Finish();
      if (expected) {
        ASSERT_TRUE(added) << field.key << " \"" << text << "\": " << platform::Describe(added.error());
        // ASSERT is used inside the loops so that a general error stops at the first bad text and
        // does not report thousands of them.
        ASSERT_EQ(written_document, *expected) << field.key << " \"" << text << "\"";
        ++written;
        continue;
      }
      ASSERT_FALSE(added) << field.key << " \"" << text << "\"";
      const std::string why = platform::Describe(added.error());
      // Entries are numbered from 1, so the middle one is entry 2. The key is expected in quotes,
      // which keeps a field name in the wrong place from matching.
      EXPECT_NE(why.find("entry 2: \"" + std::string(field.key) + "\""), std::string::npos) << why;
      // If part of the refused entry had already been written when the bad text was found, it
      // would show here.
      ASSERT_EQ(written_document, *without) << field.key << " \"" << text << "\"";
      ++refused;
    }
  }
  // The totals make sure that both branches really ran. If the list of texts shrank or the writer
  // refused nothing, the loop could pass without testing much.
  EXPECT_GT(refused, 2000u);
  EXPECT_GT(written, 2000u);
}

// BuildPayload gives no document when one entry is refused, unlike PayloadDocument, which goes on
// with the next.
TEST(Payload, RefusesEntriesThatXmlCannotCarry) {
  using namespace std::string_literals;
  // The s suffix keeps the text after an embedded NUL. The literal after \xBE is split in two
  // because the "c" of "character" is a hex digit and would be read as part of the escape. The
  // byte \xE9 alone is a Latin-1 letter but not valid UTF-8.
  const struct {
    std::string text;
    bool in_fax;  // else in the department
    const char* field;
  } cases[] = {
      {"a\x01z"s, false, "Department"},
      {"nul\0inside"s, false, "Department"},
      {"\x1b[31m"s, true, "Fax"},
      {"form\ffeed"s, true, "Fax"},
      {"non\xEF\xBF\xBE"
       "character"s,
       false, "Department"},
      {"caf\xE9!"s, true, "Fax"},
  };
  for (const auto& c : cases) {
    // Every case starts from a new copy of the samples, whose third entry has a fax and no
    // department. The index 2 here is "entry 3" in the message.
    std::vector<FaxEntry> entries = SampleEntries();
    (c.in_fax ? entries[2].fax : entries[2].department.emplace()) = c.text;
    std::string error;
    EXPECT_FALSE(Holds(tools::BuildPayload(entries), &error)) << c.field;
    EXPECT_NE(error.find("entry 3"), std::string::npos) << error;
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
  }
}

TEST(Payload, ParseRefusesWhatIsNotAPayload) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  // Wraps a body in the plist element, so the cases after the first are well-formed property lists
  // and fail on their content.
  const auto doc = [&](const std::string& body) { return head + body + "\n</plist>\n"; };
  // The cases go from the outside in: the format, the top level, the version, the array, and then
  // single entries. In "entry without fax" the first entry is good, so the message must count to
  // 2.
  const struct {
    const char* what;
    std::string bytes;
    const char* reason_part;
  } cases[] = {
      {"not a property list", "hello", "the payload is not a property list: "},
      {"array at the top", doc("<array/>"), "the payload is not a dictionary at its top level"},
      {"no version", doc("<dict><key>Entries</key><array/></dict>"),
       "the payload has no integer \"Version\""},
      {"version as text", doc("<dict><key>Version</key><string>1</string><key>Entries</key><array/></dict>"),
       "Version"},
      {"version 2", doc("<dict><key>Version</key><integer>2</integer><key>Entries</key><array/></dict>"),
       "the payload has version 2, which is not supported (only 1)"},
      {"no entries", doc("<dict><key>Version</key><integer>1</integer></dict>"),
       "the payload has no \"Entries\" array"},
      {"entry not a dictionary",
       doc("<dict><key>Version</key><integer>1</integer><key>Entries</key><array><string/></array></dict>"),
       "holds entry 1, which is not a dictionary"},
      {"entry without fax",
       doc("<dict><key>Version</key><integer>1</integer><key>Entries</key><array><dict><key>Fax</key>"
           "<string>1</string></dict><dict><key>Name</key><string>x</string></dict></array></dict>"),
       "holds entry 2 without \"Fax\""},
      {"name of another kind",
       doc("<dict><key>Version</key><integer>1</integer><key>Entries</key><array><dict><key>Fax</key>"
           "<string>1</string><key>Name</key><integer>3</integer></dict></array></dict>"),
       "holds entry 1, whose \"Name\" is not a string"},
      {"company flag as text",
       doc("<dict><key>Version</key><integer>1</integer><key>Entries</key><array><dict><key>Fax</key>"
           "<string>1</string><key>IsCompany</key><string>yes</string></dict></array></dict>"),
       "holds entry 1, whose \"IsCompany\" is not a boolean"},
  };
  for (const auto& c : cases) {
    // The sentence as the tools word it, with the payload as its subject.
    const platform::Result<std::vector<FaxEntry>> entries = tools::ParsePayload(Bytes(c.bytes));
    ASSERT_FALSE(entries) << c.what;
    // ParsePayload returns an error without a subject of its own choosing; the caller supplies
    // "the payload", and the sentence is built around it.
    const std::string error = platform::Describe(entries.error(), "the payload");
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.what << ": " << error;
  }
}

// Keys that the parser does not know are passed over both at the top level and inside an entry. A
// known key with a value of the wrong kind is refused instead, as ParseRefusesWhatIsNotAPayload
// shows.
TEST(Payload, ParseIgnoresUnknownKeysAndDefaultsTheCompanyFlag) {
  const std::string bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>Version</key><integer>1</integer><key>Later</key><true/><key>Entries</key><array>"
      "<dict><key>Fax</key><string>1</string><key>Photo</key><data>AAE=</data></dict></array></dict></plist>";
  std::string error;
  platform::Result<std::vector<FaxEntry>> entries = tools::ParsePayload(Bytes(bytes));
  error = Why(entries);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  // IsCompany is missing from the document and comes back as false. The Photo data leaves no trace
  // in the entry.
  EXPECT_EQ((*entries)[0],
            (FaxEntry{std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}));
}

// Hex of the UTF-8 bytes of a text, as the plistlib reader below prints them.
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned. A plain char may be signed, and a byte such as 0xC3 would
  // then be negative and index outside the digits; as unsigned it gives "c3".
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Has Python's plistlib read the payload, so the format is checked by a reader that shares no code
// with the tools.
TEST(Payload, ReadsTheSameInPlistlib) {
  testing_support::TempDir dir;
  const std::vector<FaxEntry> entries = SampleEntries();
  platform::Result<std::string> payload = tools::BuildPayload(entries);
  ASSERT_TRUE(payload);
  testing_support::WriteFile(dir.Path("payload.plist"), *payload);

  const std::string path = dir.Path("payload.plist");
  // The expression compares the list of keys, so their order counts and an additional key would
  // fail.
  const testing_support::ProcessResult shape = testing_support::RunPlistOracle(
      "check", {path, "-", "list(d) == ['Version', 'Entries'] and d['Version'] == 1"});
  ASSERT_EQ(shape.exit_status, 0) << shape.err;
  // plistlib prints one line per entry: each key with the hex of its UTF-8 value, in document order.
  testing_support::ProcessResult result = testing_support::RunPlistOracle(
      "print",
      {path,
       "'\\n'.join(' '.join(k + '=' + (str(v) if isinstance(v, bool) else v.encode().hex()) for k, v in "
       "e.items()) for e in d['Entries'])"});
  ASSERT_EQ(result.exit_status, 0) << result.err;

  // Builds the expected output in the order in which the payload writes the keys. Values are
  // compared as hex because the samples contain line breaks and spaces, which would otherwise be
  // taken for separators.
  std::string expected;
  for (const FaxEntry& e : entries) {
    std::string line;
    const auto add = [&](const char* key, const std::optional<std::string>& value) {
      // The separator is left out before the first field, which is Fax when the entry has no name.
      // A present but empty field still gives its key, as in "Title=", while a missing one gives
      // nothing.
      if (value) line += std::string(line.empty() ? "" : " ") + key + "=" + Hex(*value);
    };
    add("Name", e.name);
    add("Fax", e.fax);
    add("Company", e.company);
    add("Department", e.department);
    add("Title", e.title);
    add("Suffix", e.suffix);
    // The fax has been added by now, so the line is never empty and the space in front is right.
    // Python prints its booleans as "True" and "False".
    line += std::string(" IsCompany=") + (e.is_company ? "True" : "False");
    expected += line + "\n";
  }
  EXPECT_EQ(result.out, expected);
}

// Covers the three outcomes of reading a contacts file: a list, a file that cannot be opened, and
// a file that is no property list.
TEST(ReadContactsFile, ReadsBinaryListsAndReportsUnreadableFiles) {
  testing_support::TempDir dir;
  // A binary list written by plistlib: the reader must not care about the encoding.
  ASSERT_EQ(testing_support::RunPlistOracle(
                "write", {dir.Path("c.plist"), "binary",
                          "[{'organization': 'Ωmega', 'personFlags': 1, 'phone': ['_$!<WorkFAX>!$_', '9']}]"})
                .exit_status,
            0);
  std::string error;
  platform::Result<tools::FaxEntryList> list = tools::ReadContactsFile(dir.Path("c.plist"));
  error = Why(list);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->entries.size(), 1u);
  // The organization appears twice, as name and as company, because the record is marked as a
  // company with personFlags 1.
  EXPECT_EQ(list->entries[0],
            (FaxEntry{"Ωmega", "9", "Ωmega", std::nullopt, std::nullopt, std::nullopt, true}));

  const platform::Result<tools::FaxEntryList> missing = tools::ReadContactsFile(dir.Path("missing.plist"));
  ASSERT_FALSE(missing);
  // A file that cannot be opened gives the path and the system's reason, so it can be told apart
  // from a file with bad content.
  EXPECT_EQ(tools::ContactsFileErrorText(missing.error()), "cannot read the contacts file: cannot open " +
                                                               dir.Path("missing.plist") +
                                                               ": No such file or directory");
  testing_support::WriteFile(dir.Path("junk.plist"), std::string("not a plist"));
  const platform::Result<tools::FaxEntryList> junk = tools::ReadContactsFile(dir.Path("junk.plist"));
  ASSERT_FALSE(junk);
  // A result of 0 from rfind with position 0 means that the text starts with this sentence. What
  // follows the colon comes from the parser and is left open.
  EXPECT_EQ(tools::ContactsFileErrorText(junk.error())
                .rfind("the contacts file " + dir.Path("junk.plist") + " is not a property list: ", 0),
            0u)
      << tools::ContactsFileErrorText(junk.error());
}

// Takes the sample file through the whole path, from contacts to entries to payload and back. It
// also checks that the file is varied enough to be a useful sample.
TEST(SampleContacts, MakeAPayloadOfEveryKind) {
  std::string error;
  platform::Result<tools::FaxEntryList> list =
      tools::ReadContactsFile(std::string(TEST_SOURCE_DIR) + "/resources/sample-contacts.plist");
  error = Why(list);
  ASSERT_TRUE(list) << error;
  // The file may grow, so these are lower limits and relations between the counts, not exact
  // numbers.
  EXPECT_GE(list->records, 200);
  EXPECT_GT(list->without_fax, 0);
  EXPECT_EQ(list->not_records, 0);
  // Each record either becomes an entry or is counted as without fax, so none may be lost
  // silently.
  EXPECT_EQ(list->records, static_cast<int>(list->entries.size()) + list->without_fax);

  int companies = 0, non_ascii = 0, unnamed = 0;
  for (const FaxEntry& e : list->entries) {
    // A payload may carry an empty fax, as SampleEntries shows, but no entry made from these
    // contacts should have one.
    EXPECT_FALSE(e.fax.empty());
    companies += e.is_company;
    unnamed += !e.name;
    // A byte with its top bit set belongs to a character outside ASCII in UTF-8. Names are counted
    // once, however many such bytes they have.
    if (e.name && std::any_of(e.name->begin(), e.name->end(), [](char c) { return c & 0x80; })) ++non_ascii;
  }
  EXPECT_GT(companies, 20);
  EXPECT_GT(non_ascii, 50);
  EXPECT_EQ(unnamed, 0);

  platform::Result<std::string> payload = tools::BuildPayload(list->entries);
  error = Why(payload);
  ASSERT_TRUE(payload) << error;
  platform::Result<std::vector<FaxEntry>> back = tools::ParsePayload(Bytes(*payload));
  error = Why(back);
  ASSERT_TRUE(back) << error;
  // The order of the entries is part of the comparison, so the round trip must neither sort nor
  // merge them.
  EXPECT_EQ(*back, list->entries);
}

}  // namespace
