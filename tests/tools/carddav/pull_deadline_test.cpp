// Tests of the whole pull's time limit on a clock of the test's own: each request gets only the
// time left, a request cut off by the deadline and one that would start after it both fail the
// pull with the limit named, and a failure before the deadline keeps its own cause.
#include "carddav/pull_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "carddav/collection_sync.h"

namespace carddav {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr char kBookAnswer[] =
    R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><response><href>/b/</href><propstat>
<prop><resourcetype><collection/><C:addressbook/></resourcetype><sync-token>t0</sync-token></prop>
<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";
constexpr char kChanges[] =
    R"(<multistatus xmlns="DAV:"><response><href>/b/a.vcf</href><propstat><prop><getetag>1</getetag></prop>
<status>HTTP/1.1 200 OK</status></propstat></response><sync-token>t1</sync-token></multistatus>)";
constexpr char kCards[] =
    R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><response><href>/b/a.vcf</href>
<propstat><prop><getetag>1</getetag><C:address-data>BEGIN:VCARD
FN:a
END:VCARD</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";

// A server on the test's clock: each request takes its time in durations (one after the other);
// one that takes longer than the request's time_limit is cut off there, as a transport does, and
// one whose duration is negative fails at once without an answer. Answers as a book of one card.
class TimedServer : public HttpTransport {
 public:
  explicit TimedServer(std::vector<seconds> durations) : durations_(std::move(durations)) {}

  std::optional<HttpResponse> Send(const HttpRequest& request, TransportError* error) override {
    limits.push_back(request.time_limit);
    const seconds took = durations_.at(limits.size() - 1);
    if (took.count() < 0) {
      error->message = "cannot connect";
      return std::nullopt;
    }
    if (request.time_limit.count() > 0 && took > request.time_limit) {
      now += request.time_limit;
      error->message = "no answer within the request's time";
      return std::nullopt;
    }
    now += took;
    HttpResponse response;
    response.status = 207;
    if (request.method == "PROPFIND") {
      response.body = kBookAnswer;
    } else if (request.body.find("sync-collection") != std::string::npos) {
      response.body = kChanges;
    } else {
      response.body = kCards;
    }
    return response;
  }

  steady_clock::time_point now{seconds(1000)};
  std::vector<milliseconds> limits;  // the time_limit of each request received

 private:
  std::vector<seconds> durations_;
};

DavUrl BookUrl() { return *ParseDavUrl("https://dav.example.org/b/"); }

constexpr char kTimeIsUp[] =
    "https://dav.example.org/b/: the pull took longer than its limit of 600 seconds in all; give a longer "
    "--total-timeout if the server is this slow";

TEST(PullDeadlineTest, AWholePullIsBoundedByItsLimit) {
  struct Case {
    const char* what;
    std::vector<seconds> durations;    // of the look, the list of changes and the fetch
    std::vector<milliseconds> limits;  // what each request sent was given
    const char* said;                  // the pull's failure, or empty for success
  };
  const Case cases[] = {
      {"within the limit",
       {seconds(200), seconds(200), seconds(199)},
       {seconds(600), seconds(400), seconds(200)},
       ""},
      {"a request cut off at the deadline",
       {seconds(250), seconds(250), seconds(250)},
       {seconds(600), seconds(350), seconds(100)},
       kTimeIsUp},
      {"no time left for the next request",
       {seconds(300), seconds(300), seconds(1)},
       {seconds(600), seconds(300)},
       kTimeIsUp},
      {"a failure before the deadline keeps its cause",
       {seconds(10), seconds(-1), seconds(1)},
       {seconds(600), seconds(590)},
       "https://dav.example.org/b/: cannot connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimedServer server(c.durations);
    DeadlineTransport transport(server, seconds(600), [&server] { return server.now; });
    PullError error;
    const std::optional<PullResult> result = PullCollection(transport, BookUrl(), CollectionState{}, &error);
    EXPECT_EQ(server.limits, c.limits);
    if (c.said[0] == '\0') {
      ASSERT_TRUE(result) << error.message;
      EXPECT_EQ(result->state.cards.size(), 1u);
    } else {
      EXPECT_FALSE(result);
      EXPECT_EQ(error.message, c.said);
    }
  }
}

// What is left is rounded up to the millisecond, so a request is never cut off before the deadline.
TEST(PullDeadlineTest, TheTimeLeftIsRoundedUp) {
  TimedServer server({seconds(1)});
  DeadlineTransport transport(server, seconds(600), [&server] { return server.now; });
  server.now += std::chrono::nanoseconds(599'999'999'001);
  TransportError error;
  HttpRequest request;
  request.method = "PROPFIND";
  ASSERT_FALSE(transport.Send(request, &error));  // cut off after its millisecond: the limit is hit
  EXPECT_EQ(server.limits, (std::vector<milliseconds>{milliseconds(1)}));
  EXPECT_NE(error.message.find("the pull took longer than its limit of 600 seconds"), std::string::npos)
      << error.message;
}

}  // namespace
}  // namespace carddav
