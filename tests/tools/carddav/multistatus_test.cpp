// Tests of the WebDAV response reader: the forms servers write (any prefixes, a default namespace,
// CDATA, status responses), what it takes only from 2xx propstats, and what it refuses.
#include "carddav/multistatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "carddav/collection_sync.h"

namespace carddav {
namespace {

// body without the NUL a literal ends with.
platform::Result<Multistatus> Parse(const std::string& body) { return ParseMultistatus(body); }

// A PROPFIND answer of a collection, in the prefixes radicale writes, and the same in others.
TEST(MultistatusTest, ReadsTheCollectionWhateverThePrefixes) {
  const char* const bodies[] = {
      R"(<?xml version='1.0' encoding='utf-8'?>
<multistatus xmlns="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav"><response><href>/u/book/</href>
<propstat><prop><resourcetype><CR:addressbook /><collection /></resourcetype><displayname>Fax</displayname>
<sync-token>http://radicale.org/ns/sync/abc</sync-token><supported-report-set><supported-report><report>
<sync-collection/></report></supported-report></supported-report-set></prop><status>HTTP/1.1 200 OK</status>
</propstat></response></multistatus>)",
      R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href> /u/book/ </d:href><d:propstat><d:prop>
<d:resourcetype><d:collection/><card:addressbook xmlns:card="urn:ietf:params:xml:ns:carddav"/></d:resourcetype>
<d:displayname>Fax</d:displayname><d:sync-token>http://radicale.org/ns/sync/abc</d:sync-token>
<d:supported-report-set><d:supported-report><d:report><d:sync-collection/></d:report></d:supported-report>
</d:supported-report-set></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>
<d:propstat><d:prop><d:getetag/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
</d:response></d:multistatus>)",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const platform::Result<Multistatus> read = Parse(body);
    ASSERT_TRUE(read) << platform::Describe(read.error());
    ASSERT_EQ(read->resources.size(), 1u);
    const DavResource& book = read->resources[0];
    EXPECT_EQ(book.href, "/u/book/");
    EXPECT_EQ(book.status, 0);
    EXPECT_TRUE(book.collection);
    EXPECT_TRUE(book.address_book);
    EXPECT_TRUE(book.reports_sync_collection);
    EXPECT_EQ(book.sync_token, "http://radicale.org/ns/sync/abc");
    EXPECT_EQ(book.display_name, "Fax");
    EXPECT_FALSE(book.etag);
  }
}

// Elements of another namespace under a DAV name, or of DAV: under a prefix bound elsewhere,
// are not what they seem.
TEST(MultistatusTest, MatchesByNamespaceNotByPrefix) {
  const std::string body =
      R"(<d:multistatus xmlns:d="DAV:" xmlns:x="urn:example:other"><d:response><d:href>/b/</d:href>
<d:propstat><d:prop><d:resourcetype><d:collection/><x:addressbook/></d:resourcetype>
<x:getetag>"not-dav"</x:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>
</d:response></d:multistatus>)";
  const platform::Result<Multistatus> read = Parse(body);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->resources.size(), 1u);
  EXPECT_TRUE(read->resources[0].collection);
  EXPECT_FALSE(read->resources[0].address_book);
  EXPECT_FALSE(read->resources[0].etag);
  // The root in a namespace other than DAV: is no multistatus.
  EXPECT_FALSE(Parse(R"(<d:multistatus xmlns:d="urn:example:other"/>)"));
}

// A sync-collection answer: changed members with ETags, a removed one as a 404 status response,
// the new token at the top level; address data in CDATA or escaped text, CRLF normalized.
TEST(MultistatusTest, ReadsChangesRemovalsTokensAndAddressData) {
  const std::string body =
      "<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
      "<D:response><D:href>/b/a.vcf</D:href><D:propstat><D:prop><D:getetag>\"1\"</D:getetag>"
      "<C:address-data><![CDATA[BEGIN:VCARD\r\nFN:A & B <x>\r\nEND:VCARD\r\n]]></C:address-data></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
      "<D:response><D:href>/b/c.vcf</D:href><D:propstat><D:prop><D:getetag>\"2\"</D:getetag>"
      "<C:address-data>\n  BEGIN:VCARD&#13;\nFN:C &amp; D\nEND:VCARD\n</C:address-data></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
      "<D:response><D:href>/b/gone.vcf</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
      "<D:sync-token>tok-2</D:sync-token></D:multistatus>";
  const platform::Result<Multistatus> read = Parse(body);
  ASSERT_TRUE(read) << platform::Describe(read.error());
  EXPECT_EQ(read->sync_token, "tok-2");
  ASSERT_EQ(read->resources.size(), 3u);
  EXPECT_EQ(read->resources[0].etag, "\"1\"");
  EXPECT_EQ(read->resources[0].address_data, "BEGIN:VCARD\nFN:A & B <x>\nEND:VCARD");
  EXPECT_EQ(read->resources[1].address_data, "BEGIN:VCARD\r\nFN:C & D\nEND:VCARD");
  EXPECT_EQ(read->resources[2].href, "/b/gone.vcf");
  EXPECT_EQ(read->resources[2].status, 404);
  EXPECT_FALSE(read->resources[2].etag);
}

