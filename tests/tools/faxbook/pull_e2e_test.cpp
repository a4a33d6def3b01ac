// End-to-end tests of "faxbook pull": the real binary against a real CardDAV server (radicale on
// loopback, with a user and a password), the data file it writes synced through the real filter
// behind a private cupsd, and the server's own log as the witness of what was asked for; and
// against small servers of the tests' own for what radicale never does (members named outside
// the address book, a list of changes that never ends, an answer that never comes).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/python.h"
#include "support/radicale_server.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RadicaleServer;
using testing_support::ReadFile;
using testing_support::ReadFileIfPresent;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kSourceDir = TEST_SOURCE_DIR;
const std::string kBinaryDir = TEST_BINARY_DIR;
using faxbook_test::kFaxbook;
const std::string kFilter = kBinaryDir + "/commandFilter";
const std::string kFaxPpd = kSourceDir + "/resources/fax.ppd";

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "Tr0ub4dor&3-horse";
constexpr char kBook[] = "/alice/book/";

// Cards as address-book programs write them: 3.0 with CRLF, 4.0 of a company, types in both
// spellings. (radicale rewrites every card it stores, and drops 2.1's bare types on the way.)
const std::string kAnna =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nN:Berglund;Anna;;;\r\nFN:Anna Berglund\r\n"
    "TEL;TYPE=FAX,HOME:+1 555 0101\r\nEND:VCARD\r\n";
const std::string kAnnaMoved =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nN:Berglund;Anna;;;\r\nFN:Anna Berglund\r\n"
    "TEL;TYPE=FAX,HOME:+1 555 0199\r\nEND:VCARD\r\n";
const std::string kAcme =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:acme\r\nKIND:org\r\nFN:Acme Widgets\r\nORG:Acme Widgets\r\n"
    "TEL;TYPE=\"fax,work\";VALUE=uri:tel:+1-555-0102\r\nEND:VCARD\r\n";
const std::string kNoFax =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nofax\r\nN:Voice;Only;;;\r\nFN:Only Voice\r\n"
    "TEL;TYPE=VOICE:+1 555 0103\r\nEND:VCARD\r\n";
const std::string kBert =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bert\r\nN:Krause;Bert;;;\r\nFN:Bert Krause\r\n"
    "TEL;TYPE=fax;TYPE=home:+1 555 0104\r\nEND:VCARD\r\n";

// How many requests of method with depth to the book radicale answered with 207 (beside them,
// libcurl's first request of a process draws a 401 that names the authentication scheme).
int CountAnswered(const std::string& log, const std::string& method, const std::string& depth) {
  const std::string needle = method + " response status for '" + kBook + "' with depth '" + depth + "' in";
  int count = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(needle) != std::string::npos && line.ends_with("207 Multi-Status")) ++count;
    start = end + 1;
  }
  return count;
}

// The request bodies that radicale logged (at debug level) which hold marker.
std::vector<std::string> LoggedBodies(const std::string& log, const std::string& marker) {
  std::vector<std::string> bodies;
  for (size_t at = log.find("Request content:"); at != std::string::npos;
       at = log.find("Request content:", at + 1)) {
    const size_t next = log.find("\n[", at);
    const std::string body = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (body.find(marker) != std::string::npos) bodies.push_back(body);
  }
  return bodies;
}

class PullE2e : public faxbook_test::FaxbookSuite {
 protected:
  // Also keeps faxbook's cache in the test's own directory and writes the password file.
  void SetUp() override {
    FaxbookSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    faxbook_env_ = {{"XDG_CACHE_HOME", files_.Path("cache")}, {"FAXBOOK_PASSWORD", std::nullopt}};
    password_file_ = files_.Path("password");
    WriteFile(password_file_, std::string(kPassword) + "\n");
    ASSERT_EQ(chmod(password_file_.c_str(), 0600), 0);
  }

