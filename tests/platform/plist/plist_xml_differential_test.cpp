// The XML property-list reader against Python's plistlib: a table of tricky documents, documents
// written from random values, and random mutations of both must be read alike, refused alike where
// their XML is not well-formed, and refused by us beyond that only by a rule of our own.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"
#include "platform/utf8.h"
#include "plist_test_util.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using plist_test::Bytes;
using plist_test::CanonicalForm;

// The value as plistlib reads its XML form: a UID is the CF$UID dictionary that carries it.
Value AsPlistlibReadsIt(const Value& value) {
  if (const Uid* uid = value.AsUid()) {
    Dictionary d;
    d.Set("CF$UID", Integer{uid->value});
    return Value(d);
  }
  if (const Array* array = value.AsArray()) {
    Array out;
    for (const Value& item : *array) out.push_back(AsPlistlibReadsIt(item));
    return Value(out);
  }
  if (const Dictionary* dictionary = value.AsDictionary()) {
    Dictionary out;
    for (const auto& [key, item] : dictionary->entries()) out.Set(key, AsPlistlibReadsIt(item));
    return Value(out);
  }
  return value;
}

// Whether our reason for a refusal is one of XML's (the document is not XML we read) rather than
// one of our property-list rules.
bool IsXmlReason(const std::string& reason) {
  return reason.starts_with("not well-formed XML") ||
         reason == "reference to a character XML does not allow" || reason == "entity declaration" ||
         reason == "reference to an undeclared entity";
}

// Whether we read document as plistlib does, given plistlib's line for it (xml-canon):
// - where expat, as plistlib sets it up, refuses the XML (not well-formed, an entity declared), we
//   refuse it;
// - what we read, plistlib reads as the same value;
// - where plistlib reads the XML, we refuse only by a property-list rule of our own, for a
//   reference to an undeclared entity, which plistlib's expat drops in a document with an external
//   DTD and we refuse as XML does without one, or for a UTF-16 surrogate without its pair, which
//   its expat pairs with whatever unit follows.
::testing::AssertionResult ReadsAsPlistlib(const std::string& document, const std::string& oracle) {
  std::string error;
  const platform::Result<Value> read = plist_test::Noted(ParseXmlPropertyList(Bytes(document)), &error);
  const std::string ours = read ? CanonicalForm(AsPlistlibReadsIt(*read)) : "refused (" + error + ")";
  bool agrees = false;
  if (oracle == "xml-refused") {
    agrees = !read;
  } else if (read) {
    agrees = ours == oracle;
  } else {
    agrees = !IsXmlReason(error) || error == "reference to an undeclared entity" ||
             error == "not well-formed XML (unpaired UTF-16 surrogate)";
  }
  if (agrees) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "read " << ours << ", plistlib " << oracle << "\n  document: " << plist_test::Hex(document);
}

// plistlib's xml-canon line of each document, in order.
std::vector<std::string> PlistlibLines(const std::vector<std::string>& documents) {
  testing_support::TempDir dir;
  std::vector<std::string> args = {"xml-canon"};
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string path = dir.Path(std::to_string(i) + ".xml");
    testing_support::WriteFile(path, documents[i]);
    args.push_back(path);
  }
  const std::string out = plist_test::RunOracle(args);
  std::vector<std::string> lines;
  for (size_t start = 0; start <= out.size() && lines.size() < documents.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(lines.size(), documents.size());
  lines.resize(documents.size());
  return lines;
}

