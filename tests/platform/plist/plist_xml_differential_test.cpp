// The XML property-list reader against the earlier, pugixml-based one: a table of tricky documents
// and random mutations of them must be accepted and refused alike, with the same values.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/plist/plist_reader.h"
#include "plist_test_util.h"
#include "support/pugixml_plist_reader.h"

namespace platform {
namespace {

using plist_test::Bytes;
using plist_test::CanonicalForm;
using testing_support::ExpectedXmlPropertyList;

// The value's canonical form, or "refused".
std::string Shown(const std::optional<Value>& value) { return value ? CanonicalForm(*value) : "refused"; }
std::string Shown(const platform::Result<Value>& value) { return value ? CanonicalForm(*value) : "refused"; }

// Whether the reader and the oracle agree on document; a failure shows both and the bytes.
::testing::AssertionResult Agrees(const std::string& document) {
  std::string error;
  const platform::Result<Value> read = plist_test::Noted(ParseXmlPropertyList(Bytes(document)), &error);
  const std::optional<Value> expected = ExpectedXmlPropertyList(Bytes(document));
  if (read.has_value() == expected.has_value() && (!read || *read == *expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "read " << Shown(read) << (read ? "" : " (" + error + ")") << ", expected " << Shown(expected)
         << "\n  document: " << plist_test::Hex(document);
}

// A document around one value, with the usual declaration.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist>" + body + "</plist>";
}

// text in UTF-16 (two bytes a character, from single bytes), little- or big-endian.
std::string Utf16(const std::string& text, bool big) {
  std::string out;
  for (const char c : text) out += big ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// text in UTF-32 (four bytes a character, from single bytes), little- or big-endian.
std::string Utf32(const std::string& text, bool big) {
  std::string out;
  for (const char c : text) out += big ? std::string{'\0', '\0', '\0', c} : std::string{c, '\0', '\0', '\0'};
  return out;
}

// The documents of the table, by what they try; each is also a seed of the mutations.
std::vector<std::string> TrickyDocuments() {
  const std::string nul(1, '\0');
  std::vector<std::string> documents = {
      // Entities and character references.
      Doc("<string>&lt;&gt;&amp;&quot;&apos;</string>"),
      Doc("<string>&foo; &AMP; &amp &am; &apos &quo; & &;</string>"),
      Doc("<string>&#; &#x; &#X41; &#65; &#x41; &#x1F600; &#0065; &#x00041; &#xa9;&#XA9;</string>"),
      Doc("<string>&amp;lt; &&amp; &#38;#60; &#x26;#x3C;</string>"),
      Doc("<string>&#x10FFFF;&#xE000;&#xFFFD;&#x10000;</string>"),
      Doc("<dict><key>a&amp;b&#33;</key><string>&lt;x&gt;</string></dict>"),
      Doc("<array>&#32;<true/>&#x20;&#10;&#13;&#9;</array>"),
      Doc("<array>&#65;<true/></array>"),
      Doc("<array>&amp;<true/></array>"),
      Doc("<integer>&#49;&#x32;</integer>"),
      Doc("<true>&#32;</true>"),
      Doc("<true>&#x41;</true>"),
      Doc("<data>SGVs&#x62;G8=</data>"),
      // References XML does not allow: refused whatever the earlier reader's pre-check found.
      Doc("<string>fax&#0;junk</string>"),
      Doc("<string>&#x100000041;</string>"),
      Doc("<string>&#4294967361;</string>"),
      "<plist a=\"<!--\"><string>fax&#0;junk</string></plist>",
      "<plist a=\"<![CDATA[\"><string>&#1;</string></plist>",
      "<plist a=\"&#0;\"><true/></plist>",
      Utf16("<plist><string>a&#0;b</string></plist>", false),
      Utf16("<plist><string>a&#xD800;b</string></plist>", true),
      // CDATA sections.
      Doc("<string><![CDATA[a]]>b<![CDATA[]]>c<![CDATA[<&>]]]></string>"),
      Doc("<string><![CDATA[a]]b]]]]></string>"),
      Doc("<string><![CDATA[a\r\nb\rc\n\r]]></string>"),
      Doc("<string><![CDATA[&#0;&amp;]]></string>"),
      "<![CDATA[ \t]]><plist><true/></plist>",
      "<![CDATA[x]]><plist><true/></plist>",
      "<plist><![CDATA[ ]]><true/><![CDATA[\n]]></plist>",
      "<plist><![CDATA[y]]><true/></plist>",
      Doc("<array><![CDATA[ ]]><true/></array>"),
      Doc("<array><![CDATA[z]]><true/></array>"),
      Doc("<string><![CDATA[unterminated</string>"),
      Doc("<string><![CDATA x]]></string>"),
      Doc("<string><![cdata[x]]></string>"),
      Doc("<true><![CDATA[ ]]></true>"),
      // Comments.
      Doc("<string>a<!-- c -->b</string>"),
      Doc("<array><!-- c --><true/><!----></array>"),
      "<!-- before --><plist><true/></plist><!-- after -->",
      Doc("<string><!---></string>"),
      Doc("<string><!----></string>"),
      Doc("<string><!-- -- --></string>"),
      Doc("<string><!-- unterminated</string>"),
      Doc("<string><!-x--></string>"),
      Doc("<string><!-- -->  </string>"),
      Doc("<string>  <!-- -->  </string>"),
      Doc("<string>a<!---->  </string>"),
      Doc("<string>  <![CDATA[]]></string>"),
      Doc("<string><![CDATA[]]>  </string>"),
      Doc("<string><?pi?>\t </string>"),
      // Processing instructions and declarations.
      Doc("<string>a<?pi x?>b</string>"),
      "<plist><?xml version=\"1.0\"?><true/></plist>",
      "<?xml-stylesheet href=\"a\"?><plist><true/></plist>",
      Doc("<string><?1bad?></string>"),
      Doc("<string><? pi?></string>"),
      Doc("<string><?pi</string>"),
      Doc("<string><?pi></string>?></string>"),
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xe9\xff</string></plist>",
      "<?xml version=\"1.0\" encoding='latin1'?><plist><string>caf\xe9</string></plist>",
      "<?xml version=\"1.0\" encoding = \"Iso-8859-1\" ?><plist><string>\xe9</string></plist>",
      "<?xml version=\"1.0\" encoding=\"LATIN1\"?><plist><key>\xe9</key></plist>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><string>\xe9</string></plist>",
      "<?xml version=\"1.0?\" encoding=\"ISO-8859-1\"?><plist><string>\xe9</string></plist>",
      "<?xml\tencoding=\"latin1\"?><plist><string>\xe9</string></plist>",
      "<?xml encoding=\"latin1\"?><plist><string>\xe9&#xe9;</string></plist>",
      // DOCTYPE declarations.
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
      "<plist><true/></plist>",
      "<!DOCTYPE plist [<!ENTITY x \"y\"> <!-- > --> <?pi > ?> '>' <!ELEMENT a (b)>]><plist><true/></plist>",
      "<!DOCTYPE plist [<![IGNORE[ <![ ]]> > ]]> ]><plist><true/></plist>",
      "<!DOCTYPE plist [<!ENTITY x \"&#0;\">]><plist><true/></plist>",
      "<!DOCTYPE a><!DOCTYPE b><plist><true/></plist><!DOCTYPE c>",
      "<plist><!DOCTYPE plist><true/></plist>",
      "<!DOCTYPE plist [<x>]><plist><true/></plist>",
      "<!DOCTYPE plist [<!-x>]><plist><true/></plist>",
      "<!DOCTYPE plist \"unterminated><plist><true/></plist>",
      "<!DOCTYPE plist [<!ENTITY x 'y'><plist><true/></plist>",
      "<!DOCTYPEplist><plist><true/></plist>",
      "<!doctype plist><plist><true/></plist>",
      // White space.
      Doc("<string>   </string>"),
      Doc("<string>\r\n</string>"),
      Doc("<string>\r</string>"),
      Doc("<string>\r\r\n\n\r</string>"),
      Doc("<string> a\r\nb </string>"),
      Doc("<string></string><!-- -->"),
      Doc("<key> </key>"),
      Doc("<dict><key> </key><string>\t</string><key></key><string/></dict>"),
      Doc("<integer> 1 </integer>"),
      Doc("<integer>\r1\r</integer>"),
      Doc("<true> </true>"),
      Doc("<false>\n</false>"),
      Doc("<array> <string> </string> <string> x </string> </array>"),
      "  \n<plist>\n\t<true/>\n</plist>\n\n",
      // Attributes.
      "<plist version=\"1.0\"><true/></plist>",
      "<plist a='1' b=\"2\" a='3'><true/></plist>",
      "<plist a=\"1\"b=\"2\"><true/></plist>",
      "<plist a = \"1\" ><true/></plist>",
      "<plist\ta\n=\r'1'\r\n/>",
      "<plist a><true/></plist>",
      "<plist a=1><true/></plist>",
      "<plist a=\"<>\"><true/></plist>",
      "<plist a=\"x\"/><true/>",
      "<plist a=\"x\" /><true/>",
      "<plist a=\"unterminated><true/></plist>",
      "<plist a=\"1\"-b=\"2\"><true/></plist>",
      "<plist a=\"&#65;&amp;\r\n\t\"><true/></plist>",
      Doc("<string x=\"1\">a</string>"),
      Doc("<true x=\"y\"/>"),
      Doc("<array a=\"b\"/>"),
      Doc("<dict k='v'><key a=\"b\">k</key><true c='d'/></dict>"),
      // Malformed documents and mismatched tags.
      "<plist><array><true/>",
      "<plist><array></dict></plist>",
      "<plist><true/></plist >",
      "<plist><true/></ plist>",
      "< plist><true/></plist>",
      "<plist><true/></plist\n\t>",
      "<plist><true/></plistx>",
      "<plist><true/></plis>",
      "<plist/>",
      "<plist></plist>",
      "<plist><true/></plist>junk",
      "junk<plist><true/></plist>",
      "junk &#0; & < plist>",
      "<plist><true/></plist><",
      "<plist><true/></plist><!",
      "<plist><true/></plist></plist>",
      "<plist><true/></plist><plist><true/></plist>",
      "<plist><true/></plist><true/>",
      "<plist><true/></plist>" + nul + "junk",
      "<plist><string>a" + nul + "b</string></plist>",
      "<plist><true/>" + nul + "</plist>",
      nul + "<plist><true/></plist>",
      "<plist><true/",
      "<plist><true/ >",
      "<plist><true /></plist>",
      "<plist><true/ ></plist>",
      "<plist><1/></plist>",
      "<plist><-a/></plist>",
      "<plist><:a/></plist>",
      "<plist><a.b-c_d:e/></plist>",
      "<plist><\xc3\xa9/></plist>",
      "<plist><\x80></\x80></plist>",
      "<plist><array\t/></plist>",
      "<plist><array\r\n></array\n></plist>",
      "<plist>text<true/></plist>",
      "<plist><true/>text</plist>",
      "<plist>&#32;<true/>&#10;</plist>",
      "<plist>&amp;<true/></plist>",
      "",
      "<",
      ">",
      "hello",
      "<plist>",
      "</plist>",
      // Encodings.
      "\xef\xbb\xbf" + Doc("<string>bom</string>"),
      "\xef\xbb\xbf\xef\xbb\xbf" + Doc("<string>two</string>"),
      "\xff\xfe" + Utf16("<plist><string>le</string></plist>", false),
      "\xfe\xff" + Utf16("<plist><string>be</string></plist>", true),
      Utf16("<plist><string>no mark</string></plist>", false),
      Utf16("<plist><string>no mark</string></plist>", true),
      Utf16("<?xml version=\"1.0\"?><plist><true/></plist>", false),
      Utf16("<plist><string>odd</string></plist>", false) + "x",
      "\xff\xfe" + Utf16("<plist><string>", false) + std::string("\x00\xd8", 2) +
          Utf16("x</string></plist>", false),
      "\xff\xfe" + Utf16("<plist><string>", false) + std::string("\x3d\xd8\x00\xde", 4) +
          Utf16("</string></plist>", false),
      "\xff\xfe" + Utf16("<plist><string>", false) + std::string("\x00\xdc", 2) +
          Utf16("</string></plist>", false),
      "\xff\xfe" + Utf16("<plist><string>&#xe9;</string></plist>", false),
      std::string("\x00\x00\xfe\xff", 4) + Utf32("<plist><string>32be</string></plist>", true),
      std::string("\xff\xfe\x00\x00", 4) + Utf32("<plist><string>32le</string></plist>", false),
      Utf32("<plist><string>no mark</string></plist>", true),
      Utf32("<plist><string>no mark</string></plist>", false),
      Utf32("<plist><string>", false) + std::string("\x00\xd8\x00\x00", 4) +
          Utf32("</string></plist>", false),
      Utf32("<plist><string>", false) + std::string("\x00\x00\x11\x00", 4) +
          Utf32("</string></plist>", false),
      Utf32("<plist><", false) + std::string("\x00\x00\x00\x80", 4) + Utf32("/></plist>", false),
      Utf32("<plist><string>cut", false) + "\x01\x02",
      std::string("<\0\0", 3),
      "<?",
      // Structure of the property list.
      "<string>bare</string>",
      "<plist><plist><true/></plist></plist>",
      "<key>x</key>",
      "<plist><key>x</key></plist>",
      "<plist><array><key>x</key></array></plist>",
      "<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer><key>a</key><integer>3</integer>"
      "</dict>",
      "<dict><key>CF$UID</key><integer>7</integer></dict>",
      "<dict><key>CF$UID</key><integer>-7</integer></dict>",
      "<dict><key>a</key></dict>",
      "<dict><true/></dict>",
      "<dict><key>a</key><key>b</key><true/></dict>",
      "<dict><key>a<b/></key><true/></dict>",
      "<dict><key>\xff</key><true/></dict>",
      Doc("<string>a<b/></string>"),
      Doc("<string><b></b></string>"),
      Doc("<integer>1<!-- -->2</integer>"),
      Doc("<integer>1<![CDATA[2]]>3</integer>"),
      Doc("<real>1.5</real><!-- -->"),
      Doc("<date>2001-01-01T00:00:00Z</date>"),
      Doc("<data>\n\tSGVs\n\tbG8=\n</data>"),
      Doc("<data>SGVsbG8==</data>"),
      Doc("<null/>"),
      Doc("<Array/>"),
  };
  // Dictionaries large enough to be indexed, with keys that come again.
  std::string dict = "<dict>";
  for (int i = 0; i < 40; ++i) {
    dict += "<key>k" + std::to_string(i % 13) + "</key><integer>" + std::to_string(i) + "</integer>";
  }
  documents.push_back(Doc(dict + "</dict>"));
  // Nesting at the reader's cap and past it, and elements below a leaf at that depth.
  for (const int levels : {kMaxPlistDepth, kMaxPlistDepth + 1}) {
    std::string nested;
    for (int i = 0; i < levels; ++i) nested += "<array>";
    nested += "<string>x</string>";
    for (int i = 0; i < levels; ++i) nested += "</array>";
    documents.push_back(Doc(nested));
  }
  std::string deep_leaf;
  for (int i = 0; i < kMaxPlistDepth; ++i) deep_leaf += "<array>";
  deep_leaf += "<string><b/></string>";
  for (int i = 0; i < kMaxPlistDepth; ++i) deep_leaf += "</array>";
  documents.push_back(Doc(deep_leaf));
  return documents;
}

TEST(PlistXmlDifferentialTest, TrickyDocumentsReadAsTheEarlierReaderReadThem) {
  for (const std::string& document : TrickyDocuments()) EXPECT_TRUE(Agrees(document));
}

// The one difference, on purpose: where the earlier reader's pre-check missed a reference to a
// forbidden character, pugixml decoded it (a NUL ending the string early); now it is refused.
TEST(PlistXmlDifferentialTest, ReferencesTheEarlierPreCheckMissedAreRefused) {
  const std::string hidden = "<plist a=\"<!--\"><string>fax&#0;junk</string></plist>";
  const std::optional<Value> earlier = testing_support::ParseXmlPropertyListWithPugixml(Bytes(hidden));
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(CanonicalForm(*earlier), "str:666178");
  std::string error;
  EXPECT_FALSE(plist_test::Noted(ParseXmlPropertyList(Bytes(hidden)), &error).has_value());
  EXPECT_EQ(error, "reference to a character XML does not allow");
  EXPECT_TRUE(testing_support::PugixmlDecodesForbiddenReference(Bytes(hidden)));
}

// The memory budget refuses at the same count of values as before: for elements that take more
// than 4 bytes a byte (a padded boolean, a padded empty array, each a value of ValueCost(0)), the
// first count of them whose values exceed MaxParsedBytes is where the earlier reader starts
// refusing, and both readers read that count and the one before it alike.
TEST(PlistXmlDifferentialTest, BudgetEdgesAgree) {
  for (const std::string element : {"<true/>   ", "<array/>  "}) {
    SCOPED_TRACE(element);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    const std::string tail = "</array></plist>\n";
    const auto document = [&](size_t count) {
      std::string text = head;
      text.reserve(head.size() + count * element.size() + tail.size());
      for (size_t i = 0; i < count; ++i) text += element;
      return text + tail;
    };
    // The array and its count elements, against the budget of the document's size.
    const auto over = [&](size_t count) {
      return ValueCost(0) * (count + 1) > MaxParsedBytes(head.size() + count * element.size() + tail.size());
    };
    size_t edge = 1;
    while (!over(edge)) edge *= 2;
    for (size_t step = edge / 2; step > 0; step /= 2) {
      if (!over(edge - step)) continue;
      edge -= step;
    }
    ASSERT_TRUE(over(edge) && !over(edge - 1));
    const std::string below = document(edge - 1);
    const std::string at = document(edge);
    EXPECT_TRUE(testing_support::ParseXmlPropertyListWithPugixml(Bytes(below)).has_value());
    EXPECT_FALSE(testing_support::ParseXmlPropertyListWithPugixml(Bytes(at)).has_value());
    EXPECT_TRUE(Agrees(below));
    EXPECT_TRUE(Agrees(at));
    std::string error;
    EXPECT_FALSE(plist_test::Noted(ParseXmlPropertyList(Bytes(at)), &error).has_value());
    EXPECT_EQ(error, "values too large for the document's size");
  }
}

// Pieces that the mutations insert: markup of every kind the grammar knows.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "<",
      ">",
      "/>",
      "</",
      "<!--",
      "-->",
      "<![CDATA[",
      "]]>",
      "<?",
      "?>",
      "<!DOCTYPE",
      "[",
      "]",
      "&",
      "&amp;",
      "&lt;",
      "&#",
      "&#x",
      ";",
      "&#0;",
      "&#32;",
      "&#x20;",
      "&#65;",
      "\"",
      "'",
      "=",
      " ",
      "\t",
      "\r",
      "\n",
      "\r\n",
      "<array>",
      "</array>",
      "<dict>",
      "</dict>",
      "<key>a</key>",
      "<true/>",
      "<string>",
      "</string>",
      "<plist>",
      "</plist>",
      "<integer>1</integer>",
      "a=\"1\"",
      std::string(1, '\0'),
      "\xef\xbb\xbf",
      "\xe9",
      "<?xml version=\"1.0\" encoding=\"latin1\"?>",
      std::string("<\0", 2),
  };
  return pieces;
}

// A random change to document: a piece inserted, a range removed or repeated, or a byte changed.
void Mutate(std::mt19937& random, std::string* document) {
  const auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(random); };
  const size_t at = pick(document->size());
  switch (pick(3)) {
    case 0:
      document->insert(at, Pieces()[pick(Pieces().size() - 1)]);
      break;
    case 1:
      document->erase(at, pick(8));
      break;
    case 2:
      if (at < document->size()) document->insert(at, document->substr(at, pick(16)));
      break;
    default:
      if (at < document->size()) (*document)[at] = static_cast<char>(pick(255));
      break;
  }
}

// Mutations of the table's documents, a few changes each; the seed is fixed so a failure repeats.
TEST(PlistXmlDifferentialTest, RandomMutationsReadAsTheEarlierReaderReadThem) {
  const std::vector<std::string> seeds = TrickyDocuments();
  std::mt19937 random(20240611);
  size_t disagreements = 0;
  for (int round = 0; round < 30000 && disagreements < 10; ++round) {
    std::string document = seeds[round % seeds.size()];
    if (document.size() > 4096) continue;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) Mutate(random, &document);
    const ::testing::AssertionResult agrees = Agrees(document);
    if (!agrees) ++disagreements;
    EXPECT_TRUE(agrees) << "round " << round;
  }
}

}  // namespace
}  // namespace platform
