// End-to-end tests of "faxbook pull": the real binary against a real CardDAV server (radicale on
// loopback, with a user and a password), the data file it writes synced through the real filter
// behind a private cupsd, and the server's own log as the witness of what was asked for.
#include <gtest/gtest.h>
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

namespace {

using testing_support::PrivateCupsd;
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
const std::string kFaxbook = kBinaryDir + "/faxbook";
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

class PullE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (installed::kFilterRoot[0] == '\0') return;
    ProcessOptions options;
    options.timeout_seconds = 60;
    staged_ =
        RunProcess("/usr/bin/env",
                   {"cmake", std::string("-DFILTER_ROOT=") + installed::kFilterRoot,
                    "-DINFO_PLIST=" + kBinaryDir + "/bundle/Info.plist",
                    "-DRESOURCES_DIR=" + kSourceDir + "/resources", "-P", kSourceDir + "/cmake/Stage.cmake"},
                   options)
            .exit_status == 0;
  }

  void SetUp() override {
    if (installed::kFilterRoot[0] == '\0') {
      GTEST_SKIP() << "this build has no FILTER_ROOT: the tool would work on the machine's real paths";
    }
    ASSERT_TRUE(staged_) << "could not stage the build's root " << installed::kFilterRoot;
    std::filesystem::remove(installed::StateFilePath());
    std::filesystem::remove(installed::DataFilePath());
    password_file_ = files_.Path("password");
    WriteFile(password_file_, std::string(kPassword) + "\n");
    ASSERT_EQ(chmod(password_file_.c_str(), 0600), 0);
  }

  void TearDown() override {
    if (installed::kFilterRoot[0] == '\0') return;
    std::filesystem::remove(installed::StateFilePath());
    std::filesystem::remove(installed::DataFilePath());
  }

  // Starts radicale and fills the address book with cards (path under the book -> vCard).
  void StartServer(const std::map<std::string, std::string>& cards, bool tls = false) {
    ASSERT_TRUE(server_.Start(kUser, kPassword, tls));
    ASSERT_TRUE(server_.MakeAddressBook(kBook, "Fax contacts")) << server_.Log();
    for (const auto& [name, card] : cards) ASSERT_TRUE(server_.PutCard(kBook + name, card)) << name;
  }

  std::string BookUrl() const { return server_.BaseUrl() + kBook; }

  // Runs faxbook with args, the cache in the test's own directory, as a client of the private
  // scheduler when it runs.
  ProcessResult Faxbook(const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProcessOptions options;
    options.env = cupsd_.running() ? cupsd_.ClientEnv() : decltype(options.env){};
    options.env["XDG_CACHE_HOME"] = files_.Path("cache");
    options.env["FAXBOOK_PASSWORD"] = std::nullopt;
    for (const auto& [name, value] : env) options.env[name] = value;
    options.timeout_seconds = 120;
    return RunProcess(kFaxbook, args, options);
  }

  // faxbook pull of the book with the password file, expecting success.
  ProcessResult PullOk(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pull", BookUrl(), "--user", kUser, "--password-file", password_file_};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult result = Faxbook(args);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    return result;
  }

  ProcessResult FaxbookOk(const std::vector<std::string>& args) {
    ProcessResult result = Faxbook(args);
    EXPECT_EQ(result.exit_status, 0) << ::testing::PrintToString(args) << "\n"
                                     << result.out << result.err << cupsd_.ErrorLog();
    return result;
  }

  // The cache files faxbook left.
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> found;
    const std::string directory = files_.Path("cache") + "/faxbook";
    if (!std::filesystem::is_directory(directory)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) found.push_back(entry.path());
    return found;
  }

  // The one cache file's bytes ("" when there is none).
  std::string CacheBytes() const {
    const std::vector<std::string> found = CacheFiles();
    return found.size() == 1 ? ReadFile(found[0]) : "";
  }

  static bool staged_;
  TempDir files_;
  std::string password_file_;
  RadicaleServer server_;
  PrivateCupsd cupsd_;
};

bool PullE2e::staged_ = false;

// A first pull fetches every card and fills the data file that a sync carries into the PPD; after
// a card is changed, one removed and one added, the next pull asks by the sync token, fetches the
// two new cards only, and the next sync shows the book as the server has it.
TEST_F(PullE2e, PullFillsTheBookAndAPullAgainFetchesOnlyTheChanges) {
  StartServer({{"anna.vcf", kAnna}, {"acme.vcf", kAcme}, {"nofax.vcf", kNoFax}});
  ASSERT_TRUE(cupsd_.Start(kFilter));
  ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));

  const ProcessResult first = PullOk();
  EXPECT_NE(first.out.find("pulled " + BookUrl() + " (\"Fax contacts\"): 3 cards; 3 fetched, 0 removed, 0 unchanged"),
            std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find(BookUrl() + ": 3 contact records, 2 fax entries (1 without a fax number left out)"),
            std::string::npos)
      << first.out;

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
  EXPECT_NE(second.out.find(": 3 cards; 2 fetched, 1 removed, 1 unchanged in 3 requests (changes since the last "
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

}  // namespace