// Checks every document against plistlib (asked once for all); returns how many disagree.
size_t CheckAgainstPlistlib(const std::vector<std::string>& documents) {
  const std::vector<std::string> lines = PlistlibLines(documents);
  size_t disagreements = 0;
  for (size_t i = 0; i < documents.size() && disagreements < 20; ++i) {
    const ::testing::AssertionResult agrees = ReadsAsPlistlib(documents[i], lines[i]);
    if (!agrees) ++disagreements;
    EXPECT_TRUE(agrees) << "document " << i;
  }
  return disagreements;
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
      // References to characters XML does not allow, also after markup that hides them from a scan.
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

TEST(PlistXmlDifferentialTest, TrickyDocumentsReadAsPlistlibReadsThem) {
  EXPECT_EQ(CheckAgainstPlistlib(TrickyDocuments()), 0u);
}

// The memory budget refuses at the count of values it states: for elements that take more than 4
// bytes a byte (a padded boolean, a padded empty array, each a value of ValueCost(0)), the first
// count of them whose values exceed MaxParsedBytes is refused, the one before it read.
TEST(PlistXmlDifferentialTest, BudgetEdgesAreWhereStated) {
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
    std::string error;
    const platform::Result<Value> read = plist_test::Noted(ParseXmlPropertyList(Bytes(below)), &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->AsArray()->size(), edge - 1);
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

// A random value of at most depth levels: every kind XML carries, strings with markup characters,
// references' look-alikes and characters of every width.
Value RandomValue(std::mt19937& random, int depth) {
  const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n)(random); };
  static const std::vector<std::string> pieces = {
      "a",      "fax", " ",        "\t",           "\n",
      "&",      "<",   ">",        "]]>",          "&amp;",
      "\"",     "'",   "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
      "CF$UID", "--",  "\r"};
  const auto text = [&] {
    std::string out;
    for (int i = pick(5); i > 0; --i)
      out += pieces[static_cast<size_t>(pick(static_cast<int>(pieces.size()) - 1))];
    return out;
  };
  switch (depth > 0 ? pick(9) : pick(6)) {
    case 0:
      return Value(text());
    case 1: {
      const auto low = static_cast<int64_t>(random());
      return Value(low - (int64_t{1} << 31) * pick(3));
    }
    case 2:
      return Value(static_cast<double>(static_cast<int>(random() % 2000001) - 1000000) / 64.0);
    case 3:
      return Value(pick(1) == 1);
    case 4:
      return Value(Date{static_cast<double>(static_cast<int64_t>(random() % 4000000000u) - 2000000000)});
    case 5: {
      Data data(static_cast<size_t>(pick(9)));
      for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
      return Value(data);
    }
    case 6:
      return Value(text() + "x");
    case 7: {
      Array array;
      for (int i = pick(4); i > 0; --i) array.push_back(RandomValue(random, depth - 1));
      return Value(array);
    }
    default: {
      Dictionary dictionary;
      for (int i = pick(4); i > 0; --i) {
        const std::string key = text();  // drawn before the value, whatever the compiler's order
        dictionary.Set(key, RandomValue(random, depth - 1));
      }
      return Value(dictionary);
    }
  }
}

// The document as UTF-16 little-endian with its byte order mark, declared so.
std::string AsUtf16(const std::string& document) {
  std::string text = document;
  const size_t declared = text.find("encoding=\"UTF-8\"");
  if (declared != std::string::npos) text.replace(declared, 16, "encoding=\"UTF-16\"");
  std::string out = "\xff\xfe";
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextCodePoint(text, at);
    const char32_t code = step.valid ? step.code_point : U'?';
    at += step.length;
    const auto unit = [&out](uint32_t u) {
      out += static_cast<char>(u & 0xff);
      out += static_cast<char>(u >> 8);
    };
    if (code < 0x10000) {
      unit(code);
    } else {
      unit(0xd800 + ((code - 0x10000) >> 10));
      unit(0xdc00 + ((code - 0x10000) & 0x3ff));
    }
  }
  return out;
}

// Documents of random values as we write them, some in UTF-16; the seed is fixed so a failure repeats.
std::vector<std::string> WrittenDocuments(std::mt19937& random, size_t count) {
  std::vector<std::string> documents;
  while (documents.size() < count) {
    const std::optional<std::string> written = WriteXmlPropertyList(RandomValue(random, 3));
    if (!written) continue;
    documents.push_back(random() % 4 == 0 ? AsUtf16(*written) : *written);
  }
  return documents;
}

TEST(PlistXmlDifferentialTest, WrittenDocumentsReadAsPlistlibReadsThem) {
  std::mt19937 random(20270101);
  EXPECT_EQ(CheckAgainstPlistlib(WrittenDocuments(random, 1000)), 0u);
}

// Mutations of the table's documents and of written ones, a few changes each; the seed is fixed so
// a failure repeats.
TEST(PlistXmlDifferentialTest, RandomMutationsReadAsPlistlibReadsThem) {
  std::mt19937 random(20240611);
  std::vector<std::string> seeds = TrickyDocuments();
  for (std::string& written : WrittenDocuments(random, 200)) seeds.push_back(std::move(written));
  std::vector<std::string> documents;
  for (size_t round = 0; documents.size() < 4000; ++round) {
    std::string document = seeds[round % seeds.size()];
    if (document.size() > 4096) continue;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) Mutate(random, &document);
    documents.push_back(std::move(document));
  }
  EXPECT_EQ(CheckAgainstPlistlib(documents), 0u);
}

}  // namespace
}  // namespace platform