  // Starts radicale and fills the address book with cards (path under the book -> vCard).
  void StartServer(const std::map<std::string, std::string>& cards, bool tls = false) {
    ASSERT_TRUE(server_.Start(kUser, kPassword, tls));
    ASSERT_TRUE(server_.MakeAddressBook(kBook, "Fax contacts")) << server_.Log();
    for (const auto& [name, card] : cards) ASSERT_TRUE(server_.PutCard(kBook + name, card)) << name;
  }

  std::string BookUrl() const { return server_.BaseUrl() + kBook; }

  // faxbook pull of the book with the password file, expecting success.
  ProcessResult PullOk(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pull", BookUrl(), "--user", kUser, "--password-file", password_file_};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult result = Faxbook(args);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    return result;
  }

  // The cache files faxbook left.
  std::vector<std::string> CacheFiles() const {
    return testing_support::FilesIn(files_.Path("cache") + "/faxbook");
  }

  // The one cache file's bytes ("" when there is none).
  std::string CacheBytes() const {
    const std::vector<std::string> found = CacheFiles();
    return found.size() == 1 ? ReadFile(found[0]) : "";
  }

  // A python3 server on a free loopback port that answers one PROPFIND with handler (the body of
  // a request handler's method, which may read sys.argv[1], argument) and ends; its port comes
  // from ServerPort().
  testing_support::BackgroundProcess OneRequestServer(const std::string& handler,
                                                      const std::string& argument) {
    const std::string script =
        "import http.server, sys\n"
        "class Handler(http.server.BaseHTTPRequestHandler):\n"
        "    def do_PROPFIND(self):\n" +
        handler +
        "    def log_message(self, *args): pass\n"
        "server = http.server.HTTPServer(('127.0.0.1', 0), Handler)\n"
        "print(server.server_address[1], flush=True)\n"
        "server.handle_request()\n";
    ProcessOptions options;
    options.timeout_seconds = 60;
    return testing_support::BackgroundProcess(
        "/bin/sh", {"-c", "exec python3 -c \"$0\" \"$1\" >\"$2\"", script, argument, files_.Path("port")},
        options);
  }

  // tests/support/dav_fault_server.py in mode (with href) on a free loopback port, which
  // ServerPort() then gives; it prints a line for each request it reads.
  testing_support::BackgroundProcess FaultServer(const std::string& mode, const std::string& href = "") {
    std::filesystem::remove(files_.Path("port"));
    ProcessOptions options;
    options.timeout_seconds = 120;
    return testing_support::BackgroundProcess(
        testing_support::kPython,
        {kSourceDir + "/tests/support/dav_fault_server.py", files_.Path("port"), mode, href}, options);
  }

  // The lines a FaultServer printed, once it is ended.
  static std::string EndServer(testing_support::BackgroundProcess& server) {
    server.Signal(SIGKILL);
    return server.Wait().out;
  }

  // The port OneRequestServer or FaultServer listens on, once it does (bounded wait), or "".
  std::string ServerPort() {
    std::string port;
    for (int i = 0; i < 1000 && port.find('\n') == std::string::npos; ++i) {
      port = ReadFileIfPresent(files_.Path("port")).value_or("");
      usleep(10000);
    }
    if (port.find('\n') == std::string::npos) return "";
    port.pop_back();
    return port;
  }

  TempDir files_;
  std::string password_file_;
  RadicaleServer server_;
};

