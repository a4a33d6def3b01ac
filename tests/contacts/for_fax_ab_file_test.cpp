// Tests of the fax accessors over contact records: names, fax numbers, titles and the company flag.
#include "contacts/for_fax_ab_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "contact_record_util.h"

namespace {

using contacts_test::Record;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

// Prints an optional text for failure messages.
std::string Show(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "none"; }

// Runs small hand-built contact records through the fax accessors and compares each answer with an
// optional text or a bool. Bit zero of personFlags separates company from person, and that choice
// steers both the name that is formed and the label that is searched in the phone list. The long
// tests share one shape: a table row holds a record and its expected answer, and a loop calls the
// accessor on it, with Show spelling out the result when a row fails. An empty optional means that
// there is nothing to give, which is not the same as an empty text. Rows share no changing state,
// so their order is free.
struct TextCase {
  // Printed on failure and the only thing that tells rows apart, so it should stay unique within
  // its table.
  const char* what;
  Dictionary record;
  // The value std::nullopt demands that the accessor gives no text; an empty string would not
  // match it.
  std::optional<std::string> expected;
};

TEST(FullNameForFaxABFile, FollowsCompanyFlagAndNameOrdering) {
  // Bits 8, 16 and 32 of personFlags hold the record's own ordering: 32 alone puts the first name
  // first, while 8, 16 and 56 put the last name first. Flags 33 mark a company (33 & 1 = 1) with
  // ordering 33 & 56 = 32, so without an organization the name is "Ann Lee". Flags 66 give 66 & 56
  // = 0, and then defaultNameOrdering decides; it is compared unmasked, so 32 puts Ann first but
  // 33 does not. An unreadable entry costs the result only where it is needed: with a single name
  // no ordering is asked for.
  const TextCase cases[] = {
      {"company with organization",
       Record({{"personFlags", 1}, {"organization", "Acme"}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Acme"},
      {"company without organization: person form",
       Record({{"personFlags", 1}, {"firstName", "Ann"}, {"lastName", "Lee"}}), "Lee Ann"},
      {"company 33: first first", Record({{"personFlags", 33}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Ann Lee"},
      {"person ignores organization",
       Record({{"personFlags", 32}, {"organization", "Acme"}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Ann Lee"},
      {"own ordering 32", Record({{"personFlags", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Ann Lee"},
      {"own ordering 16", Record({{"personFlags", 16}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Lee Ann"},
      {"own ordering 16 beats default 32",
       Record({{"personFlags", 16}, {"defaultNameOrdering", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Lee Ann"},
      {"own ordering 8 is last first",
       Record({{"personFlags", 8}, {"defaultNameOrdering", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Lee Ann"},
      {"own ordering 56 is last first",
       Record({{"personFlags", 56}, {"defaultNameOrdering", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Lee Ann"},
      {"bits outside the mask do not order",
       Record(
           {{"personFlags", 64 + 2}, {"defaultNameOrdering", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Ann Lee"},
      {"ordering 0, default 32",
       Record({{"personFlags", 0}, {"defaultNameOrdering", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Ann Lee"},
      {"no flags, default 32",
       Record({{"defaultNameOrdering", 32}, {"firstName", "Ann"}, {"lastName", "Lee"}}), "Ann Lee"},
      {"default is compared whole",
       Record({{"defaultNameOrdering", 33}, {"firstName", "Ann"}, {"lastName", "Lee"}}), "Lee Ann"},
      {"ordering 0, default 0",
       Record({{"personFlags", 0}, {"defaultNameOrdering", 0}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Lee Ann"},
      {"ordering 0, no default", Record({{"firstName", "Ann"}, {"lastName", "Lee"}}), "Lee Ann"},
      {"flags as text", Record({{"personFlags", " 33"}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       "Ann Lee"},
      {"default as text",
       Record({{"defaultNameOrdering", "32 names"}, {"firstName", "Ann"}, {"lastName", "Lee"}}), "Ann Lee"},
      {"percent signs are not formats",
       Record({{"personFlags", 32}, {"firstName", "%@"}, {"lastName", "%d"}}), "%@ %d"},
      {"empty names still join", Record({{"personFlags", 32}, {"firstName", ""}, {"lastName", ""}}), " "},
      {"only first name", Record({{"personFlags", 16}, {"firstName", "Ann"}}), "Ann"},
      {"only last name", Record({{"lastName", "Lee"}}), "Lee"},
      {"neither name", Record({{"personFlags", 32}, {"jobTitle", "Clerk"}}), std::nullopt},
      {"company without any name", Record({{"personFlags", 1}}), std::nullopt},
      {"company organization not a text",
       Record({{"personFlags", 1}, {"organization", 7}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       std::nullopt},
      // An unreadable flag makes a person whose ordering cannot be read.
      {"unreadable flags, both names",
       Record(
           {{"personFlags", Array{}}, {"organization", "Acme"}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       std::nullopt},
      {"unreadable flags, one name",
       Record({{"personFlags", Array{}}, {"organization", "Acme"}, {"lastName", "Lee"}}), "Lee"},
      {"unreadable default, both names",
       Record({{"defaultNameOrdering", Dictionary{}}, {"firstName", "Ann"}, {"lastName", "Lee"}}),
       std::nullopt},
      {"unreadable default not needed",
       Record({{"personFlags", 32},
               {"defaultNameOrdering", Dictionary{}},
               {"firstName", "Ann"},
               {"lastName", "Lee"}}),
       "Ann Lee"},
      {"non-text name", Record({{"personFlags", 32}, {"firstName", 7}, {"lastName", "Lee"}}), std::nullopt},
  };
  // EXPECT lets the loop go on, so one wrong row does not hide the others. The second call, inside
  // the message, runs only when the comparison fails.
  for (const TextCase& c : cases) {
    EXPECT_EQ(contacts::ForFaxABFile::fullNameForFaxABFile(c.record), c.expected)
        << c.what << ": got " << Show(contacts::ForFaxABFile::fullNameForFaxABFile(c.record));
  }
}

TEST(FullNameForFaxABFile, KeepsUnicodeNamesByteForByte) {
  // Without any flags or default the last name comes first, joined by one ASCII space, whatever
  // the script of the names.
  const Dictionary japanese = Record({{"firstName", "太郎"}, {"lastName", "山田"}});
  EXPECT_EQ(contacts::ForFaxABFile::fullNameForFaxABFile(japanese), "山田 太郎");
  // Ordering 32 covers the other branch, so multibyte letters pass through both ways of joining.
  const Dictionary french = Record({{"personFlags", 32}, {"firstName", "Zoë"}, {"lastName", "Lefèvre"}});
  EXPECT_EQ(contacts::ForFaxABFile::fullNameForFaxABFile(french), "Zoë Lefèvre");
}

TEST(FaxNumberForFaxABFile, PicksTheLabelOfTheRecordsKind) {
  // Labels sit at even indexes, each followed by its number. This one list serves both kinds of
  // record: the home label at index 0 leads to "111", the work label at index 4 to "333".
  const Array home_then_work = {kABPhoneHomeFAXLabel, "111", "_$!<Mobile>!$_", "222",
                                kABPhoneWorkFAXLabel, "333"};
  // The same label twice shows that the search stops at the first match.
  const Array two_home = {kABPhoneHomeFAXLabel, "first", kABPhoneHomeFAXLabel, "second"};
  // Neither fax label occurs here, so only the primary phone can supply a number.
  const Array others = {"_$!<Mobile>!$_", "444", "_$!<Work>!$_", "555"};
  // The first matching label is final. With an empty number at index 1 and a second home label at
  // index 2, the answer is the primary phone "999", not the later "111". A matching label at the
  // very end, with no slot after it, gives none even though a primary phone exists, whereas a
  // label of the wrong kind there falls back to "999". The primary phone counts only if phone is
  // an array: with that entry missing or a plain text, the answer is none.
  const TextCase cases[] = {
      {"company takes work fax", Record({{"personFlags", 1}, {"phone", home_then_work}}), "333"},
      {"person takes home fax", Record({{"personFlags", 32}, {"phone", home_then_work}}), "111"},
      {"no flags is a person", Record({{"phone", home_then_work}}), "111"},
      {"flags as text", Record({{"personFlags", "1"}, {"phone", home_then_work}}), "333"},
      {"first of two matches", Record({{"phone", two_home}}), "first"},
      {"no match: primary phone", Record({{"phone", others}, {"primaryPhone", "999"}}), "999"},
      {"no match, no primary phone", Record({{"phone", others}}), std::nullopt},
      {"empty phone list: primary phone", Record({{"phone", Array{}}, {"primaryPhone", "999"}}), "999"},
      {"no phone entry, primary phone ignored", Record({{"primaryPhone", "999"}}), std::nullopt},
      {"phone not an array", Record({{"phone", "555"}, {"primaryPhone", "999"}}), std::nullopt},
      {"labels match case-sensitively",
       Record({{"phone", Array{"_$!<homefax>!$_", "111"}}, {"primaryPhone", "999"}}), "999"},
      {"labels match whole texts",
       Record({{"phone", Array{std::string(kABPhoneHomeFAXLabel) + " ", "111"}}, {"primaryPhone", "999"}}),
       "999"},
      {"numbers are not read as labels",
       Record({{"phone", Array{"x", kABPhoneHomeFAXLabel, "111", "222"}}, {"primaryPhone", "999"}}), "999"},
      {"non-text label skipped", Record({{"phone", Array{5, "x", kABPhoneHomeFAXLabel, "111"}}}), "111"},
      {"empty slot: primary phone",
       Record({{"phone", Array{kABPhoneHomeFAXLabel, "", kABPhoneHomeFAXLabel, "111"}},
               {"primaryPhone", "999"}}),
       "999"},
      {"non-text slot: primary phone",
       Record({{"phone", Array{kABPhoneHomeFAXLabel, 12345}}, {"primaryPhone", "999"}}), "999"},
      {"empty slot, no primary phone", Record({{"phone", Array{kABPhoneHomeFAXLabel, ""}}}), std::nullopt},
      {"label last, nothing after",
       Record({{"phone", Array{"_$!<Mobile>!$_", "444", kABPhoneHomeFAXLabel}}, {"primaryPhone", "999"}}),
       std::nullopt},
      {"wrong label last: primary phone",
       Record({{"phone", Array{"_$!<Mobile>!$_", "444", kABPhoneWorkFAXLabel}}, {"primaryPhone", "999"}}),
       "999"},
      {"odd list, match before the end",
       Record({{"phone", Array{kABPhoneHomeFAXLabel, "111", kABPhoneHomeFAXLabel}}}), "111"},
      {"unreadable flags look for home fax",
       Record({{"personFlags", Data{1}}, {"organization", "Acme"}, {"phone", home_then_work}}), "111"},
      {"non-text primary phone", Record({{"phone", Array{}}, {"primaryPhone", 999}}), std::nullopt},
  };
  // As in the name test, each row stands alone and a failure prints both its description and the
  // number found.
  for (const TextCase& c : cases) {
    EXPECT_EQ(contacts::ForFaxABFile::faxNumberForFaxABFile(c.record), c.expected)
        << c.what << ": got " << Show(contacts::ForFaxABFile::faxNumberForFaxABFile(c.record));
  }
}

TEST(IsCompanyForFaxABFile, ReadsBitZeroOfPersonFlags) {
  // A table type of its own, because the answer is a plain bool: missing or unreadable flags mean
  // false here, not an absent result.
  const struct {
    const char* what;
    Dictionary record;
    bool expected;
  } cases[] = {
      {"missing", Record({{"organization", "Acme"}}), false},
      {"1", Record({{"personFlags", 1}}), true},
      {"33", Record({{"personFlags", 33}}), true},
      {"32", Record({{"personFlags", 32}}), false},
      {"-1", Record({{"personFlags", -1}}), true},
      {"text 1", Record({{"personFlags", "1"}}), true},
      {"text 2", Record({{"personFlags", "2"}}), false},
      {"text without digits", Record({{"personFlags", "yes"}}), false},
      {"integer wraps to 32 bits", Record({{"personFlags", platform::Integer{(__int128{1} << 32) + 1}}}),
       true},
      {"array", Record({{"personFlags", Array{1}}}), false},
      {"date", Record({{"personFlags", platform::Date{1}}}), false},
  };
  // Odd values are companies whatever their other bits: 33 is 32 + 1, -1 has every bit set, and
  // 2^32 + 1 leaves 1 in its low 32 bits. Text is read as a number, so "2" is even and "yes"
  // counts as no flag. An array holding 1 is not looked into.
  for (const auto& c : cases) {
    EXPECT_EQ(contacts::ForFaxABFile::isCompanyForFaxABFile(c.record), c.expected) << c.what;
  }
}

TEST(PlainLookups, GiveTheTextEntryOrNone) {
  // Suffix and title are both present and differ, so the checks can tell which entry an accessor
  // really reads.
  const Dictionary full =
      Record({{"organization", "Acme"}, {"jobTitle", "Sales"}, {"suffix", "Jr."}, {"title", "Dr."}});
  EXPECT_EQ(contacts::ForFaxABFile::companyForFaxABFile(full), "Acme");
  EXPECT_EQ(contacts::ForFaxABFile::divisionForFaxABFile(full), "Sales");
  EXPECT_EQ(contacts::ForFaxABFile::suffixForFaxABFile(full), "Jr.");
  // The title accessor looks at the suffix entry first, which is why "Jr." comes back and not
  // "Dr.".
  EXPECT_EQ(contacts::ForFaxABFile::titleForFaxABFile(full), "Jr.");

  const Dictionary title_only = Record({{"title", "Dr."}});
  // Only a record with no suffix entry lets the title entry through.
  EXPECT_EQ(contacts::ForFaxABFile::titleForFaxABFile(title_only), "Dr.");
  // The fallback runs one way: the suffix accessor does not borrow the title.
  EXPECT_EQ(contacts::ForFaxABFile::suffixForFaxABFile(title_only), std::nullopt);

  const Dictionary empty;
  // A missing entry gives none, not an empty text, so callers can tell an absent value from a
  // blank one.
  EXPECT_EQ(contacts::ForFaxABFile::companyForFaxABFile(empty), std::nullopt);
  EXPECT_EQ(contacts::ForFaxABFile::divisionForFaxABFile(empty), std::nullopt);
  EXPECT_EQ(contacts::ForFaxABFile::titleForFaxABFile(empty), std::nullopt);
  EXPECT_EQ(contacts::ForFaxABFile::suffixForFaxABFile(empty), std::nullopt);

  // Entries of another kind are not texts; a present suffix still hides the title.
  const Dictionary odd =
      Record({{"organization", 3}, {"jobTitle", Array{"Sales"}}, {"suffix", true}, {"title", "Dr."}});
  EXPECT_EQ(contacts::ForFaxABFile::companyForFaxABFile(odd), std::nullopt);
  // The text inside the array is not unwrapped, although it is the sole element.
  EXPECT_EQ(contacts::ForFaxABFile::divisionForFaxABFile(odd), std::nullopt);
  EXPECT_EQ(contacts::ForFaxABFile::suffixForFaxABFile(odd), std::nullopt);
  // The suffix is decided by presence before its kind is checked: true is present but no text, so
  // the answer is none and the readable "Dr." is not used.
  EXPECT_EQ(contacts::ForFaxABFile::titleForFaxABFile(odd), std::nullopt);
}

}  // namespace
