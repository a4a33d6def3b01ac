// Tests of the search for address books for what the real servers here do not do: hrefs and
// redirects to another origin, a root that does not speak WebDAV, a login asked for, a URL that
// is missing. The transport is scripted by path and depth. (Both real servers are searched in
// tests/tools/faxbook/pull_discovery_e2e_test.cpp.)
#include "carddav/address_book_discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace carddav {
namespace {

// The defaults let a row state only what matters to it: a bare status, a 207 with its body, or a
// redirect with an empty body and a location.
HttpResponse Answer(int status, std::string body = "", std::string location = "") {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.location = std::move(location);
  return response;
}

// A 207 that gives href's props.
HttpResponse Prop(const std::string& href, const std::string& props) {
  // The root element binds the prefix C to CardDAV and makes DAV: the default namespace. The props
  // passed in, kBookType among them, rely on both and would not be well-formed by themselves.
  return Answer(
      207, R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><response><href>)" + href +
               "</href><propstat><prop>" + props +
               "</prop><status>HTTP/1.1 200 OK</status></propstat></response>" + "</multistatus>");
}

const std::string kBookType = "<resourcetype><collection/><C:addressbook/></resourcetype>";
// The answer to a Depth 1 request on the home, which lists the home itself first. That entry is a
// plain collection, so the search has to go by the resourcetype and take only /home/book/.
const std::string kHomeListing =
    R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">)"
    "<response><href>/home/</href><propstat><prop><resourcetype><collection/></resourcetype></prop>"
    "<status>HTTP/1.1 200 OK</status></propstat></response>"
    "<response><href>/home/book/</href><propstat><prop><resourcetype><collection/><C:addressbook/>"
    "</resourcetype><displayname>Book</displayname></prop><status>HTTP/1.1 200 OK</status></propstat>"
    "</response></multistatus>";

// Answers "PATH DEPTH" from a table (404 for what it lacks); records what was asked.
class TableTransport : public HttpTransport {
 public:
  explicit TableTransport(std::map<std::string, HttpResponse> answers) : answers_(std::move(answers)) {}
  // Always gives an HTTP answer and leaves the TransportError alone, so these tests are about what
  // servers say and not about lost connections.
  std::optional<HttpResponse> Send(const HttpRequest& request, TransportError*) override {
    // The depth is taken from the first header, whatever its name, so the search must send Depth
    // first; a request without headers makes at() throw. Host and port are not part of the key.
    const std::string asked = request.url.path + " " + request.headers.at(0).second;
    // Recorded before the lookup, so requests that end in the 404 count as well.
    asked_.push_back(asked);
    const auto found = answers_.find(asked);
    return found == answers_.end() ? Answer(404) : found->second;
  }
  std::vector<std::string> asked_;

 private:
  std::map<std::string, HttpResponse> answers_;
};

// Dereferences the result unchecked, so it is meant for literal URLs that are known to parse.
DavUrl Url(const std::string& text) { return *ParseDavUrl(text); }