// A first pull fetches every card and fills the data file that a sync carries into the PPD; after
// a card is changed, one removed and one added, the next pull asks by the sync token, fetches the
// two new cards only, and the next sync shows the book as the server has it.
TEST_F(PullE2e, PullFillsTheBookAndAPullAgainFetchesOnlyTheChanges) {
  StartServer({{"anna.vcf", kAnna}, {"acme.vcf", kAcme}, {"nofax.vcf", kNoFax}});
  ASSERT_TRUE(cupsd_.Start(kFilter));
  ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));

  const ProcessResult first = PullOk();
  EXPECT_NE(first.out.find("pulled " + BookUrl() +
                           " (\"Fax contacts\"): 3 cards; 3 fetched, 0 removed, 0 unchanged"),
            std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find(BookUrl() +
                           " (CardDAV): 3 contact records, 2 fax entries (1 without a fax number left out)"),
            std::string::npos)
      << first.out;
  // Not on a terminal: no progress, nothing on standard error.
  EXPECT_EQ(first.err, "");

  // The cache: private, in a private directory, with the token and no password.
  const std::vector<std::string> cache = CacheFiles();
  ASSERT_EQ(cache.size(), 1u);
  struct stat info {};
  ASSERT_EQ(stat(cache[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((files_.Path("cache") + "/faxbook").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const std::string cached = CacheBytes();
  EXPECT_NE(cached.find("<key>SyncToken</key>\n\t<string>http://radicale.org/ns/sync/"), std::string::npos)
      << cached;
  EXPECT_EQ(cached.find(kPassword), std::string::npos);
  EXPECT_EQ(ReadFile(installed::DataFilePath()).find(kPassword), std::string::npos);

  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax"});
  const std::string shown = FaxbookOk({"show", "fax"}).out;
  for (const char* expected : {"Anna", "Berglund", "+1 555 0101", "Acme Widgets", "+1-555-0102"}) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
  }
  EXPECT_EQ(shown.find("Only Voice"), std::string::npos) << shown;

  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "anna.vcf", kAnnaMoved));
  ASSERT_TRUE(server_.Delete(std::string(kBook) + "acme.vcf"));
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "bert.vcf", kBert));
  const size_t mark = server_.LogMark();
  const ProcessResult second = PullOk();
  EXPECT_NE(
      second.out.find(": 3 cards; 2 fetched, 1 removed, 1 unchanged in 3 requests (changes since the last "
                      "pull, by sync token)"),
      std::string::npos)
      << second.out;

  // What the server was asked: one look at the collection, one sync-collection with the token,
  // one multiget of the two new cards.
  const std::string log = server_.LogSince(mark);
  EXPECT_EQ(CountAnswered(log, "PROPFIND", "0"), 1) << log;
  EXPECT_EQ(CountAnswered(log, "REPORT", "0"), 1) << log;
  EXPECT_EQ(CountAnswered(log, "REPORT", "1"), 1) << log;
  EXPECT_NE(log.find("Client provided sync token: 'http://radicale.org/ns/sync/"), std::string::npos) << log;
  const std::vector<std::string> multigets = LoggedBodies(log, "addressbook-multiget");
  ASSERT_EQ(multigets.size(), 1u) << log;
  EXPECT_NE(multigets[0].find("/alice/book/anna.vcf"), std::string::npos) << multigets[0];
  EXPECT_NE(multigets[0].find("/alice/book/bert.vcf"), std::string::npos) << multigets[0];
  EXPECT_EQ(multigets[0].find("nofax.vcf"), std::string::npos) << multigets[0];

  FaxbookOk({"sync", "fax"});
  const std::string reshown = FaxbookOk({"show", "fax"}).out;
  for (const char* expected : {"Berglund", "+1 555 0199", "Krause", "+1 555 0104"}) {
    EXPECT_NE(reshown.find(expected), std::string::npos) << expected << "\n" << reshown;
  }
  for (const char* gone : {"+1 555 0101", "Acme"}) EXPECT_EQ(reshown.find(gone), std::string::npos) << gone;

  // Nothing changed on the server: a pull fetches nothing and leaves the same book.
  const ProcessResult third = PullOk();
  EXPECT_NE(third.out.find(": 3 cards; 0 fetched, 0 removed, 3 unchanged"), std::string::npos) << third.out;
}

