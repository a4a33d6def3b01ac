// Tests of the XML property-list reader: value forms, refusals, documents and hostile nesting.
#include <gtest/gtest.h>

#include "platform/plist/plist_reader.h"
#include "plist_test_util.h"

namespace platform {
namespace {

using plist_test::Bytes;
using plist_test::CanonicalForm;
using plist_test::kOracle;  // the value plistlib reads from the same document

// Expected value of a row the reader has to turn down. Read gives the same marker when parsing
// yields no value, so refusals and successes go through one comparison.
constexpr char kRefused[] = "";

// A whole document around one value.
std::string Doc(const std::string& body) {
  // The line breaks put white space on both sides of body, so each row built with Doc also needs
  // the reader to skip white space between the plist tags and the value. Rows about the prolog,
  // the root or the encoding spell out their documents instead.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// One row of a table. The name only labels a failure, and document holds raw bytes, which may
// include zero bytes or invalid UTF-8.
struct Case {
  const char* name;
  std::string document;
  std::string expected;  // canonical form, kRefused or kOracle
};

// Reads document and gives its canonical form, or kRefused.
std::string Read(const std::string& document) {
  // The reason for a refusal is dropped here, so table rows can't tell one refusal from another.
  // Tests that care about the message call the parser directly through plist_test::Noted.
  const platform::Result<Value> value = ParseXmlPropertyList(Bytes(document));
  return value ? CanonicalForm(*value) : kRefused;
}

// Checks every case, asking plistlib once for all oracle rows.
void Check(const std::vector<Case>& cases) {
  // The lambda compares with its expected argument and not with c.expected, because a kOracle row
  // holds only a marker there; CheckRows passes in the value to compare with.
  plist_test::CheckRows<Case>(cases, &Case::document, [](const Case& c, const std::string& expected) {
    EXPECT_EQ(Read(c.document), expected) << c.name;
  });
}

// Accepted integers run from -2^63 to 2^64-1, the signed and unsigned 64-bit ranges joined. Both
// ends are tested in decimal and hexadecimal, each with the first number beyond it:
// 18446744073709551615 is read and 18446744073709551616 refused. A sign goes before the 0x prefix,
// never after it, and white space is allowed around the number but not inside it.
TEST(PlistXmlReaderTest, Integers) {
  Check({
      {"decimal", Doc("<integer>42</integer>"), "int:42"},
      {"white space around", Doc("<integer> \n42\t</integer>"), "int:42"},
      {"plus sign", Doc("<integer>+7</integer>"), kOracle},
      {"minus zero", Doc("<integer>-0</integer>"), "int:0"},
      {"leading zeros", Doc("<integer>007</integer>"), kOracle},
      {"hex", Doc("<integer>0x1F</integer>"), "int:31"},
      {"hex upper", Doc("<integer>0XfF</integer>"), kOracle},
      {"negative hex minimum", Doc("<integer>-0x8000000000000000</integer>"), "int:-9223372036854775808"},
      {"hex unsigned maximum", Doc("<integer>0xFFFFFFFFFFFFFFFF</integer>"), "int:18446744073709551615"},
      {"unsigned maximum", Doc("<integer>18446744073709551615</integer>"), kOracle},
      {"signed minimum", Doc("<integer>-9223372036854775808</integer>"), kOracle},
      {"junk after digits", Doc("<integer>12abc</integer>"), kRefused},
      {"empty", Doc("<integer></integer>"), kRefused},
      {"bare hex prefix", Doc("<integer>0x</integer>"), kRefused},
      {"bare sign", Doc("<integer>-</integer>"), kRefused},
      {"inner space", Doc("<integer>1 2</integer>"), kRefused},
      {"underscore", Doc("<integer>1_000</integer>"), kRefused},
      {"fraction", Doc("<integer>1.5</integer>"), kRefused},
      {"sign after hex prefix", Doc("<integer>0x-5</integer>"), kRefused},
      {"2^64", Doc("<integer>18446744073709551616</integer>"), kRefused},
      {"below -2^63", Doc("<integer>-9223372036854775809</integer>"), kRefused},
      {"hex 2^64", Doc("<integer>0x10000000000000000</integer>"), kRefused},
      {"hex below -2^63", Doc("<integer>-0x8000000000000001</integer>"), kRefused},
      {"huge", Doc("<integer>99999999999999999999999999999999999999999999</integer>"), kRefused},
  });
}

TEST(PlistXmlReaderTest, Reals) {
  // Numbers too large or too small for a double are not refused but must agree with plistlib.
  // Forms that C's strtod would take, such as the hex float 0x1p3, or would stop partway through,
  // such as 1.5x, are refused.
  Check({
      {"fraction", Doc("<real>1.5</real>"), "real:3ff8000000000000"},
      {"negative zero", Doc("<real>-0.0</real>"), "real:8000000000000000"},
      {"integer form", Doc("<real>5</real>"), kOracle},
      {"leading point", Doc("<real>.5</real>"), kOracle},
      {"trailing point", Doc("<real>5.</real>"), kOracle},
      {"exponent", Doc("<real> 2.5E-3 </real>"), kOracle},
      {"plus sign", Doc("<real>+1e+2</real>"), kOracle},
      {"smallest subnormal", Doc("<real>5e-324</real>"), kOracle},
      {"nan", Doc("<real>nan</real>"), "real:7ff8000000000000"},
      {"NaN", Doc("<real>NaN</real>"), kOracle},
      {"inf", Doc("<real>inf</real>"), "real:7ff0000000000000"},
      {"-inf", Doc("<real>-inf</real>"), "real:fff0000000000000"},
      {"+infinity", Doc("<real>+infinity</real>"), kOracle},
      {"-Infinity", Doc("<real>-Infinity</real>"), kOracle},
      {"overflow", Doc("<real>1e999</real>"), kOracle},
      {"negative overflow", Doc("<real>-123.4e400</real>"), kOracle},
      {"underflow", Doc("<real>1e-999</real>"), kOracle},
      {"negative underflow", Doc("<real>-0.000001e-400</real>"), kOracle},
      {"zero with huge exponent", Doc("<real>0.000e99999</real>"), kOracle},
      {"words", Doc("<real>abc</real>"), kRefused},
      {"junk after number", Doc("<real>1.5x</real>"), kRefused},
      {"empty", Doc("<real></real>"), kRefused},
      {"exponent without digits", Doc("<real>1e</real>"), kRefused},
      {"hex float", Doc("<real>0x1p3</real>"), kRefused},
      {"double sign", Doc("<real>--1</real>"), kRefused},
      {"nan with junk", Doc("<real>nanx</real>"), kRefused},
      {"point alone", Doc("<real>.</real>"), kRefused},
  });
}

// The canonical form of a date counts microseconds from 2001-01-01T00:00:00Z, negative before it:
// one second earlier is -1000000. Year one lies 2000 Gregorian years back, five cycles of 146097
// days, which makes 730485 days or 63113904000 seconds.
TEST(PlistXmlReaderTest, Dates) {
  // The refused rows fix the format: every field has its full width and is digits only, the T and
  // Z are required, and fractions of a second are not allowed. Day limits follow the Gregorian
  // rule, so February 29 exists in 2000 but not in 1900 or 2001. Second 60 is refused, so leap
  // seconds can't be written.
  Check({
      {"reference date", Doc("<date>2001-01-01T00:00:00Z</date>"), "date:0"},
      {"second before", Doc("<date>2000-12-31T23:59:59Z</date>"), "date:-1000000"},
      {"leap day", Doc("<date>2000-02-29T12:00:00Z</date>"), kOracle},
      {"year one", Doc("<date>0001-01-01T00:00:00Z</date>"), "date:-63113904000000000"},
      {"three-digit year", Doc("<date>0999-06-15T01:02:03Z</date>"), kOracle},
      {"last second", Doc("<date>9999-12-31T23:59:59Z</date>"), kOracle},
      {"white space around", Doc("<date>\n 1970-01-01T00:00:00Z </date>"), "date:-978307200000000"},
      {"month 13", Doc("<date>2001-13-01T00:00:00Z</date>"), kRefused},
      {"day 0", Doc("<date>2001-01-00T00:00:00Z</date>"), kRefused},
      {"Feb 29 of a common year", Doc("<date>2001-02-29T00:00:00Z</date>"), kRefused},
      {"Feb 29 of 1900", Doc("<date>1900-02-29T00:00:00Z</date>"), kRefused},
      {"hour 24", Doc("<date>2001-01-01T24:00:00Z</date>"), kRefused},
      {"minute 60", Doc("<date>2001-01-01T00:60:00Z</date>"), kRefused},
      {"second 60", Doc("<date>2001-01-01T00:00:60Z</date>"), kRefused},
      {"no zone", Doc("<date>2001-01-01T00:00:00</date>"), kRefused},
      {"space for T", Doc("<date>2001-01-01 00:00:00Z</date>"), kRefused},
      {"short year", Doc("<date>01-01-01T00:00:00Z</date>"), kRefused},
      {"short month", Doc("<date>2001-1-01T00:00:00Z</date>"), kRefused},
      {"fraction", Doc("<date>2001-01-01T00:00:00.5Z</date>"), kRefused},
      {"signs in fields", Doc("<date>2001-+1-01T00:00:00Z</date>"), kRefused},
  });
}

// Data and strings appear as hexadecimal bytes in the canonical form. White space is ignored
// inside data but kept in a string, where three spaces give 202020.
TEST(PlistXmlReaderTest, DataStringsAndBooleans) {
  // Padding may be left out, but when present it must complete the last group of four. SGVsbG8
  // ends in three letters, 18 bits, which give the two bytes 6c6f; SGVsb leaves one letter, 6
  // bits, too few for a byte, and is refused. In the control character row a letter that is not a
  // hex digit has to follow \x01, since C++ would otherwise take it into the escape.
  Check({
      {"data", Doc("<data>SGVsbG8=</data>"), "data:48656c6c6f"},
      {"data with white space", Doc("<data>\n\tSGVs\n\tbG8=\r\n </data>"), "data:48656c6c6f"},
      {"data without padding", Doc("<data>SGVsbG8</data>"), "data:48656c6c6f"},
      {"data two pads", Doc("<data>SGVsbA==</data>"), "data:48656c6c"},
      {"empty data", Doc("<data></data>"), "data:"},
      {"empty data element", Doc("<data/>"), "data:"},
      {"data bad letter", Doc("<data>SGVsbG8*</data>"), kRefused},
      {"data one letter over", Doc("<data>SGVsb</data>"), kRefused},
      {"data too much padding", Doc("<data>SGVsbG8==</data>"), kRefused},
      {"data after padding", Doc("<data>SGVs=bG8</data>"), kRefused},
      {"padding alone", Doc("<data>====</data>"), kRefused},
      {"string of spaces", Doc("<string>   </string>"), "str:202020"},
      {"empty string element", Doc("<string/>"), "str:"},
      {"entities", Doc("<string>a&amp;b&lt;&gt;&#13;&#x1F600;&quot;</string>"), kOracle},
      {"CDATA", Doc("<string><![CDATA[<x>&]]></string>"), kOracle},
      {"comment inside", Doc("<string>a<!-- c -->b</string>"), kOracle},
      {"CR LF in text", Doc("<string>a\r\nb\rc</string>"), kOracle},
      {"raw control character", Doc("<string>a\x01z</string>"), kRefused},
      {"astral", Doc("<string>\xf0\x9f\x98\x80</string>"), kOracle},
      {"element in string", Doc("<string>a<b/></string>"), kRefused},
      {"invalid UTF-8", Doc("<string>\xff</string>"), kRefused},
      {"UTF-8 surrogate", Doc("<string>\xed\xa0\x80</string>"), kRefused},
      {"true", Doc("<true/>"), "true"},
      {"false", Doc("<false></false>"), "false"},
      {"true with text", Doc("<true>x</true>"), kRefused},
      {"unknown element", Doc("<null/>"), kRefused},
  });
}

// Dictionaries keep the order of the document, not a sorted one, and their keys are shown as
// hexadecimal bytes. A dictionary becomes a UID only if CF$UID is its sole key and holds a
// non-negative integer; otherwise it stays a dictionary, with that key shown as 434624554944.
TEST(PlistXmlReaderTest, Containers) {
  // The document sets a to 1, b to 2 and then a to 3. The last value wins but the key keeps its
  // first place, so a, shown as 61, comes before b, shown as 62. The same document is also checked
  // against plistlib.
  const std::string dict_abc = "{61=int:3,62=int:2}";
  Check({
      {"empty array", Doc("<array/>"), "[]"},
      {"array with spaces", Doc("<array>\n <integer>1</integer>\n <string>x</string> </array>"), kOracle},
      {"empty dict", Doc("<dict></dict>"), "{}"},
      {"dict keeps key order", Doc("<dict><key>z</key><true/><key>a</key><false/></dict>"),
       "{7a=true,61=false}"},
      {"duplicate key",
       Doc("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
           "<key>a</key><integer>3</integer></dict>"),
       dict_abc},
      {"duplicate key agrees with plistlib",
       Doc("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
           "<key>a</key><integer>3</integer></dict>"),
       kOracle},
      {"empty key", Doc("<dict><key/><string>v</string></dict>"), "{=str:76}"},
      {"UID", Doc("<dict><key>CF$UID</key><integer>5</integer></dict>"), "uid:5"},
      {"UID maximum", Doc("<dict><key>CF$UID</key><integer>18446744073709551615</integer></dict>"),
       "uid:18446744073709551615"},
      {"negative CF$UID stays a dict", Doc("<dict><key>CF$UID</key><integer>-1</integer></dict>"),
       "{434624554944=int:-1}"},
      {"CF$UID string stays a dict", Doc("<dict><key>CF$UID</key><string>5</string></dict>"),
       "{434624554944=str:35}"},
      {"CF$UID with company stays a dict",
       Doc("<dict><key>CF$UID</key><integer>5</integer><key>x</key><true/></dict>"), kOracle},
      {"key without value", Doc("<dict><key>a</key></dict>"), kRefused},
      {"value without key", Doc("<dict><string>a</string></dict>"), kRefused},
      {"two keys in a row", Doc("<dict><key>a</key><key>b</key><true/></dict>"), kRefused},
      {"key in array", Doc("<array><key>a</key></array>"), kRefused},
      {"text in dict", Doc("<dict>x<key>a</key><true/></dict>"), kRefused},
      {"text in array", Doc("<array><true/>x</array>"), kRefused},
      {"element in key", Doc("<dict><key>a<b/></key><true/></dict>"), kRefused},
  });
}

// These rows vary what surrounds the value: prolog, encoding, root element and the number of
// values. The plist element may be missing, but if present it has to hold exactly one value.
TEST(PlistXmlReaderTest, Documents) {
  // UTF-16LE with its byte order mark, holding an e-acute.
  std::string utf16 = "\xff\xfe";
  // For an ASCII character the UTF-16LE code unit is the character's byte followed by a zero byte,
  // so this loop is right for ASCII text only.
  for (char c : std::string("<plist><string>")) utf16 += std::string{c, '\0'};
  // The length is given because the second byte is zero, and a string built from the bare literal
  // would end before it. The code unit is U+00E9, which the reader must give in UTF-8 as c3a9.
  utf16 += std::string("\xe9\x00", 2);
  for (char c : std::string("</string></plist>")) utf16 += std::string{c, '\0'};
  Check({
      {"with DOCTYPE",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
       "version=\"1.0\"><string>x</string></plist>",
       "str:78"},
      {"byte order mark", "\xef\xbb\xbf" + Doc("<string>x</string>"), "str:78"},
      {"UTF-16 document", utf16, "str:c3a9"},
      {"bare value without plist", "<string>x</string>", "str:78"},
      {"empty plist", "<plist></plist>", kRefused},
      {"two values", Doc("<true/><false/>"), kRefused},
      {"text beside the value", Doc("x<true/>"), kRefused},
      {"two roots", "<plist><true/></plist><plist><true/></plist>", kRefused},
      {"not XML", "hello", kRefused},
      {"empty input", "", kRefused},
      {"unclosed", "<plist><array><true/>", kRefused},
      {"mismatched tags", "<plist><array></dict></plist>", kRefused},
  });
}

// A character reference names a character of the document, so one to a character XML does not
// allow makes the document unreadable; it must never end a string early.
TEST(PlistXmlReaderTest, CharacterReferencesToForbiddenCharactersAreRefused) {
  // In UTF-16 the letters of the reference have zero bytes between them, so a byte search for the
  // reference as written in ASCII would miss it. Nor does a zero byte in the input show a
  // forbidden NUL, as every ASCII character here brings one.
  std::string utf16 = "\xff\xfe";
  for (char c : std::string("<plist><string>a&#0;b</string></plist>")) utf16 += std::string{c, '\0'};
  // XML 1.0 allows tab, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF, and
  // the rows test the edges of these ranges; 57343 is U+DFFF, the last surrogate. The number too
  // big for 64 bits must not wrap round to an allowed character. In the last three rows the same
  // letters are not a reference: they stand in CDATA, in a comment, or after an escaped ampersand,
  // and so must not cause a refusal.
  Check({
      {"NUL in a string", Doc("<string>fax&#0;junk</string>"), kRefused},
      {"NUL in hexadecimal", Doc("<string>fax&#x0;</string>"), kRefused},
      {"NUL in a key", Doc("<dict><key>a&#0;</key><true/></dict>"), kRefused},
      {"NUL in an attribute", "<plist version=\"&#0;\"><true/></plist>", kRefused},
      {"NUL in a UTF-16 document", utf16, kRefused},
      {"other C0 controls", Doc("<string>&#1;</string>"), kRefused},
      {"unit separator", Doc("<string>&#x1F;</string>"), kRefused},
      {"escape with leading zeros", Doc("<string>&#x00001b;</string>"), kRefused},
      {"high surrogate", Doc("<string>&#xD800;</string>"), kRefused},
      {"low surrogate", Doc("<string>&#57343;</string>"), kRefused},
      {"U+FFFE", Doc("<string>&#xFFFE;</string>"), kRefused},
      {"U+FFFF", Doc("<string>&#xffff;</string>"), kRefused},
      {"beyond U+10FFFF", Doc("<string>&#x110000;</string>"), kRefused},
      {"a number that overflows", Doc("<string>&#99999999999999999999;</string>"), kRefused},
      {"tab, LF, CR", Doc("<string>&#9;&#10;&#xD;</string>"), kOracle},
      {"the first allowed after the controls", Doc("<string>&#x20;&#xD7FF;&#xE000;</string>"), kOracle},
      {"the last allowed", Doc("<string>&#xFFFD;&#x10000;&#x10FFFF;</string>"), kOracle},
      {"a forbidden one in CDATA is text", Doc("<string><![CDATA[&#0;]]></string>"), kOracle},
      {"a forbidden one in a comment is none", Doc("<!-- &#0; --><string>x</string>"), kOracle},
      {"escaped ampersand before #0;", Doc("<string>&amp;#0;</string>"), kOracle},
  });
}

// What XML refuses is refused, what plistlib reads of XML is read (its value where it reads one).
TEST(PlistXmlReaderTest, ConformsToXml) {
  // This DOCTYPE names an external DTD. A non-validating XML parser may then skip an undefined
  // entity instead of reporting an error, since the DTD could declare it, so the undefined entity
  // is tested both with and without this line. The DOCTYPE by itself must not cause a refusal.
  const std::string apple_doctype =
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
  std::string lone_surrogate = "\xff\xfe";
  for (char c : std::string("<plist><string>")) lone_surrogate += std::string{c, '\0'};
  // These bytes are the code unit D800, a high surrogate. The zero byte comes first, so without
  // the explicit length nothing would be appended and the row would test an ordinary string.
  lone_surrogate += std::string("\x00\xd8", 2);
  // The x right after the high surrogate is not a low surrogate, so the pair stays broken.
  for (char c : std::string("x</string></plist>")) lone_surrogate += std::string{c, '\0'};
  // Entity a is four characters long, and each of the nine entities b to j repeats the one before
  // it ten times. Expanding j would give 10^9 copies of haha, about 4 GB, from a document of under
  // a thousand bytes.
  std::string laughs = "<!DOCTYPE plist [<!ENTITY a \"haha\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"";
    // With i = 1 this writes ten references to a into the value of b; with i = 9 it writes ten
    // references to i into j.
    for (int j = 0; j < 10; ++j) laughs += "&" + std::string(1, static_cast<char>('a' + i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><plist><string>&j;</string></plist>";
  // Entities declared in the document are refused when used, even the harmless internal one that
  // XML itself permits. In the rows with white space beside a comment, CDATA or a processing
  // instruction, the parser may deliver the text in several parts, and a part that is only white
  // space still counts: the key fax followed by a space is 66617820.
  Check({
      {"text outside the root", Doc("<true/>") + "junk", kRefused},
      {"text before the root", "junk<plist><true/></plist>", kRefused},
      {"a second root", "<plist><true/></plist><plist><true/></plist>", kRefused},
      {"'<' in an attribute value", "<plist a=\"<\"><true/></plist>", kRefused},
      {"a repeated attribute", "<plist a='1' a='2'><true/></plist>", kRefused},
      {"a late XML declaration", "<plist><?xml version=\"1.0\"?><true/></plist>", kRefused},
      {"'--' in a comment", Doc("<string><!-- -- --></string>"), kRefused},
      {"']]>' in text", Doc("<string>a]]>b</string>"), kRefused},
      {"raw U+FFFE", Doc("<string>\xef\xbf\xbe</string>"), kRefused},
      {"raw escape", Doc("<string>\x1b</string>"), kRefused},
      {"a bare '&'", Doc("<string>a & b</string>"), kRefused},
      {"an undefined entity", Doc("<string>&e;</string>"), kRefused},
      {"an undefined entity beside an external DTD", apple_doctype + "<plist><string>&e;</string></plist>",
       kRefused},
      {"an unpaired UTF-16 surrogate", lone_surrogate, kRefused},
      {"a DOCTYPE without a name", "<!DOCTYPE><plist><true/></plist>", kRefused},
      {"a DOCTYPE after the root", "<plist><true/></plist><!DOCTYPE plist>", kRefused},
      {"an internal entity", "<!DOCTYPE plist [<!ENTITY e \"fax\">]><plist><string>&e;</string></plist>",
       kRefused},
      {"an external entity",
       "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><plist><string>&e;</string></plist>",
       kRefused},
      {"a parameter entity", "<!DOCTYPE plist [<!ENTITY % p \"x\"> %p;]><plist><true/></plist>", kRefused},
      {"billion laughs", laughs, kRefused},
      {"white space beside a comment is kept", Doc("<dict><key>fax<!-- --> </key><true/></dict>"),
       "{66617820=true}"},
      {"white space beside CDATA", Doc("<string> <![CDATA[]]> </string>"), kOracle},
      {"white space beside a PI", Doc("<string>\t<?pi?> </string>"), kOracle},
      {"UTF-8 mark with a Latin-1 declaration",
       "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xc3\xa9</string></plist>",
       kOracle},
      {"Latin-1 by Python's name",
       "<?xml version=\"1.0\" encoding=\"latin1\"?><plist><string>\xe9</string></plist>", "str:c3a9"},
      {"the Apple DOCTYPE", apple_doctype + "<plist version=\"1.0\"><true/></plist>", "true"},
  });
}

// Texts longer than the short ones the reader copies, and a document longer than one piece of
// what the XML parser is given at a time, with text and markup across the pieces' edges.
TEST(PlistXmlReaderTest, LongTextsAndLongDocuments) {
  const std::string long_key(5000, 'k');
  std::string long_text;
  // Each round reads as five characters: a, an ampersand, one LF for the CR LF, b and a less-than
  // sign. The 10000 characters of text are thus interrupted throughout by references, line ends
  // and CDATA.
  for (int i = 0; i < 2000; ++i) long_text += "a&amp;\r\nb<![CDATA[<]]>";
  std::string data;
  // SGVs is a full group of four letters and gives three bytes, so the 2000 lines decode to 6000
  // bytes with no padding.
  for (int i = 0; i < 2000; ++i) data += "SGVs\n";
  std::string across = "<array>";
  // The numbers are all different and grow from one to six digits, so text lost, doubled or moved
  // at an edge between pieces changes the result, and the tags don't repeat at one fixed distance.
  for (int i = 0; i < 180000; ++i) across += "<string>" + std::to_string(i) + "</string><!-- c -->";
  // One string of 5 MiB, between about 5.8 MB of short strings and 4.4 MB of integers, brings the
  // whole document to about 15.5 MB.
  across += "<string>" + std::string(5u << 20, 'x') + "</string>";
  for (int i = 0; i < 180000; ++i) across += "<integer>" + std::to_string(i) + "</integer>";
  across += "</array>";
  // All rows go to the oracle, as the expected forms are too long to write out. Long text is tried
  // as key, string and data, and the short string between long ones would show text left over from
  // its neighbour.
  Check({
      {"long key, strings and data",
       Doc("<dict><key>" + long_key + "</key><string>" + long_text + "</string><key>" + long_text +
           "</key><string>" + std::string(4097, 'y') + "</string><key>d</key><data>" + data +
           "</data></dict>"),
       kOracle},
      {"many long strings in a row",
       Doc("<array><string>" + std::string(4097, 'a') + "</string><string>" + std::string(9000, 'b') +
           "</string><string>short</string><string>" + long_text + "</string></array>"),
       kOracle},
      {"a document of several pieces", Doc(across), kOracle},
  });
}

// n nested arrays around an integer.
std::string Nested(size_t n) {
  // Only the arrays count towards n: Nested(2) is an integer in an array in an array, inside the
  // plist element. Nested(0) is the bare integer.
  std::string document = "<plist>";
  for (size_t i = 0; i < n; ++i) document += "<array>";
  document += "<integer>1</integer>";
  for (size_t i = 0; i < n; ++i) document += "</array>";
  return document + "</plist>";
}

// Recursion over the levels in the reader could exhaust the stack on the deepest documents and
// crash the test program instead of failing a check. The last document is cut within its 1,400,000
// characters of opening array tags, so it ends without a single closing tag.
TEST(PlistXmlReaderTest, NestingIsCappedWithoutRecursion) {
  std::string error;
  // The cap is inclusive: exactly kMaxPlistDepth arrays around an integer are still read. The
  // noted error is printed if this fails.
  EXPECT_TRUE(plist_test::Noted(ParseXmlPropertyList(Bytes(Nested(kMaxPlistDepth))), &error).has_value())
      << error;
  // One level more must fail because of the cap and not for some other reason, which is why the
  // message is compared as well.
  EXPECT_FALSE(
      plist_test::Noted(ParseXmlPropertyList(Bytes(Nested(kMaxPlistDepth + 1))), &error).has_value());
  EXPECT_EQ(error, "nested too deeply");
  // 200,000 levels (about 3 MB) are refused cleanly, as are dictionaries nested the same way.
  EXPECT_FALSE(ParseXmlPropertyList(Bytes(Nested(200000))).has_value());
  // Each dictionary is the value of key k in the one around it, so depth grows through dictionary
  // values as it does through array elements above.
  std::string dicts = "<plist>";
  for (int i = 0; i < 200000; ++i) dicts += "<dict><key>k</key>";
  dicts += "<true/>";
  for (int i = 0; i < 200000; ++i) dicts += "</dict>";
  EXPECT_FALSE(ParseXmlPropertyList(Bytes(dicts + "</plist>")).has_value());
  // An unclosed deep document as well.
  EXPECT_FALSE(ParseXmlPropertyList(Bytes(Nested(200000).substr(0, 1000000))).has_value());
}

// ParsePropertyList is given only bytes and no format, so the choice has to come from how the
// input begins.
TEST(PlistXmlReaderTest, ParsePropertyListChoosesXmlByContent) {
  // If parsing fails, the fallback is a string value, whose canonical form starts with str: and
  // can't equal the expected text. The check then fails normally, with no access to a missing
  // value.
  EXPECT_EQ(CanonicalForm(ParsePropertyList(Bytes(Doc("<integer>1</integer>"))).value_or(Value("none"))),
            "int:1");
  // White space may come before the root only because this document has no XML declaration, which
  // would have to be at the very start.
  EXPECT_EQ(CanonicalForm(ParsePropertyList(Bytes("  \n<plist><true/></plist>")).value_or(Value("none"))),
            "true");
  std::string error;
  // The input starts with the marker of a binary property list but goes on as XML. Read as XML it
  // would be refused too, for the text before the root, so the test asks only for a refusal with
  // some message.
  EXPECT_FALSE(
      plist_test::Noted(ParsePropertyList(Bytes("bplist01<plist><true/></plist>")), &error).has_value());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
