// End-to-end tests of how "faxbook pull" finds the address book from what the administrator
// knows (the server's root, the well-known URL, the user's principal, the home set or the address
// book itself), against two real CardDAV servers: radicale (with a login) and xandikos (without).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/process.h"
#include "support/radicale_server.h"
#include "support/temp_dir.h"
#include "support/xandikos_server.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RadicaleServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::XandikosServer;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "c0rrect-h0rse";

const std::string kAnna =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nN:Berglund;Anna;;;\r\nFN:Anna Berglund\r\n"
    "TEL;TYPE=FAX,HOME:+1 555 0101\r\nEND:VCARD\r\n";
const std::string kBert =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bert\r\nN:Krause;Bert;;;\r\nFN:Bert Krause\r\n"
    "TEL;TYPE=FAX,HOME:+1 555 0104\r\nEND:VCARD\r\n";

// Where a pull starts, and whether it is the address book itself.
struct Start {
  const char* what;
  const char* path;
  bool is_the_book;
};

class PullDiscoveryE2e : public faxbook_test::FaxbookSuite {
 protected:
  void SetUp() override {
    FaxbookSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    faxbook_env_ = {{"XDG_CACHE_HOME", files_.Path("cache")}, {"FAXBOOK_PASSWORD", std::nullopt}};
    password_file_ = files_.Path("password");
    WriteFile(password_file_, std::string(kPassword) + "\n");
    ASSERT_EQ(chmod(password_file_.c_str(), 0600), 0);
  }

  // faxbook pull of url, with radicale's login when login.
  ProcessResult Pull(const std::string& url, bool login) {
    std::vector<std::string> args = {"pull", url};
    if (login) args.insert(args.end(), {"--user", kUser, "--password-file", password_file_});
    return Faxbook(args);
  }

  // The cache files faxbook left.
  std::vector<std::string> CacheFiles() const {
    return testing_support::FilesIn(files_.Path("cache") + "/faxbook");
  }

  // Pulls from each start (a fresh cache and no data file each time) and expects the one address
  // book at book_url, named name, with one card: found from the start unless it is the book, said
  // so on the summary line, nothing on standard error (no terminal: no progress), the data file
  // written, the cache kept under the book's URL (a pull of the book itself then fetches nothing).
  void ExpectFound(const std::string& base, const std::vector<Start>& starts, const std::string& book_url,
                   const std::string& name, bool login) {
    for (const Start& start : starts) {
      SCOPED_TRACE(start.what);
      std::filesystem::remove_all(files_.Path("cache"));
      std::filesystem::remove(installed::DataFilePath());
      const std::string url = base + start.path;
      const ProcessResult pulled = Pull(url, login);
      ASSERT_EQ(pulled.exit_status, 0) << pulled.out << pulled.err;
      const std::string found = start.is_the_book ? ":" : ", the address book found from " + url + ":";
      EXPECT_NE(pulled.out.find("pulled " + book_url + " (\"" + name + "\")" + found + " 1 card; 1 fetched"),
                std::string::npos)
          << pulled.out;
      EXPECT_EQ(pulled.err, "");
      EXPECT_TRUE(std::filesystem::exists(installed::DataFilePath()));
      ASSERT_EQ(CacheFiles().size(), 1u);
      const std::string cache = ReadFile(CacheFiles()[0]);
      EXPECT_NE(cache.find("<string>" + book_url + "</string>"), std::string::npos) << cache;
      const ProcessResult again = Pull(book_url, login);
      EXPECT_EQ(again.exit_status, 0) << again.err;
      EXPECT_NE(again.out.find(": 1 card; 0 fetched, 0 removed, 1 unchanged"), std::string::npos)
          << again.out;
      EXPECT_EQ(CacheFiles().size(), 1u);
    }
  }

  // A pull from each start lists both address books (URL and name) and stops: exit status 1,
  // no data file, no cache.
  void ExpectBothListed(const std::string& base, const std::vector<Start>& starts,
                        const std::vector<std::pair<std::string, std::string>>& books, bool login) {
    for (const Start& start : starts) {
      SCOPED_TRACE(start.what);
      const std::string url = base + start.path;
      const ProcessResult pulled = Pull(url, login);
      EXPECT_EQ(pulled.exit_status, 1) << pulled.out << pulled.err;
      EXPECT_NE(pulled.err.find(url + ": 2 address books found; pull one of them by its URL:"),
                std::string::npos)
          << pulled.err;
      for (const auto& [book, name] : books) {
        EXPECT_NE(pulled.err.find("\n  " + book + "  \"" + name + "\""), std::string::npos) << pulled.err;
      }
      EXPECT_EQ(pulled.out, "");
      EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
      EXPECT_TRUE(CacheFiles().empty());
    }
  }