// A kept cache that is not a property-list dictionary is named with its cause, warned of, and
// not used: the pull fetches every card again and succeeds.
TEST_F(PullE2e, ABrokenCacheIsNamedAndEveryCardIsFetchedAgain) {
  StartServer({{"anna.vcf", kAnna}, {"acme.vcf", kAcme}});
  PullOk();
  const std::vector<std::string> cache = CacheFiles();
  ASSERT_EQ(cache.size(), 1u);
  WriteFile(cache[0], "<plist><array><true/></array></plist>");
  const ProcessResult again = PullOk();
  EXPECT_NE(
      again.err.find("warning: the cache file " + cache[0] +
                     " is not a property-list dictionary: its top level is an array; it is not used, and "
                     "every card is fetched again"),
      std::string::npos)
      << again.err;
  EXPECT_NE(again.out.find(": 2 cards; 2 fetched, 0 removed, 0 unchanged"), std::string::npos) << again.out;
}

// A refused login, a missing user, an unsafe password file or a password in the URL: a plain
// message, a failing exit status, and the data file and the cache as they were. The password
// shows up nowhere: not in what faxbook says, not in the cache, not in the data file.
TEST_F(PullE2e, ARefusedLoginChangesNothingAndThePasswordShowsNowhere) {
  StartServer({{"anna.vcf", kAnna}});
  const ProcessResult first = PullOk({"--verbose"});
  const std::string data_file = ReadFile(installed::DataFilePath());
  const std::string cache = CacheBytes();
  ASSERT_FALSE(cache.empty());
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "bert.vcf", kBert));

  const std::string wrong_file = files_.Path("wrong");
  WriteFile(wrong_file, "not-the-password\n");
  ASSERT_EQ(chmod(wrong_file.c_str(), 0600), 0);
  const std::string open_file = files_.Path("open");
  WriteFile(open_file, std::string(kPassword) + "\n");
  ASSERT_EQ(chmod(open_file.c_str(), 0644), 0);
  const std::string with_password =
      server_.BaseUrl().insert(7, std::string(kUser) + ":" + kPassword + "@") + kBook;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int exit_status;
    std::vector<std::string> said;  // in the message on standard error
  };
  const Case cases[] = {
      {"wrong password from a file",
       {"pull", BookUrl(), "--user", kUser, "--password-file", wrong_file},
       {},
       1,
       {BookUrl() + ": cannot look at the collection: the server answered 401 Unauthorized",
        "check --user and the password"}},
      {"wrong password from the environment",
       {"pull", BookUrl(), "--user", kUser},
       {{"FAXBOOK_PASSWORD", "not-the-password"}},
       1,
       {"401 Unauthorized", "check --user and the password"}},
      {"no user", {"pull", BookUrl()}, {}, 1, {"401 Unauthorized", "(give --user NAME)"}},
      {"password file readable by others",
       {"pull", BookUrl(), "--user", kUser, "--password-file", open_file},
       {},
       1,
       {"can be read or written by other users (mode 0644)", "chmod 600 " + open_file}},
      {"no password and no terminal",
       {"pull", BookUrl(), "--user", kUser},
       {},
       1,
       {"no password: give --password-file FILE or set FAXBOOK_PASSWORD"}},
      {"password in the URL", {"pull", with_password}, {}, 2, {"the URL holds a password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t mark = server_.LogMark();
    const ProcessResult refused = Faxbook(c.args, c.env);
    EXPECT_EQ(refused.exit_status, c.exit_status) << refused.out << refused.err;
    for (const std::string& said : c.said)
      EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("wrote "), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find(kPassword) + refused.err.find(kPassword), 2 * std::string::npos);
    EXPECT_EQ(ReadFile(installed::DataFilePath()), data_file);
    EXPECT_EQ(CacheBytes(), cache);
    // Refusals of the command line or the password file ask the server nothing.
    if (c.exit_status == 2 || c.said[0].find("mode 0644") != std::string::npos) {
      EXPECT_EQ(server_.LogSince(mark).find("request for"), std::string::npos) << server_.LogSince(mark);
    }
  }
  EXPECT_EQ(first.out.find(kPassword) + first.err.find(kPassword), 2 * std::string::npos);
  EXPECT_EQ(cache.find(kPassword), std::string::npos);
  EXPECT_EQ(data_file.find(kPassword), std::string::npos);

  // The password from standard input ("-") and from the environment both log in.
  ProcessOptions options;
  options.env["XDG_CACHE_HOME"] = files_.Path("cache");
  options.env["FAXBOOK_PASSWORD"] = std::nullopt;
  options.stdin_bytes = std::string(kPassword) + "\r\n";
  const ProcessResult piped =
      RunProcess(kFaxbook, {"pull", BookUrl(), "--user", kUser, "--password-file", "-"}, options);
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_NE(piped.out.find(": 2 cards; 1 fetched, 0 removed, 1 unchanged"), std::string::npos) << piped.out;
  const ProcessResult from_environment =
      Faxbook({"pull", BookUrl(), "--user", kUser}, {{"FAXBOOK_PASSWORD", kPassword}});
  EXPECT_EQ(from_environment.exit_status, 0) << from_environment.err;
}

