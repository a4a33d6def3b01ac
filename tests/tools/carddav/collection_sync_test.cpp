// Tests of the pull's bookkeeping for what a real server here does not do on request: a list of
// changes truncated by the server (507), once and without end, an answer too large for the
// transport (the batch asked for again in halves), a redirect to another origin, a collection that
// is no address book, and hrefs that name something other than the collection's members.
// The transport is scripted: it answers each request by what it asks for. (The pull against a
// real server is tested in tests/tools/pull_e2e_test.cpp.)
#include "carddav/collection_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace carddav {
namespace {

constexpr char kBookAnswer[] =
    R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><response><href>/b/</href><propstat>
<prop><resourcetype><collection/><C:addressbook/></resourcetype><sync-token>t0</sync-token></prop>
<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";

std::string Member(const std::string& name, const std::string& etag) {
  return "<response><href>/b/" + name + "</href><propstat><prop><getetag>" + etag +
         "</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
}

std::string Card(const std::string& name) {
  return "<response><href>/b/" + name + "</href><propstat><prop><getetag>e-" + name +
         "</getetag><C:address-data>BEGIN:VCARD\nFN:" + name +
         "\nEND:VCARD</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
}

std::string Multistatus(const std::string& inner) {
  return R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">)" + inner + "</multistatus>";
}

HttpResponse Answer(int status, std::string body, std::string location = "") {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.location = std::move(location);
  return response;
}

// Answers each request with what respond gives; records the requests.
class ScriptedTransport : public HttpTransport {
 public:
  using Respond = std::function<std::optional<HttpResponse>(const HttpRequest&, TransportError*)>;
  explicit ScriptedTransport(Respond respond) : respond_(std::move(respond)) {}
  std::optional<HttpResponse> Send(const HttpRequest& request, TransportError* error) override {
    requests.push_back(request);
    return respond_(request, error);
  }
  std::vector<HttpRequest> requests;