// What the reader refuses, each with the sentence the user reads (the parser's own reason after
// "(" for a body that is not XML).
TEST(MultistatusTest, RefusesWhatIsNoMultistatusOrTooLarge) {
  struct Case {
    const char* what;
    std::string body;
    std::string said;
    bool whole;  // said is the whole sentence, else how it starts
  };
  const std::string many_tags(kMaxMultistatusMarkup + 1, '<');
  const std::string long_etag(kMaxMultistatusToken + 1, 'e');
  const Case cases[] = {
      {"not XML", "this is not xml", "the server's answer is not well-formed XML (", false},
      {"an HTML page", "<html><body>Login</body></html>", "the server's answer is no WebDAV multistatus",
       true},
      {"a response without href",
       R"(<multistatus xmlns="DAV:"><response><status>HTTP/1.1 200 OK</status></response></multistatus>)",
       "a response names no resource (no href)", true},
      {"a bad status line",
       R"(<multistatus xmlns="DAV:"><response><href>/a</href><status>200</status></response></multistatus>)",
       "a response's status line cannot be read", true},
      {"a forbidden character reference",
       R"(<multistatus xmlns="DAV:"><response><href>/a&#0;b</href></response></multistatus>)",
       "the server's answer is not well-formed XML (a reference to a forbidden character)", true},
      {"an entity declared (billion laughs)",
       R"(<!DOCTYPE m [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]>)"
       R"(<multistatus xmlns="DAV:"><response><href>/&b;</href></response></multistatus>)",
       "the server's answer is not well-formed XML (an entity declaration)", true},
      {"an external entity",
       R"(<!DOCTYPE m [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
       R"(<multistatus xmlns="DAV:"><response><href>/&x;</href></response></multistatus>)",
       "the server's answer is not well-formed XML (an entity declaration)", true},
      {"an undeclared prefix", R"(<D:multistatus xmlns="DAV:"></D:multistatus>)",
       "the server's answer is not well-formed XML (unbound prefix, line 1)", true},
      {"text after the root", R"(<multistatus xmlns="DAV:"></multistatus>junk)",
       "the server's answer is not well-formed XML (junk after document element, line 1)", true},
      {"too many tags", many_tags, "the server's answer holds more than 2097152 tags", true},
      {"a long ETag",
       R"(<multistatus xmlns="DAV:"><response><href>/a</href><propstat><prop><getetag>)" + long_etag +
           R"(</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)",
       "the server's ETag is longer than 8192 bytes", true},
      {"too large", std::string(kMaxMultistatusBytes + 1, ' '), "the server's answer is larger than 32 MiB",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::Result<Multistatus> read = Parse(c.body);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, platform::ErrorKind::kMalformed);
    EXPECT_TRUE(read.error().path.empty());
    const std::string said = platform::Describe(read.error());
    if (c.whole) {
      EXPECT_EQ(said, c.said);
    } else {
      EXPECT_EQ(said.substr(0, c.said.size()), c.said) << said;
    }
  }
}

// The listing of count members, as a PROPFIND of Depth 1 gives it: an href and an ETag each.
std::string Listing(size_t count) {
  std::string body = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)";
  for (size_t i = 0; i < count; ++i) {
    const std::string name = std::to_string(i);
    body += "<d:response><d:href>/book/" + name + ".vcf</d:href><d:propstat><d:prop><d:getetag>\"" + name +
            "\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  }
  return body + "<d:sync-token>t9</d:sync-token></d:multistatus>";
}

