// Tests of the CardDAV client's addresses: what a URL may be, how it is shown, which hosts are
// loopback, which redirects stay at the same origin, how hrefs compare, and which lie in a
// collection.
#include "carddav/dav_url.h"

#include <gtest/gtest.h>

#include <string>

namespace carddav {
namespace {

TEST(DavUrlTest, TakesHttpAndHttpsUrlsApart) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    unsigned port;
    const char* path;
    const char* user;
    const char* shown;
  };
  const Case cases[] = {
      {"https://dav.example.org/u/book/", "https", "dav.example.org", 443, "/u/book/", "",
       "https://dav.example.org/u/book/"},
      {"HTTPS://DAV.Example.ORG:8443/Book", "https", "dav.example.org", 8443, "/Book", "",
       "https://dav.example.org:8443/Book"},
      {"http://127.0.0.1:5232", "http", "127.0.0.1", 5232, "/", "", "http://127.0.0.1:5232/"},
      {"https://bob%40home@dav.example.org/b/#frag", "https", "dav.example.org", 443, "/b/", "bob@home",
       "https://dav.example.org/b/"},
      {"https://[::1]:8443/b/?x=1", "https", "[::1]", 8443, "/b/", "", "https://[::1]:8443/b/?x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const platform::Result<DavUrl> url = ParseDavUrl(c.text);
    ASSERT_TRUE(url) << platform::Describe(url.error());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->Text(), c.shown);
  }
}

// Refusals say why, and never repeat a password given in the URL.
TEST(DavUrlTest, RefusesOtherSchemesMissingHostsAndPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"dav.example.org/book/", "must start with https://"},
      {"ftp://dav.example.org/book/", "not \"ftp:\""},
      {"https://bob:hunter2secret@dav.example.org/", "holds a password"},
      {"https://:hunter2secret@dav.example.org/", "holds a password"},
      {"https://", "not a usable URL"},
      {"https://dav.example.org:99999/", "not a usable URL"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    const platform::Result<DavUrl> url = ParseDavUrl(text);
    ASSERT_FALSE(url);
    const std::string error = platform::Describe(url.error());
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
  }
}

TEST(DavUrlTest, LoopbackHosts) {
  for (const char* host : {"localhost", "dav.localhost", "127.0.0.1", "127.1.2.3", "[::1]"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"localhost.example.org", "128.0.0.1", "10.0.0.1", "[::2]", "[::ffff:10.0.0.1]",
                           "dav.example.org", "127.0.0.1.example.org", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

// A Location or an href, resolved against the collection, and whether a redirect there is followed.
TEST(DavUrlTest, ResolvesReferencesAndComparesOrigins) {
  const platform::Result<DavUrl> base = ParseDavUrl("https://dav.example.org/u/book/");
  ASSERT_TRUE(base) << platform::Describe(base.error());
  struct Case {
    const char* reference;
    const char* resolved;
    bool same_origin;
  };
  const Case cases[] = {
      {"/dav/u/book/", "https://dav.example.org/dav/u/book/", true},
      {"a.vcf", "https://dav.example.org/u/book/a.vcf", true},
      {"../other/", "https://dav.example.org/u/other/", true},
      {"https://dav.example.org:443/x/", "https://dav.example.org/x/", true},
      {"http://dav.example.org/u/book/", "http://dav.example.org/u/book/", false},
      {"https://dav.example.org:8443/u/book/", "https://dav.example.org:8443/u/book/", false},
      {"https://evil.example.net/u/book/", "https://evil.example.net/u/book/", false},
      {"//evil.example.net/u/book/", "https://evil.example.net/u/book/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const platform::Result<DavUrl> resolved = ResolveReference(*base, c.reference);
    ASSERT_TRUE(resolved) << platform::Describe(resolved.error());
    EXPECT_EQ(resolved->Text(), c.resolved);
    EXPECT_EQ(SameOrigin(*base, *resolved), c.same_origin);
  }
  EXPECT_FALSE(ResolveReference(*base, "https://bob:pw@dav.example.org/"));
  // The form with a reason as text, for the callers that take it so, says the same.
  std::string error;
  EXPECT_FALSE(ResolveReference(*base, "https://bob:pw@dav.example.org/", &error));
  EXPECT_NE(error.find("the URL holds a password"), std::string::npos) << error;
}

TEST(DavUrlTest, ComparablePaths) {
  EXPECT_EQ(ComparablePath("/u/book/"), "/u/book");
  EXPECT_EQ(ComparablePath("/u/book"), "/u/book");
  EXPECT_EQ(ComparablePath("/u/b%6Fok//"), "/u/book");
  EXPECT_EQ(ComparablePath("/u/al%40ce/a%20b.vcf"), "/u/al@ce/a b.vcf");
  EXPECT_EQ(ComparablePath("/"), "/");
  EXPECT_EQ(ComparablePath("/50%/x%4"), "/50%/x%4");
}

// Each escape decoded once, to its byte whatever it is; a "%" without two hex digits after it is
// no escape and stays; "+" is no space in a path.
TEST(DavUrlTest, ComparablePathEscapes) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"/%41%62", "/Ab"},
      {"/%6f%6F", "/oo"},
      {"/a%00b", "/a\0b"s},
      {"/%FF%fe", "/\xFF\xFE"},
      {"/%E2%82%AC.vcf", "/\xE2\x82\xAC.vcf"},
      {"/%2541", "/%41"},
      {"/%%41", "/%A"},
      {"/a%2F", "/a"},
      {"/a+b%2B", "/a+b+"},
      {"/%", "/%"},
      {"/%4", "/%4"},
      {"/%zz%4g%g4", "/%zz%4g%g4"},
      {"/% 41", "/% 41"},
      {"", ""},
  };
  for (const auto& [path, comparable] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ComparablePath(path), comparable);
  }
}