 private:
  Respond respond_;
};

DavUrl BookUrl() { return *ParseDavUrl("https://dav.example.org/b/"); }

// How many cards a multiget body asks for.
size_t HrefsAskedFor(const std::string& body) {
  size_t count = 0;
  for (size_t at = body.find("<d:href>"); at != std::string::npos; at = body.find("<d:href>", at + 1))
    ++count;
  return count;
}

TEST(CollectionSyncTest, ATruncatedListOfChangesIsContinuedWithTheNewToken) {
  ScriptedTransport transport([](const HttpRequest& request, TransportError*) -> std::optional<HttpResponse> {
    if (request.method == "PROPFIND") return Answer(207, kBookAnswer);
    if (request.body.find("sync-collection") != std::string::npos) {
      if (request.body.find("<d:sync-token/>") != std::string::npos) {
        return Answer(207, Multistatus(Member("a.vcf", "1") + Member("b.vcf", "1") +
                                       "<response><href>/b/</href><status>HTTP/1.1 507 Insufficient "
                                       "Storage</status></response><sync-token>t1</sync-token>"));
      }
      if (request.body.find("<d:sync-token>t1</d:sync-token>") != std::string::npos) {
        return Answer(
            207, Multistatus(Member("c.vcf", "1") + "<response><href>/b/b.vcf</href><status>HTTP/1.1 404 Not "
                                                    "Found</status></response><sync-token>t2</sync-token>"));
      }
      return Answer(400, "");
    }
    std::string cards;
    for (const char* name : {"a.vcf", "b.vcf", "c.vcf"}) {
      if (request.body.find(std::string("/b/") + name) != std::string::npos) cards += Card(name);
    }
    return Answer(207, Multistatus(cards));
  });
  PullError error;
  const std::optional<PullResult> result = PullCollection(transport, BookUrl(), CollectionState{}, &error);
  ASSERT_TRUE(result) << error.message;
  EXPECT_EQ(result->state.sync_token, "t2");
  ASSERT_EQ(result->state.cards.size(), 2u);
  EXPECT_EQ(result->state.cards.count("/b/a.vcf"), 1u);
  EXPECT_EQ(result->state.cards.count("/b/c.vcf"), 1u);
  EXPECT_EQ(result->fetched, 2);
  ASSERT_EQ(transport.requests.size(), 4u);
  EXPECT_EQ(HrefsAskedFor(transport.requests[3].body), 2u) << transport.requests[3].body;
}

// A list of changes of more members than an answer about a few resources may hold is taken whole:
// the requests about the members take answers as large as the pull's totals allow, the look at the
// collection only the transport's own.
TEST(CollectionSyncTest, AnswersAboutTheMembersMayBeAsLargeAsThePullsTotals) {
  constexpr int kCount = 250000;
  CollectionState previous;
  std::string listing;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "m" + std::to_string(i) + ".vcf";
    listing += Member(name, i == 7 ? "2" : "1");
    previous.cards.emplace("/b/" + name, carddav::Card{"/b/" + name, "1", "BEGIN:VCARD\nEND:VCARD"});
  }
  listing = Multistatus(listing + "<sync-token>t1</sync-token>");
  ScriptedTransport transport(
      [&listing](const HttpRequest& request, TransportError*) -> std::optional<HttpResponse> {
        if (request.method == "PROPFIND") return Answer(207, kBookAnswer);
        if (request.body.find("sync-collection") != std::string::npos) return Answer(207, listing);
        return Answer(207, Multistatus(Card("m7.vcf")));
      });
  PullError error;
  const std::optional<PullResult> result = PullCollection(transport, BookUrl(), previous, &error);
  ASSERT_TRUE(result) << error.message;
  EXPECT_EQ(result->state.cards.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(result->unchanged, kCount - 1);
  EXPECT_EQ(result->fetched, 1);
  EXPECT_EQ(result->state.cards.at("/b/m7.vcf").etag, "e-m7.vcf");
  ASSERT_EQ(transport.requests.size(), 3u);
  EXPECT_EQ(transport.requests[0].max_body_bytes, 0u);
  EXPECT_EQ(transport.requests[1].max_body_bytes, kMemberAnswerLimits.max_bytes);
  EXPECT_EQ(transport.requests[2].max_body_bytes, kMemberAnswerLimits.max_bytes);
}

TEST(CollectionSyncTest, AnAnswerTooLargeIsAskedForAgainInHalves) {
  ScriptedTransport transport(
      [](const HttpRequest& request, TransportError* error) -> std::optional<HttpResponse> {
        if (request.method == "PROPFIND") return Answer(207, kBookAnswer);
        if (request.body.find("sync-collection") != std::string::npos) {
          std::string members;
          for (int i = 0; i < 5; ++i) members += Member("m" + std::to_string(i) + ".vcf", "1");
          return Answer(207, Multistatus(members + "<sync-token>t1</sync-token>"));
        }
        // The transport takes the answer of at most two cards.
        if (HrefsAskedFor(request.body) > 2) {
          error->message = "the server's answer is larger than 0 MiB";
          error->too_large = true;
          return std::nullopt;
        }
        std::string cards;
        for (int i = 0; i < 5; ++i) {
          const std::string name = "m" + std::to_string(i) + ".vcf";
          if (request.body.find("/b/" + name + "<") != std::string::npos) cards += Card(name);
        }
        return Answer(207, Multistatus(cards));
      });
  PullError error;
  const std::optional<PullResult> result = PullCollection(transport, BookUrl(), CollectionState{}, &error);
  ASSERT_TRUE(result) << error.message;
  EXPECT_EQ(result->state.cards.size(), 5u);
  EXPECT_EQ(result->fetched, 5);
  // 5 refused, 2 taken, 3 refused, 1 and 2 taken: every card asked for once in a batch that came.
  std::vector<size_t> batches;
  for (size_t i = 2; i < transport.requests.size(); ++i)
    batches.push_back(HrefsAskedFor(transport.requests[i].body));
  EXPECT_EQ(batches, (std::vector<size_t>{5, 2, 3, 1, 2}));
}

// An address book looked at before is pulled without a look of its own; progress is told as the
// listing begins and after each batch of cards, and the requests count on from those before.
TEST(CollectionSyncTest, AnAddressBookLookedAtBeforeIsPulledWithItsProgressTold) {
  ScriptedTransport transport([](const HttpRequest& request, TransportError*) -> std::optional<HttpResponse> {
    if (request.method == "PROPFIND") {
      std::string members;
      for (int i = 0; i < 150; ++i) members += Member("m" + std::to_string(i) + ".vcf", "1");
      return Answer(207, Multistatus(members));
    }
    std::string cards;
    for (int i = 0; i < 150; ++i) {
      const std::string name = "m" + std::to_string(i) + ".vcf";
      if (request.body.find("/b/" + name + "<") != std::string::npos) cards += Card(name);
    }
    return Answer(207, Multistatus(cards));
  });
  std::vector<std::string> told;
  const PullProgressReport progress = [&told](const PullProgress& step) {
    told.push_back(step.step == PullProgress::Step::kListing
                       ? "listing"
                       : std::to_string(step.fetched) + "/" + std::to_string(step.to_fetch));
  };
  PullError error;
  const AddressBook book{BookUrl(), "Book", /*offers_sync=*/false};
  const std::optional<PullResult> result =
      PullAddressBook(transport, book, CollectionState{}, 2, progress, &error);
  ASSERT_TRUE(result) << error.message;
  EXPECT_EQ(result->state.cards.size(), 150u);
  EXPECT_EQ(result->display_name, "Book");
  EXPECT_EQ(told, (std::vector<std::string>{"listing", "0/150", "100/150", "150/150"}));
  // A listing (PROPFIND, Depth 1) and two multigets, after the two requests before.
  ASSERT_EQ(transport.requests.size(), 3u);
  EXPECT_EQ(transport.requests[0].headers.at(0).second, "1");
  EXPECT_EQ(result->requests, 5);
}

TEST(CollectionSyncTest, RefusesOtherOriginsAndCollectionsThatAreNoAddressBook) {
  struct Case {
    const char* what;
    HttpResponse answer;
    const char* said;
    int status;
  };
  const Case cases[] = {
      {"a redirect to another host", Answer(301, "", "https://elsewhere.example.net/b/"),
       "https://dav.example.org/b/: the server redirects to https://elsewhere.example.net/b/, another scheme",
       301},
      {"a redirect to http", Answer(308, "", "http://dav.example.org/b/"), "another scheme, host or port",
       308},
      {"a calendar",
       Answer(207,
              Multistatus("<response><href>/b/</href><propstat><prop><resourcetype><collection/>"
                          "</resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat></response>")),
       "this collection is not a CardDAV address book", 0},
      {"a login page", Answer(200, "<html>log in</html>"),
       "the server answered 200: the server does not answer as WebDAV does", 200},
      {"a missing collection", Answer(404, "Not Found"), "there is nothing at this URL", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport transport([&](const HttpRequest&, TransportError*) { return c.answer; });
    PullError error;
    EXPECT_FALSE(PullCollection(transport, BookUrl(), CollectionState{}, &error));
    EXPECT_NE(error.message.find(c.said), std::string::npos) << error.message;
    EXPECT_EQ(error.http_status, c.status);
    EXPECT_EQ(transport.requests.size(), 1u);
  }
}

// A server that truncates every list of changes, each time with a new token, is followed for
// kMaxSyncRounds rounds and no more: the pull fails saying so. One that ends its list in the last
// round allowed is followed to the end.
TEST(CollectionSyncTest, AListOfChangesIsFollowedForAtMostTheRoundBound) {
  for (const int truncated_rounds : {kMaxSyncRounds - 1, kMaxSyncRounds}) {
    SCOPED_TRACE(truncated_rounds);
    int rounds = 0;
    ScriptedTransport transport(
        [&](const HttpRequest& request, TransportError*) -> std::optional<HttpResponse> {
          if (request.method == "PROPFIND") return Answer(207, kBookAnswer);
          if (request.body.find("sync-collection") == std::string::npos) return Answer(207, Multistatus(""));
          ++rounds;
          const std::string token = "<sync-token>t" + std::to_string(rounds) + "</sync-token>";
          if (rounds > truncated_rounds) return Answer(207, Multistatus(token));
          return Answer(207, Multistatus("<response><href>/b/</href><status>HTTP/1.1 507 Insufficient "
                                         "Storage</status></response>" +
                                         token));
        });
    PullError error;
    const std::optional<PullResult> result = PullCollection(transport, BookUrl(), CollectionState{}, &error);
    if (truncated_rounds < kMaxSyncRounds) {
      ASSERT_TRUE(result) << error.message;
      EXPECT_EQ(result->state.sync_token, "t" + std::to_string(kMaxSyncRounds));
      EXPECT_EQ(rounds, kMaxSyncRounds);
    } else {
      EXPECT_FALSE(result);
      EXPECT_EQ(error.message,
                "https://dav.example.org/b/: the server's list of changes is still truncated "
                "(507) after " +
                    std::to_string(kMaxSyncRounds) + " sync rounds, the most one pull takes");
      EXPECT_EQ(rounds, kMaxSyncRounds);
      EXPECT_EQ(transport.requests.size(), 1u + kMaxSyncRounds);
    }
  }
}

// An href in a listing (a sync-collection REPORT or a PROPFIND, Depth 1) or in the cards fetched
// that resolves, escapes decoded and dot-segments removed, to anything but the collection or a
// member directly inside it fails the pull with its href named; nothing outside is asked for.
TEST(CollectionSyncTest, HrefsOutsideTheCollectionFailThePull) {
  struct Case {
    const char* href;
    const char* said;
  };
  const Case cases[] = {
      {"/b/../../etc/passwd.vcf", "\"/b/../../etc/passwd.vcf\" (/etc/passwd.vcf), which is not a member"},
      {"/b/%2e%2e/%2e%2e/secret.vcf", "\"/b/%2e%2e/%2e%2e/secret.vcf\" (/secret.vcf), which is not a member"},
      {"/other/x.vcf", "\"/other/x.vcf\" (/other/x.vcf), which is not a member"},
      {"../../up.vcf", "\"../../up.vcf\" (/up.vcf), which is not a member"},
      {"/b/sub/deep.vcf", "\"/b/sub/deep.vcf\" (/b/sub/deep.vcf), which is not a member"},
      {"/b/a%2Fb.vcf", "\"/b/a%2Fb.vcf\", whose name holds an encoded slash (%2F)"},
  };
  enum class Where { kChanges, kMembers, kFetched };
  for (const Where where : {Where::kChanges, Where::kMembers, Where::kFetched}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(where)) + " " + c.href);
      const std::string outside = "<response><href>" + std::string(c.href) +
                                  "</href><propstat><prop><getetag>9</getetag><C:address-data>BEGIN:VCARD\n"
                                  "FN:Outside\nEND:VCARD</C:address-data></prop><status>HTTP/1.1 200 "
                                  "OK</status></propstat></response>";
      ScriptedTransport transport([&](const HttpRequest& request,
                                      TransportError*) -> std::optional<HttpResponse> {
        if (request.method == "PROPFIND") {
          if (request.headers.at(0).second == "0") return Answer(207, kBookAnswer);
          return Answer(207, Multistatus(Member("a.vcf", "1") + outside));
        }
        if (request.body.find("sync-collection") != std::string::npos) {
          return Answer(207, Multistatus(Member("a.vcf", "1") + (where == Where::kChanges ? outside : "") +
                                         "<sync-token>t1</sync-token>"));
        }
        return Answer(207, Multistatus(Card("a.vcf") + outside));
      });
      PullError error;
      const AddressBook book{BookUrl(), "Book", /*offers_sync=*/where != Where::kMembers};
      EXPECT_FALSE(PullAddressBook(transport, book, CollectionState{}, 0, {}, &error));
      EXPECT_NE(error.message.find("https://dav.example.org/b/: the server names " + std::string(c.said)),
                std::string::npos)
          << error.message;
      // A listing that names one ends the pull before anything is fetched.
      const size_t listing_and_fetch = where == Where::kFetched ? 2u : 1u;
      EXPECT_EQ(transport.requests.size(), listing_and_fetch);
      for (const HttpRequest& request : transport.requests) {
        if (request.body.find("addressbook-multiget") != std::string::npos) {
          EXPECT_EQ(request.body.find(c.href), std::string::npos) << request.body;
        }
      }
    }
  }
}