// A listing of more responses, tags and bytes than an answer about a few resources may hold is
// read whole within the limits of one about a collection's members.
TEST(MultistatusTest, AListingOfAQuarterMillionMembersIsReadWhole) {
  constexpr size_t kCount = 250000;
  const std::string body = Listing(kCount);
  ASSERT_GT(body.size(), kMaxMultistatusBytes);
  const platform::Result<Multistatus> small = ParseMultistatus(body);
  ASSERT_FALSE(small);
  EXPECT_EQ(platform::Describe(small.error()), "the server's answer is larger than 32 MiB");

  const platform::Result<Multistatus> read = ParseMultistatus(body, kMemberAnswerLimits);
  ASSERT_TRUE(read) << platform::Describe(read.error());
  ASSERT_EQ(read->resources.size(), kCount);
  for (const size_t i : {size_t{0}, size_t{199999}, size_t{200000}, kCount - 1}) {
    SCOPED_TRACE(i);
    const DavResource& resource = read->resources[i];
    EXPECT_EQ(resource.href, "/book/" + std::to_string(i) + ".vcf");
    EXPECT_EQ(resource.etag, "\"" + std::to_string(i) + "\"");
  }
  EXPECT_EQ(read->sync_token, "t9");
}

// Each limit given to the reader holds at its value and refuses one past it, saying which.
TEST(MultistatusTest, TheLimitsGivenAreKeptExactly) {
  const std::string body = Listing(3);
  const size_t tags = static_cast<size_t>(std::count(body.begin(), body.end(), '<'));
  struct Case {
    const char* what;
    MultistatusLimits limits;
    std::string said;  // empty: read
  };
  const Case cases[] = {
      {"bytes at the limit", {.max_bytes = body.size()}, ""},
      {"a byte over",
       {.max_bytes = body.size() - 1},
       "the server's answer is larger than " + std::to_string(body.size() - 1) + " bytes"},
      {"tags at the limit", {.max_markup = tags}, ""},
      {"a tag over",
       {.max_markup = tags - 1},
       "the server's answer holds more than " + std::to_string(tags - 1) + " tags"},
      {"responses at the limit", {.max_resources = 3}, ""},
      {"a response over", {.max_resources = 2}, "the server's answer lists more than 2 resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::Result<Multistatus> read = ParseMultistatus(body, c.limits);
    if (c.said.empty()) {
      ASSERT_TRUE(read) << platform::Describe(read.error());
      EXPECT_EQ(read->resources.size(), 3u);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, platform::ErrorKind::kMalformed);
      EXPECT_EQ(platform::Describe(read.error()), c.said);
    }
  }
}

// Responses are taken as they end, yet the refusal is the one of the whole body: its XML first,
// then the first response refused in the body's order.
TEST(MultistatusTest, TheRefusalIsTheFirstInTheBodysOrder) {
  const std::string long_etag(kMaxMultistatusToken + 1, 'e');
  const std::string etag_refused = "<response><href>/a</href><propstat><prop><getetag>" + long_etag +
                                   "</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
  const std::string no_href = "<response><status>HTTP/1.1 200 OK</status></response>";
  const std::string head = R"(<multistatus xmlns="DAV:">)";
  const std::pair<std::string, std::string> cases[] = {
      {head + etag_refused + no_href + "</multistatus>", "the server's ETag is longer than 8192 bytes"},
      {head + no_href + etag_refused + "</multistatus>", "a response names no resource (no href)"},
      {head + no_href + "</multistatus>junk",
       "the server's answer is not well-formed XML (junk after document element, line 1)"},
  };
  for (const auto& [body, said] : cases) {
    const platform::Result<Multistatus> read = Parse(body);
    ASSERT_FALSE(read) << said;
    EXPECT_EQ(platform::Describe(read.error()), said);
  }
}

TEST(MultistatusTest, ReadsTheConditionOfADavError) {
  EXPECT_EQ(DavErrorCondition(std::string(
                R"(<?xml version="1.0"?><D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>)")),
            "valid-sync-token");
  EXPECT_EQ(
      DavErrorCondition(std::string(R"(<error xmlns="DAV:">  <number-of-matches-within-limits/></error>)")),
      "number-of-matches-within-limits");
  EXPECT_FALSE(DavErrorCondition(std::string(R"(<error xmlns="urn:x"><valid-sync-token/></error>)")));
  EXPECT_FALSE(DavErrorCondition(std::string(R"(<D:error xmlns:D="DAV:"><e:/></D:error>)")));
  EXPECT_FALSE(DavErrorCondition(std::string("Forbidden")));
  EXPECT_FALSE(DavErrorCondition(std::string()));
}

TEST(MultistatusTest, StatusLines) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 404 Not Found", 404},
      {"HTTP/2 507", 507},
      {"HTTP/1.1 20 OK", 0},
      {"200 OK", 0},
      {"HTTP/1.1 2000 OK", 0},
      {"HTTP/1.1 099 Early", 0},
      {"", 0},
  };
  for (const auto& [line, code] : cases) EXPECT_EQ(StatusCode(line), code) << line;
}

}  // namespace
}  // namespace carddav