// The cache moves on only once the data file holds the cards: when the data file cannot be
// replaced, the next pull fetches the same changes again.
TEST_F(PullE2e, TheCacheMovesOnOnlyAfterTheDataFileIsWritten) {
  StartServer({{"anna.vcf", kAnna}, {"acme.vcf", kAcme}});
  PullOk();
  const std::string cache = CacheBytes();
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "anna.vcf", kAnnaMoved));
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "bert.vcf", kBert));

  // A directory in the data file's place: the rename over it fails.
  std::filesystem::remove(installed::DataFilePath());
  std::filesystem::create_directory(installed::DataFilePath());
  const ProcessResult failed =
      Faxbook({"pull", BookUrl(), "--user", kUser, "--password-file", password_file_});
  EXPECT_EQ(failed.exit_status, 1) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("cannot write the data file"), std::string::npos) << failed.err;
  EXPECT_EQ(CacheBytes(), cache);
  std::filesystem::remove(installed::DataFilePath());

  const ProcessResult again = PullOk();
  EXPECT_NE(again.out.find(": 3 cards; 2 fetched, 0 removed, 1 unchanged"), std::string::npos) << again.out;
  EXPECT_NE(CacheBytes(), cache);
}

// A server that has forgotten the token (radicale keeps its tokens in its storage's cache) answers
// with valid-sync-token: the pull lists every card, and what is no longer listed is removed.
TEST_F(PullE2e, AForgottenSyncTokenGivesAFullListing) {
  StartServer({{"anna.vcf", kAnna}, {"acme.vcf", kAcme}, {"nofax.vcf", kNoFax}});
  PullOk();
  ASSERT_TRUE(server_.Delete(std::string(kBook) + "acme.vcf"));
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "bert.vcf", kBert));
  std::vector<std::filesystem::path> tokens;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server_.StorageDirectory())) {
    if (entry.path().filename() == "sync-token") tokens.push_back(entry.path());
  }
  ASSERT_FALSE(tokens.empty()) << "radicale keeps its sync tokens elsewhere";
  for (const std::filesystem::path& path : tokens) std::filesystem::remove_all(path);
  const size_t mark = server_.LogMark();
  const ProcessResult pulled = PullOk();
  EXPECT_NE(pulled.out.find(": 3 cards; 1 fetched, 1 removed, 2 unchanged"), std::string::npos) << pulled.out;
  EXPECT_NE(pulled.out.find("the server had forgotten the last sync token"), std::string::npos) << pulled.out;
  EXPECT_NE(server_.LogSince(mark).find("Client provided invalid sync token"), std::string::npos);
  const ProcessResult next = PullOk();
  EXPECT_NE(next.out.find("(changes since the last pull, by sync token)"), std::string::npos) << next.out;
}