  TempDir files_;
  std::string password_file_;
};

// radicale: the principal /alice/ is also the home set; its root and /.well-known/carddav name
// the principal of the user logged in.
TEST_F(PullDiscoveryE2e, RadicalesAddressBookIsFoundFromEachStart) {
  RadicaleServer server;
  ASSERT_TRUE(server.Start(kUser, kPassword));
  ASSERT_TRUE(server.MakeAddressBook("/alice/book/", "Fax contacts"));
  ASSERT_TRUE(server.PutCard("/alice/book/anna.vcf", kAnna));
  ExpectFound(server.BaseUrl(),
              {{"the root", "/", false},
               {"the well-known URL", "/.well-known/carddav", false},
               {"the principal and home set", "/alice/", false},
               {"the address book", "/alice/book/", true}},
              server.BaseUrl() + "/alice/book/", "Fax contacts", /*login=*/true);
}

// xandikos: the principal /user/, the home set /user/contacts/ and the address book in it.
TEST_F(PullDiscoveryE2e, XandikossAddressBookIsFoundFromEachStart) {
  XandikosServer server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.PutCard("/user/contacts/addressbook/anna.vcf", kAnna));
  ExpectFound(server.BaseUrl(),
              {{"the root", "/", false},
               {"the well-known URL", "/.well-known/carddav", false},
               {"the principal", "/user/", false},
               {"the home set", "/user/contacts/", false},
               {"the address book", "/user/contacts/addressbook/", true}},
              server.BaseUrl() + "/user/contacts/addressbook/", "addressbook", /*login=*/false);
}

// Two address books: every start but the books themselves lists both and pulls nothing; a book's
// own URL still pulls it.
TEST_F(PullDiscoveryE2e, TwoAddressBooksAreListedAndNothingIsPulled) {
  RadicaleServer radicale;
  ASSERT_TRUE(radicale.Start(kUser, kPassword));
  ASSERT_TRUE(radicale.MakeAddressBook("/alice/book/", "Fax contacts"));
  ASSERT_TRUE(radicale.MakeAddressBook("/alice/clients/", "Clients"));
  ASSERT_TRUE(radicale.PutCard("/alice/clients/bert.vcf", kBert));
  ExpectBothListed(radicale.BaseUrl(),
                   {{"the root", "/", false}, {"the principal and home set", "/alice/", false}},
                   {{radicale.BaseUrl() + "/alice/book/", "Fax contacts"},
                    {radicale.BaseUrl() + "/alice/clients/", "Clients"}},
                   /*login=*/true);

  XandikosServer xandikos;
  ASSERT_TRUE(xandikos.Start());
  ASSERT_TRUE(xandikos.MakeAddressBook("/user/contacts/clients/", "Clients"));
  ExpectBothListed(xandikos.BaseUrl(),
                   {{"the root", "/", false},
                    {"the principal", "/user/", false},
                    {"the home set", "/user/contacts/", false}},
                   {{xandikos.BaseUrl() + "/user/contacts/addressbook/", "addressbook"},
                    {xandikos.BaseUrl() + "/user/contacts/clients/", "Clients"}},
                   /*login=*/false);

  const ProcessResult chosen = Pull(radicale.BaseUrl() + "/alice/clients/", /*login=*/true);
  EXPECT_EQ(chosen.exit_status, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("pulled " + radicale.BaseUrl() + "/alice/clients/ (\"Clients\"): 1 card"),
            std::string::npos)
      << chosen.out;
}

// No address book at all: the pull says so with the URLs it looked at, and changes nothing.
TEST_F(PullDiscoveryE2e, NoAddressBookIsSaidWithTheURLsLookedAt) {
  RadicaleServer server;
  ASSERT_TRUE(server.Start(kUser, kPassword));
  const std::string root = server.BaseUrl() + "/";
  const ProcessResult pulled = Pull(root, /*login=*/true);
  EXPECT_EQ(pulled.exit_status, 1) << pulled.out << pulled.err;
  EXPECT_NE(pulled.err.find(root + ": no CardDAV address book found there; looked at:\n  " + root + "\n  " +
                            server.BaseUrl() + "/alice/"),
            std::string::npos)
      << pulled.err;
  EXPECT_NE(pulled.err.find("give the URL of an address book"), std::string::npos) << pulled.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  EXPECT_TRUE(CacheFiles().empty());
}

}  // namespace