// The table is one chain: the root answers 405, the well-known URL redirects to /dav/, which names
// the principal, which names the home, whose listing names the book, which is then asked for
// itself. A missing link would be answered 404 and break the chain.
TEST(AddressBookDiscoveryTest, FindsTheBookByTheWellKnownURLWhenTheRootSpeaksNoWebDav) {
  TableTransport transport(
      {{"/ 0", Answer(405)},
       {"/.well-known/carddav 0", Answer(301, "", "/dav/")},
       {"/dav/ 0", Prop("/dav/", "<current-user-principal><href>/p/</href></current-user-principal>")},
       {"/p/ 0", Prop("/p/", "<C:addressbook-home-set><href>/home/</href></C:addressbook-home-set>")},
       {"/home/ 1", Answer(207, kHomeListing)},
       {"/home/book/ 0", Prop("/home/book/", kBookType + "<displayname>Book</displayname>")}});
  PullError error;
  const std::optional<FoundAddressBooks> found =
      FindAddressBooks(transport, Url("https://dav.example.org/"), &error);
  ASSERT_TRUE(found) << error.message;
  ASSERT_EQ(found->books.size(), 1u);
  // The listing gave only the path /home/book/; the result must be a full URL on the origin the
  // search started from.
  EXPECT_EQ(found->books[0].url.Text(), "https://dav.example.org/home/book/");
  EXPECT_EQ(found->books[0].display_name, "Book");
  EXPECT_TRUE(found->discovered);
  // Six requests but five entries in looked_at, because the well-known URL and the /dav/ it
  // redirects to share one entry.
  EXPECT_EQ(found->requests, 6);
  EXPECT_EQ(found->looked_at,
            (std::vector<std::string>{
                "https://dav.example.org/: 405",
                "https://dav.example.org/.well-known/carddav (redirected to https://dav.example.org/dav/)",
                "https://dav.example.org/p/", "https://dav.example.org/home/",
                "https://dav.example.org/home/book/"}));
}

TEST(AddressBookDiscoveryTest, RefusesOtherOriginsLoginsAndMissingURLs) {
  struct Case {
    const char* what;
    const char* start;
    std::map<std::string, HttpResponse> answers;
    // A part of the message, which must name the URL looked at or the one refused, so that the
    // user can tell where the search ended.
    const char* said;
    // The exact number of requests, which shows that a refused URL was not fetched: following the
    // foreign principal of the first row would make two instead of one.
    size_t requests;
  };
  // The first four rows differ from the start in host, scheme or port, each at another step of the
  // search: principal, home set, listed book and redirect. A 401 at the root ends the search after
  // one request, unlike the 405 above, which leads on to the well-known URL. The last row has an
  // empty table, so its only request gets a 404.
  const Case cases[] = {
      {"a principal on another host",
       "https://dav.example.org/",
       {{"/ 0", Prop("/",
                     "<current-user-principal><href>https://elsewhere.example.net/p/</href>"
                     "</current-user-principal>")}},
       "https://dav.example.org/: the server names the user's principal on another scheme, host or port, "
       "https://elsewhere.example.net/p/; it is not followed",
       1},
      {"a home set on http",
       "https://dav.example.org/p/",
       {{"/p/ 0", Prop("/p/",
                       "<C:addressbook-home-set><href>http://dav.example.org/home/</href>"
                       "</C:addressbook-home-set>")}},
       "names its address-book home set on another scheme, host or port, http://dav.example.org/home/",
       1},
      {"an address book on another port",
       "https://dav.example.org/home/",
       {{"/home/ 0", Prop("/home/", "<resourcetype><collection/></resourcetype>")},
        {"/home/ 1", Prop("https://dav.example.org:8443/home/book/", kBookType)}},
       "names an address book on another scheme, host or port, https://dav.example.org:8443/home/book/",
       3},
      {"the well-known URL sent to another host",
       "https://dav.example.org/",
       {{"/ 0", Prop("/", "<resourcetype/>")},
        {"/.well-known/carddav 0", Answer(301, "", "https://elsewhere.example.net/")}},
       "https://dav.example.org/.well-known/carddav: the server redirects to https://elsewhere.example.net/, "
       "another scheme, host or port",
       2},
      {"a login asked for at the root",
       "https://dav.example.org/",
       {{"/ 0", Answer(401)}},
       "https://dav.example.org/: cannot look at the collection: the server answered 401",
       1},
      {"a missing address book", "https://dav.example.org/book/", {}, "there is nothing at this URL", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new transport for each row, so that asked_ starts empty and counts this search alone.
    TableTransport transport(c.answers);
    PullError error;
    EXPECT_FALSE(FindAddressBooks(transport, Url(c.start), &error));
    EXPECT_NE(error.message.find(c.said), std::string::npos) << error.message;
    EXPECT_EQ(transport.asked_.size(), c.requests);
  }
}

}  // namespace
}  // namespace carddav