// A card on the server that the vCard reader refuses: the message names the card, nothing is
// written, and the cache stays as it was.
TEST_F(PullE2e, ACardThatCannotBeReadChangesNothing) {
  StartServer({{"anna.vcf", kAnna}});
  PullOk();
  const std::string data_file = ReadFile(installed::DataFilePath());
  const std::string cache = CacheBytes();
  ASSERT_TRUE(server_.PutCard(std::string(kBook) + "bad.vcf",
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bad\r\nN:Card;Bad;;;\r\n"
                              "FN;CHARSET=KOI9-X:Bad Card\r\nTEL;TYPE=FAX:+1 555 0105\r\nEND:VCARD\r\n"));
  const ProcessResult refused =
      Faxbook({"pull", BookUrl(), "--user", kUser, "--password-file", password_file_});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(BookUrl() + " card /alice/book/bad.vcf"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing written"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(installed::DataFilePath()), data_file);
  EXPECT_EQ(CacheBytes(), cache);
}

// Over https the server's certificate is verified: one signed by an authority of its own is
// refused until that authority is given with --ca-file.
TEST_F(PullE2e, TheServersCertificateIsVerified) {
  StartServer({{"anna.vcf", kAnna}}, /*tls=*/true);
  ASSERT_EQ(BookUrl().rfind("https://", 0), 0u);
  const ProcessResult refused =
      Faxbook({"pull", BookUrl(), "--user", kUser, "--password-file", password_file_});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(BookUrl() + ": the server's certificate cannot be verified"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--ca-file FILE"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  EXPECT_TRUE(CacheFiles().empty());

  const ProcessResult pulled = PullOk({"--ca-file", server_.CaFile()});
  EXPECT_NE(pulled.out.find(": 1 card; 1 fetched"), std::string::npos) << pulled.out;
}

// Redirects are followed on the same scheme, host and port (radicale sends /.well-known/carddav
// to its root, which leads to the user's address book), never to another origin.
TEST_F(PullE2e, RedirectsAreFollowedOnlyToTheSameOrigin) {
  StartServer({{"anna.vcf", kAnna}});
  const std::string well_known = server_.BaseUrl() + "/.well-known/carddav";
  const size_t before = server_.LogMark();
  const ProcessResult root =
      Faxbook({"pull", well_known, "--user", kUser, "--password-file", password_file_});
  EXPECT_EQ(root.exit_status, 0) << root.out << root.err;
  EXPECT_NE(root.out.find("pulled " + BookUrl() + " (\"Fax contacts\"), the address book found from " +
                          well_known + ": 1 card"),
            std::string::npos)
      << root.out;
  EXPECT_NE(server_.LogSince(before).find("PROPFIND response status for '/' with depth '0' in"),
            std::string::npos);

  // A server on another port that sends every request on to radicale.
  testing_support::BackgroundProcess redirector = OneRequestServer(
      "        self.send_response(301)\n"
      "        self.send_header('Location', sys.argv[1])\n"
      "        self.send_header('Content-Length', '0')\n"
      "        self.end_headers()\n",
      BookUrl());
  const std::string port = ServerPort();
  ASSERT_FALSE(port.empty()) << "the redirecting server did not start";
  const size_t mark = server_.LogMark();
  const ProcessResult away = Faxbook(
      {"pull", "http://127.0.0.1:" + port + "/book/", "--user", kUser, "--password-file", password_file_});
  EXPECT_EQ(away.exit_status, 1) << away.out << away.err;
  EXPECT_NE(away.err.find("the server redirects to " + BookUrl() + ", another scheme, host or port"),
            std::string::npos)
      << away.err;
  EXPECT_EQ(server_.LogSince(mark).find("request for"), std::string::npos);
  redirector.Wait();
}

// An answer larger than the transport takes (32 MiB) is cut off while it comes, and refused.
TEST_F(PullE2e, AnAnswerOverTheSizeLimitIsRefused) {
  testing_support::BackgroundProcess big = OneRequestServer(
      "        size = int(sys.argv[1])\n"
      "        self.send_response(207)\n"
      "        self.send_header('Content-Type', 'application/xml')\n"
      "        self.send_header('Content-Length', str(size))\n"
      "        self.end_headers()\n"
      "        chunk = b' ' * 65536\n"
      "        try:\n"
      "            for _ in range(size // 65536): self.wfile.write(chunk)\n"
      "        except (BrokenPipeError, ConnectionResetError): pass\n",
      std::to_string(40 << 20));
  const std::string port = ServerPort();
  ASSERT_FALSE(port.empty()) << "the server did not start";
  const std::string url = "http://127.0.0.1:" + port + "/book/";
  const ProcessResult refused = Faxbook({"pull", url});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(url + ": the server's answer is larger than 32 MiB"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  big.Wait();
}

// Plain http goes only to this machine's loopback names unless --allow-plain (or its older name
// --allow-http) is given. 0.0.0.0 is no loopback name, yet a connection to it reaches this machine's
// radicale: the refusal sends nothing, the allowed pull gets the cards.
TEST_F(PullE2e, PlainHttpToAnotherHostNeedsAllowPlain) {
  StartServer({{"anna.vcf", kAnna}});
  std::string url = BookUrl();
  url.replace(url.find("127.0.0.1"), 9, "0.0.0.0");
  const size_t mark = server_.LogMark();
  const ProcessResult refused = Faxbook({"pull", url, "--user", kUser, "--password-file", password_file_});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(url + ": refusing plain http to 0.0.0.0"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--allow-plain"), std::string::npos) << refused.err;
  EXPECT_EQ(server_.LogSince(mark).find("request for"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));

  for (const char* allow : {"--allow-plain", "--allow-http"}) {
    const ProcessResult allowed =
        Faxbook({"pull", url, "--user", kUser, "--password-file", password_file_, allow, "--full"});
    EXPECT_EQ(allowed.exit_status, 0) << allow << allowed.out << allowed.err;
    EXPECT_NE(allowed.out.find(": 1 card; 1 fetched"), std::string::npos) << allow << allowed.out;
  }
}

// Members that the server names outside the address book (above it, beside it, by a relative
// href, or with an encoded slash in the name) fail the pull with the href named: the data file
// and the cache that the pull before left stay byte for byte, and nothing is fetched after the
// listing that names them.
TEST_F(PullE2e, MembersOutsideTheAddressBookChangeNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"/book/../../etc/passwd.vcf",
       "(/etc/passwd.vcf), which is not a member directly inside the address book"},
      {"/book/%2e%2e/%2e%2e/secret.vcf", "(/secret.vcf), which is not a member directly inside"},
      {"/other/x.vcf", "(/other/x.vcf), which is not a member directly inside"},
      {"../../up.vcf", "(/up.vcf), which is not a member directly inside"},
      {"/book/a%2Fb.vcf", "whose name holds an encoded slash (%2F)"},
  };
  for (const auto& [href, said] : cases) {
    SCOPED_TRACE(href);
    std::filesystem::remove_all(files_.Path("cache"));
    std::filesystem::remove(installed::DataFilePath());
    testing_support::BackgroundProcess server = FaultServer("outside", href);
    const std::string port = ServerPort();
    ASSERT_FALSE(port.empty()) << "the server did not start";
    const std::string url = "http://127.0.0.1:" + port + "/book/";
    const ProcessResult first = Faxbook({"pull", url});
    ASSERT_EQ(first.exit_status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find(": 1 card; 1 fetched"), std::string::npos) << first.out;
    const std::string data_file = ReadFile(installed::DataFilePath());
    const std::string cache = CacheBytes();
    ASSERT_FALSE(cache.empty());

    const ProcessResult refused = Faxbook({"pull", url});
    EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(url + ": the server names \"" + href + "\""), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ReadFile(installed::DataFilePath()), data_file);
    EXPECT_EQ(CacheBytes(), cache);
    const std::string asked = EndServer(server);
    const size_t listing = asked.find("REPORT sync-collection t1\n");
    ASSERT_NE(listing, std::string::npos) << asked;
    EXPECT_EQ(asked.find("REPORT multiget", listing), std::string::npos) << asked;
  }
}

// A list of changes larger than a look at one URL may be (over 32 MiB, 200,000 responses and 2 Mi
// tags) comes through the transport whole and is read: the one member is fetched, the book written.
TEST_F(PullE2e, AListOfChangesOfAQuarterMillionResponsesIsTakenWhole) {
  testing_support::BackgroundProcess server = FaultServer("large");
  const std::string port = ServerPort();
  ASSERT_FALSE(port.empty()) << "the server did not start";
  const std::string url = "http://127.0.0.1:" + port + "/book/";
  const ProcessResult pulled = Faxbook({"pull", url, "--verbose"});
  ASSERT_EQ(pulled.exit_status, 0) << pulled.out << pulled.err.substr(0, 2000);
  EXPECT_NE(pulled.out.find(": 1 card; 1 fetched"), std::string::npos) << pulled.out;
  EXPECT_TRUE(std::filesystem::exists(installed::DataFilePath()));
  EXPECT_EQ(CacheFiles().size(), 1u);
  // The verbose log tells the answer's size: past what a look may take.
  const std::string said = "REPORT " + url + ": 207, ";
  const size_t at = pulled.err.find(said);
  ASSERT_NE(at, std::string::npos) << pulled.err;
  EXPECT_GT(std::stoull(pulled.err.substr(at + said.size())), size_t{32} << 20) << pulled.err.substr(at, 80);
  const std::string asked = EndServer(server);
  EXPECT_NE(asked.find("REPORT multiget /book/anna.vcf\n"), std::string::npos) << asked;
}

// A server that truncates every list of changes (507) with a new token is followed for the
// round bound and no more: the pull fails saying which bound it hit, and leaves nothing.
TEST_F(PullE2e, AListOfChangesWithoutEndStopsAtTheRoundBound) {
  testing_support::BackgroundProcess server = FaultServer("truncate");
  const std::string port = ServerPort();
  ASSERT_FALSE(port.empty()) << "the server did not start";
  const std::string url = "http://127.0.0.1:" + port + "/book/";
  const ProcessResult refused = Faxbook({"pull", url});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(url + ": the server's list of changes is still truncated (507) after 1000 sync "
                                   "rounds, the most one pull takes"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  EXPECT_TRUE(CacheFiles().empty());
  const std::string asked = EndServer(server);
  int rounds = 0;
  for (size_t at = asked.find("REPORT sync-collection"); at != std::string::npos;
       at = asked.find("REPORT sync-collection", at + 1)) {
    ++rounds;
  }
  EXPECT_EQ(rounds, 1000) << asked.substr(0, 200);
}

// The whole pull has one time limit, --total-timeout, beside each request's --timeout: an answer
// that never comes is cut off at that limit however long a request may take, and the pull fails
// saying which limit it hit. Its value is checked like --timeout's.
TEST_F(PullE2e, TheWholePullStopsAtItsTotalTimeout) {
  testing_support::BackgroundProcess server = FaultServer("stall");
  const std::string port = ServerPort();
  ASSERT_FALSE(port.empty()) << "the server did not start";
  const std::string url = "http://127.0.0.1:" + port + "/book/";
  const ProcessResult refused = Faxbook({"pull", url, "--timeout", "3600", "--total-timeout", "1"});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(url + ": the pull took longer than its limit of 1 second in all; give a longer "
                                   "--total-timeout"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_NE(EndServer(server).find("REPORT sync-collection \n"), std::string::npos);

  for (const char* value : {"0", "86401", "ten"}) {
    const ProcessResult bad = Faxbook({"pull", url, "--total-timeout", value});
    EXPECT_EQ(bad.exit_status, 2) << value << bad.err;
    EXPECT_NE(bad.err.find("--total-timeout takes a number of seconds from 1 to 86400, not \"" +
                           std::string(value) + "\""),
              std::string::npos)
        << bad.err;
  }
  const ProcessResult directory = Faxbook({"pull", "ldap://127.0.0.1:1/dc=example", "--total-timeout", "5"});
  EXPECT_EQ(directory.exit_status, 2) << directory.err;
  EXPECT_NE(directory.err.find("--total-timeout bounds a CardDAV pull"), std::string::npos) << directory.err;
}

}  // namespace