// A path is placed after its escapes are decoded and its dot-segments removed, however spelled;
// only the collection itself and the names one segment below it are in it, and an encoded slash
// below the collection's own path is refused whatever it would resolve to.
TEST(DavUrlTest, PlacesPathsInTheirCollection) {
  struct Case {
    const char* collection;
    const char* path;
    Placement placement;
    const char* normalized;
  };
  const Case cases[] = {
      {"/book/", "/book/", Placement::kItself, "/book"},
      {"/book/", "/book", Placement::kItself, "/book"},
      {"/book", "/book/", Placement::kItself, "/book"},
      {"/book/", "/book/%2e", Placement::kItself, "/book"},
      {"/book/", "/book/x/..", Placement::kItself, "/book"},
      {"/book/", "/book/a.vcf", Placement::kMember, "/book/a.vcf"},
      {"/book/", "/book/sub/", Placement::kMember, "/book/sub"},
      {"/book/", "/book/a%20b.vcf", Placement::kMember, "/book/a b.vcf"},
      {"/book/", "/b%6Fok/a.vcf", Placement::kMember, "/book/a.vcf"},
      {"/book/", "/book/./a.vcf", Placement::kMember, "/book/a.vcf"},
      {"/book/", "/book/x/%2E%2E/y.vcf", Placement::kMember, "/book/y.vcf"},
      {"/book/", "/book/%2e%2e.vcf", Placement::kMember, "/book/...vcf"},
      {"/book/", "/book/../../etc/passwd.vcf", Placement::kOutside, "/etc/passwd.vcf"},
      {"/book/", "/book/%2e%2e/%2e%2e/secret.vcf", Placement::kOutside, "/secret.vcf"},
      {"/book/", "/book/.%2E/x.vcf", Placement::kOutside, "/x.vcf"},
      {"/book/", "/book/%2e%2e", Placement::kOutside, "/"},
      {"/book/", "/other/x.vcf", Placement::kOutside, "/other/x.vcf"},
      {"/book/", "/up.vcf", Placement::kOutside, "/up.vcf"},
      {"/book/", "/", Placement::kOutside, "/"},
      {"/book/", "/bookx/a.vcf", Placement::kOutside, "/bookx/a.vcf"},
      {"/book/", "/Book/a.vcf", Placement::kOutside, "/Book/a.vcf"},
      {"/book/", "/book/sub/x.vcf", Placement::kOutside, "/book/sub/x.vcf"},
      {"/book/", "/book//x.vcf", Placement::kOutside, "/book//x.vcf"},
      {"/book/", "/book/a%2Fb.vcf", Placement::kEncodedSlash, ""},
      {"/book/", "/book/a%2fb.vcf", Placement::kEncodedSlash, ""},
      {"/book/", "/book/%2F", Placement::kEncodedSlash, ""},
      {"/book/", "/book/a%2Fb/%2e%2e/c.vcf", Placement::kEncodedSlash, ""},
      {"/book/", "/book%2Fa.vcf", Placement::kEncodedSlash, ""},
      {"/u%2Fv/book/", "/u%2Fv/book/a.vcf", Placement::kMember, "/u/v/book/a.vcf"},
      {"/u%2Fv/book/", "/u/v/book/a.vcf", Placement::kOutside, "/u/v/book/a.vcf"},
      {"/", "/a.vcf", Placement::kMember, "/a.vcf"},
      {"/", "/", Placement::kItself, "/"},
      {"/", "/a/b.vcf", Placement::kOutside, "/a/b.vcf"},
      {"/", "/%2e%2e/a.vcf", Placement::kMember, "/a.vcf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.collection) + " " + c.path);
    const PathPlacement placed = PlaceInCollection(c.collection, c.path);
    EXPECT_EQ(static_cast<int>(placed.placement), static_cast<int>(c.placement));
    EXPECT_EQ(placed.normalized, c.normalized);
  }
}

// The normalized form of a path without dot-segments or encoded slashes is ComparablePath's, so the
// keys of the cards that earlier pulls kept stay the same.
TEST(DavUrlTest, PlacedPathsCompareAsComparablePathsDo) {
  for (const char* path : {"/alice/book/anna.vcf", "/u/al%40ce/a%20b.vcf", "/b/%E2%82%AC.vcf", "/b/50%.vcf",
                           "/b/x%4", "/b/a+b%2B.vcf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(PlaceInCollection("/", path).normalized, ComparablePath(path));
  }
}

}  // namespace
}  // namespace carddav