// Members named in escapes and dot-segments that resolve inside the collection are its members,
// under the keys their plain spelling gives; a card that an earlier pull kept from outside the
// collection is not kept on.
TEST(CollectionSyncTest, MembersAreKeyedAsResolvedAndCardsKeptFromOutsideAreDropped) {
  ScriptedTransport transport([](const HttpRequest& request, TransportError*) -> std::optional<HttpResponse> {
    if (request.body.find("sync-collection") != std::string::npos) {
      return Answer(207, Multistatus("<response><href>/b/x/%2E%2E/c%2Evcf</href><propstat><prop><getetag>1"
                                     "</getetag></prop><status>HTTP/1.1 200 OK</status></propstat>"
                                     "</response><response><href>./</href><status>HTTP/1.1 200 OK</status>"
                                     "</response><sync-token>t1</sync-token>"));
    }
    return Answer(207, Multistatus(Card("c.vcf")));
  });
  CollectionState previous;
  previous.sync_token = "t0";
  previous.cards["/b/a.vcf"] = {"/b/a.vcf", "1", "BEGIN:VCARD\nFN:a\nEND:VCARD"};
  previous.cards["/etc/passwd.vcf"] = {"/b/../../etc/passwd.vcf", "1", "BEGIN:VCARD\nFN:p\nEND:VCARD"};
  previous.cards["/b/sub/d.vcf"] = {"/b/sub/d.vcf", "1", "BEGIN:VCARD\nFN:d\nEND:VCARD"};
  PullError error;
  const AddressBook book{BookUrl(), "Book", /*offers_sync=*/true};
  const std::optional<PullResult> result = PullAddressBook(transport, book, previous, 0, {}, &error);
  ASSERT_TRUE(result) << error.message;
  std::vector<std::string> keys;
  for (const auto& [key, card] : result->state.cards) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/b/a.vcf", "/b/c.vcf"}));
  EXPECT_EQ(result->removed, 2);
  EXPECT_EQ(result->fetched, 1);
  EXPECT_EQ(result->unchanged, 1);
}

}  // namespace
}  // namespace carddav
