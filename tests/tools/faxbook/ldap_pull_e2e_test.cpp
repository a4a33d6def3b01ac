// End-to-end tests of "faxbook pull" from a directory: the real binary against a real slapd on
// loopback (its own configuration, an mdb database, the size limit of real directories), the data
// file it writes read back, and through the real filter behind a private cupsd into a queue's PPD.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed/fixed_paths.h"
#include "support/loopback_port.h"
#include "support/process.h"
#include "support/slapd_server.h"
#include "support/temp_dir.h"
#include "tools/faxbook/faxbook_suite.h"

namespace {

using testing_support::LdifLine;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::SlapdOptions;
using testing_support::SlapdServer;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kBinaryDir = TEST_BINARY_DIR;
const std::string kFilter = kBinaryDir + "/commandFilter";
const std::string kFaxPpd = std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd";

const std::string kSuffix = SlapdServer::kSuffix;
const std::string kReaderDn = "cn=reader," + kSuffix;
constexpr char kReaderPassword[] = "Reader-pass-77";
const std::string kStaffAccess =
    "access to dn.subtree=\"ou=staff," + kSuffix + "\" by dn.exact=\"" + kReaderDn + "\" read by * none";

// The server's options with the staff subtree's access rule.
SlapdOptions StaffOptions() {
  SlapdOptions options;
  options.access = kStaffAccess;
  return options;
}

// The server's options with a total for paged searches of 600 entries.
SlapdOptions LimitedOptions() {
  SlapdOptions options;
  options.limits = "sizelimit size.soft=500 size.hard=500 size.prtotal=600";
  return options;
}

// An entry's LDIF: its DN, then "name: value" lines (base64 where the value needs it), a blank line.
std::string Entry(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string ldif = LdifLine("dn", dn);
  for (const auto& [name, value] : attributes) ldif += LdifLine(name, value);
  return ldif + "\n";
}

// The directory of most tests: the organization at the top, people (a name in two scripts, fax
// parameters, two faxes, a language tag, no fax), an organization and a unit with faxes, and a
// staff subtree that only the reader may read.
std::string Directory() {
  return Entry(kSuffix, {{"objectClass", "dcObject"},
                         {"objectClass", "organization"},
                         {"dc", "example"},
                         {"o", "Example Holdings"}}) +
         Entry(kReaderDn, {{"objectClass", "person"},
                           {"cn", "reader"},
                           {"sn", "Reader"},
                           {"userPassword", kReaderPassword}}) +
         Entry("ou=people," + kSuffix, {{"objectClass", "organizationalUnit"}, {"ou", "people"}}) +
         Entry("uid=anna,ou=people," + kSuffix,
               {{"objectClass", "inetOrgPerson"},
                {"uid", "anna"},
                {"cn", "Anna Berglund"},
                {"sn", "Berglund"},
                {"givenName", "Anna"},
                {"displayName", "Anna Berglund"},
                {"o", "Acme Widgets"},
                {"ou", "Sales"},
                {"title", "Buyer"},
                {"facsimileTelephoneNumber", "+1 555 0101$fineResolution$twoDimensional"}}) +
         Entry("uid=juergen,ou=people," + kSuffix, {{"objectClass", "inetOrgPerson"},
                                                    {"uid", "juergen"},
                                                    {"cn", "Jürgen Müller"},
                                                    {"sn", "Müller"},
                                                    {"facsimileTelephoneNumber", "+49 30 1234567"}}) +
         Entry("uid=yamada,ou=people," + kSuffix, {{"objectClass", "inetOrgPerson"},
                                                   {"uid", "yamada"},
                                                   {"cn", "山田太郎"},
                                                   {"sn", "山田"},
                                                   {"title;lang-ja", "営業部長"},
                                                   {"facsimileTelephoneNumber", "+81 3 5555 0103"},
                                                   {"facsimileTelephoneNumber", "+81 3 5555 0104"}}) +
         Entry("uid=voice,ou=people," + kSuffix, {{"objectClass", "inetOrgPerson"},
                                                  {"uid", "voice"},
                                                  {"cn", "Only Voice"},
                                                  {"sn", "Voice"},
                                                  {"telephoneNumber", "+1 555 0105"}}) +
         Entry("o=Nordwind Handel," + kSuffix, {{"objectClass", "organization"},
                                                {"o", "Nordwind Handel"},
                                                {"facsimileTelephoneNumber", "+49 40 555 0106"}}) +
         Entry("ou=Purchasing," + kSuffix, {{"objectClass", "organizationalUnit"},
                                            {"ou", "Purchasing"},
                                            {"facsimileTelephoneNumber", "+1 555 0107"}}) +
         Entry("ou=staff," + kSuffix, {{"objectClass", "organizationalUnit"}, {"ou", "staff"}}) +
         Entry("uid=hidden,ou=staff," + kSuffix, {{"objectClass", "inetOrgPerson"},
                                                  {"uid", "hidden"},
                                                  {"cn", "Hidden Staffer"},
                                                  {"sn", "Staffer"},
                                                  {"facsimileTelephoneNumber", "+1 555 0900"}});
}

// A directory of count people with a fax under ou=many (and the top entries).
std::string ManyPeople(int count) {
  std::string ldif = Entry(kSuffix, {{"objectClass", "dcObject"},
                                     {"objectClass", "organization"},
                                     {"dc", "example"},
                                     {"o", "Example Holdings"}}) +
                     Entry("ou=many," + kSuffix, {{"objectClass", "organizationalUnit"}, {"ou", "many"}});
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    ldif += Entry("uid=p" + n + ",ou=many," + kSuffix,
                  {{"objectClass", "inetOrgPerson"},
                   {"uid", "p" + n},
                   {"cn", "Person " + n},
                   {"sn", "P" + n},
                   {"facsimileTelephoneNumber", "+1 555 " + std::to_string(100000 + i)}});
  }
  return ldif;
}

// How often needle occurs in text.
size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// The line of text that holds needle ("" when none).
std::string LineWith(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

class LdapPullE2e : public faxbook_test::FaxbookSuite {
 protected:
  void SetUp() override {
    FaxbookSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    faxbook_env_ = {{"FAXBOOK_PASSWORD", std::nullopt}, {"LDAPNOINIT", std::nullopt}};
    password_file_ = files_.Path("password");
    WriteFile(password_file_, std::string(kReaderPassword) + "\n");
    ASSERT_EQ(chmod(password_file_.c_str(), 0600), 0);
  }

  std::string BaseUrl() const { return server_.LdapUrl() + "/" + kSuffix; }

  // faxbook pull of url with extra arguments, expecting success; the book is written uncompressed,
  // so that its payload can be read in the data file.
  ProcessResult PullOk(const std::string& url, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pull", url, "--uncompressed"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult result = Faxbook(args);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    return result;
  }

  // The data file's bytes ("" when there is none).
  static std::string DataFile() {
    return testing_support::ReadFileIfPresent(installed::DataFilePath()).value_or("");
  }

  TempDir files_;
  std::string password_file_;
  SlapdServer server_;
};

// An anonymous pull of the whole directory: the people, the organization and the unit with a fax
// become entries (the staff subtree, which anonymous may not read, is silently absent; the entry
// without a fax is not asked for), and a sync carries them into the queue's PPD where show reads
// them: the names in their scripts, the number before the fax parameters, the company and the
// department.
TEST_F(LdapPullE2e, AnAnonymousPullFillsTheBookThatASyncCarries) {
  ASSERT_TRUE(server_.Start(Directory(), StaffOptions()));
  ASSERT_TRUE(cupsd_.Start(kFilter));
  ASSERT_TRUE(cupsd_.CreateQueue("fax", kFaxPpd));

  const ProcessResult pulled = PullOk(BaseUrl());
  EXPECT_NE(pulled.out.find("pulled " + BaseUrl() + ": 5 entries in 1 search"), std::string::npos)
      << pulled.out;
  EXPECT_NE(pulled.out.find(BaseUrl() + " (LDAP): 5 contact records, 5 fax entries\n"), std::string::npos)
      << pulled.out;
  const std::string data = DataFile();
  EXPECT_EQ(data.find("Hidden Staffer"), std::string::npos);
  EXPECT_EQ(data.find("fineResolution"), std::string::npos);
  EXPECT_EQ(Count(data, "<key>Fax</key>"), 5u) << data;

  FaxbookOk({"register", "fax"});
  FaxbookOk({"sync", "fax"});
  const std::string shown = FaxbookOk({"show", "fax"}).out;
  struct Row {
    const char* name;
    std::vector<const char*> fields;
  };
  for (const Row& row : std::vector<Row>{
           {"Anna Berglund", {"+1 555 0101", "Acme Widgets", "Sales"}},
           {"Jürgen Müller", {"+49 30 1234567"}},
           {"山田太郎", {"+81 3 5555 0103", "営業部長"}},
           {"Nordwind Handel", {"+49 40 555 0106"}},
           {"Purchasing", {"+1 555 0107"}},
       }) {
    const std::string line = LineWith(shown, row.name);
    ASSERT_FALSE(line.empty()) << row.name << "\n" << shown;
    for (const char* field : row.fields)
      EXPECT_NE(line.find(field), std::string::npos) << field << "\n" << line;
  }
  EXPECT_EQ(shown.find("+81 3 5555 0104"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Only Voice"), std::string::npos) << shown;
}

// A filter of the URL's own asks for every person: the one without a fax is counted and left out,
// as prepare does; the URL's scope one reads only the level below its base.
TEST_F(LdapPullE2e, TheUrlsFilterAndScopeDecideWhatIsRead) {
  ASSERT_TRUE(server_.Start(Directory(), StaffOptions()));
  const std::string people = server_.LdapUrl() + "/ou=people," + kSuffix;
  const ProcessResult filtered = PullOk(people + "??sub?(objectClass=inetOrgPerson)");
  EXPECT_NE(filtered.out.find(" (LDAP): 4 contact records, 3 fax entries (1 without a fax number left out)"),
            std::string::npos)
      << filtered.out;
  EXPECT_NE(DataFile().find("Jürgen Müller"), std::string::npos);

  const ProcessResult one = PullOk(server_.LdapUrl() + "/" + kSuffix + "??one");
  EXPECT_NE(one.out.find(" (LDAP): 2 contact records, 2 fax entries\n"), std::string::npos) << one.out;
  const std::string data = DataFile();
  EXPECT_NE(data.find("Nordwind Handel"), std::string::npos);
  EXPECT_EQ(data.find("Anna Berglund"), std::string::npos);
}

// A directory larger than the server's size limit: ldapsearch without paging gets 500 entries and
// sizeLimitExceeded, so the limit is real; the pull pages and gets all 1,200.
TEST_F(LdapPullE2e, ADirectoryLargerThanTheSizeLimitIsReadWholeByPaging) {
  ASSERT_TRUE(server_.Start(ManyPeople(1200)));
  const ProcessResult plain = server_.Search(
      {"-x", "-H", server_.LdapUrl(), "-b", kSuffix, "-LLL", "(facsimileTelephoneNumber=*)", "dn"});
  EXPECT_EQ(plain.exit_status, 4) << plain.err;
  EXPECT_EQ(Count(plain.out, "dn: "), 500u);

  const ProcessResult pulled = PullOk(BaseUrl());
  EXPECT_NE(pulled.out.find(": 1,200 entries in 5 pages"), std::string::npos) << pulled.out;
  EXPECT_NE(pulled.out.find(" (LDAP): 1,200 contact records, 1,200 fax entries"), std::string::npos)
      << pulled.out;
  const std::string data = DataFile();
  EXPECT_EQ(Count(data, "<key>Fax</key>"), 1200u);
  EXPECT_NE(data.find("+1 555 101199"), std::string::npos);
}

// A server that cuts even a paged search short (its total for paged searches below the directory's
// size) ends the search with sizeLimitExceeded: the pull fails with the server's words, and the
// data file stays byte for byte as it was.
TEST_F(LdapPullE2e, ASearchCutShortChangesNothing) {
  ASSERT_TRUE(server_.Start(ManyPeople(700), LimitedOptions()));
  WriteFile(installed::DataFilePath(), "the book as it was\n");
  const std::string before = DataFile();
  const ProcessResult refused = Faxbook({"pull", BaseUrl()});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(BaseUrl() + ": the search ended after "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("Size limit exceeded (4)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing written"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("wrote "), std::string::npos) << refused.out;
  EXPECT_EQ(DataFile(), before);
}

// The staff subtree: a bound reader reads it; anonymous, a wrong password and a server that is
// down are refused with the server's result named, nothing written, and the password nowhere.
TEST_F(LdapPullE2e, ALoginReadsWhatOnlyItMaySeeAndFailuresChangeNothing) {
  ASSERT_TRUE(server_.Start(Directory(), StaffOptions()));
  const std::string staff = server_.LdapUrl() + "/ou=staff," + kSuffix;
  const ProcessResult bound = PullOk(staff, {"--user", kReaderDn, "--password-file", password_file_});
  EXPECT_NE(bound.out.find(" (LDAP): 1 contact record"), std::string::npos) << bound.out;
  EXPECT_NE(DataFile().find("Hidden Staffer"), std::string::npos);
  const std::string before = DataFile();

  TempDir other;
  const std::string wrong_file = other.Path("wrong");
  WriteFile(wrong_file, "not-the-password\n");
  ASSERT_EQ(chmod(wrong_file.c_str(), 0600), 0);
  const std::string down =
      "ldap://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/" + kSuffix;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  for (const Case& c : std::vector<Case>{
           {"anonymous",
            {"pull", staff},
            {staff + ": the search ended after 0 entries: No such object (32)"}},
           {"wrong password",
            {"pull", staff, "--user", kReaderDn, "--password-file", wrong_file},
            {staff + ": the server refused the login as " + kReaderDn + ": Invalid credentials (49)",
             "(check --user and the password)"}},
           {"server down",
            {"pull", down},
            {down + ": cannot connect to the server: Can't contact LDAP server (-1)", "cannot be reached"}},
       }) {
    const ProcessResult refused = Faxbook(c.args);
    EXPECT_EQ(refused.exit_status, 1) << c.what << refused.out << refused.err;
    for (const std::string& said : c.said)
      EXPECT_NE(refused.err.find(said), std::string::npos) << c.what << refused.err;
    EXPECT_NE(refused.err.find("nothing written"), std::string::npos) << c.what << refused.err;
    EXPECT_EQ(refused.err.find(kReaderPassword), std::string::npos) << c.what;
    EXPECT_EQ(refused.err.find("not-the-password"), std::string::npos) << c.what;
    EXPECT_EQ(DataFile(), before) << c.what;
  }
}

// TLS is always verified: ldaps:// and StartTLS (which ldap:// to a host other than this machine
// gets; 0.0.0.0 is no loopback name, yet reaches this machine's slapd) are refused until the test
// authority is given with --ca-file, and then read the directory; --allow-plain reads it without TLS.
TEST_F(LdapPullE2e, TlsIsVerifiedByTheAuthorityGiven) {
  SlapdOptions options = StaffOptions();
  options.tls = true;
  options.tls_names = "IP:127.0.0.1,IP:0.0.0.0";
  ASSERT_TRUE(server_.Start(Directory(), options));
  const std::string ldaps = server_.LdapsUrl() + "/" + kSuffix;
  const std::string starttls = "ldap://0.0.0.0:" + std::to_string(server_.port()) + "/" + kSuffix;
  for (const std::string& url : {ldaps, starttls}) {
    const ProcessResult refused = Faxbook({"pull", url});
    EXPECT_EQ(refused.exit_status, 1) << url << refused.out << refused.err;
    EXPECT_NE(refused.err.find(url + ": "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--ca-file FILE"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));

    const ProcessResult verified = PullOk(url, {"--ca-file", server_.CaFile(), "--verbose"});
    EXPECT_NE(verified.out.find(" (LDAP): 5 contact records, 5 fax entries\n"), std::string::npos)
        << verified.out;
    EXPECT_EQ(verified.err.find("StartTLS") != std::string::npos, url == starttls) << verified.err;
    std::filesystem::remove(installed::DataFilePath());
  }
  const std::string missing = files_.Path("no-such-ca.pem");
  const ProcessResult unreadable = Faxbook({"pull", ldaps, "--ca-file", missing});
  EXPECT_EQ(unreadable.exit_status, 1) << unreadable.out << unreadable.err;
  EXPECT_NE(unreadable.err.find(ldaps + ": cannot set up TLS: the certificate authorities of --ca-file " +
                                missing + " cannot be read"),
            std::string::npos)
      << unreadable.err;
  const ProcessResult plain = PullOk(starttls, {"--allow-plain", "--verbose"});
  EXPECT_EQ(plain.err.find("StartTLS"), std::string::npos) << plain.err;
  EXPECT_NE(plain.out.find(" (LDAP): 5 contact records"), std::string::npos) << plain.out;
}

// A certificate for another name is refused, whoever signed it.
TEST_F(LdapPullE2e, ACertificateForAnotherNameIsRefused) {
  SlapdOptions options;
  options.tls = true;
  options.tls_names = "DNS:directory.example.org";
  ASSERT_TRUE(server_.Start(Directory(), options));
  const std::string url = server_.LdapsUrl() + "/" + kSuffix;
  const ProcessResult refused = Faxbook({"pull", url, "--ca-file", server_.CaFile()});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(url + ": "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing written"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
}

// Over ldapi:// without --user the pull binds by SASL EXTERNAL, as the user it runs as: the rule
// that lets that identity read the staff subtree is what shows the bind happened.
TEST_F(LdapPullE2e, LdapiBindsBySaslExternal) {
  SlapdOptions options;
  options.access = "access to dn.subtree=\"ou=staff," + kSuffix +
                   "\" by dn.exact=\"gidNumber=" + std::to_string(getgid()) +
                   "+uidNumber=" + std::to_string(getuid()) +
                   ",cn=peercred,cn=external,cn=auth\" read by * none";
  ASSERT_TRUE(server_.Start(Directory(), options));
  const std::string staff = server_.LdapiUrl() + "/ou=staff," + kSuffix;
  const ProcessResult pulled = PullOk(staff);
  EXPECT_NE(pulled.out.find(" (LDAP): 1 contact record"), std::string::npos) << pulled.out;
  EXPECT_NE(DataFile().find("Hidden Staffer"), std::string::npos);

  // The same subtree over TCP, anonymously: not to be seen.
  const ProcessResult anonymous = Faxbook({"pull", server_.LdapUrl() + "/ou=staff," + kSuffix});
  EXPECT_EQ(anonymous.exit_status, 1) << anonymous.out << anonymous.err;
  EXPECT_NE(anonymous.err.find("No such object (32)"), std::string::npos) << anonymous.err;
}

// A URL that would carry a secret, or a user before its host, is refused before anything is sent,
// and its secret is not repeated.
TEST_F(LdapPullE2e, APasswordIsNeverTakenFromTheUrl) {
  for (const std::string& url : {std::string("ldap://reader:S3cretInUrl@127.0.0.1/") + kSuffix,
                                 std::string("ldap://127.0.0.1/") + kSuffix + "????x-bindpw=S3cretInUrl"}) {
    const ProcessResult refused = Faxbook({"pull", url});
    EXPECT_EQ(refused.exit_status, 2) << url << refused.out << refused.err;
    EXPECT_NE(refused.err.find("the LDAP URL cannot be used"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("S3cretInUrl"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  }
}

// A server that takes the connection and the bind but never answers: the pull gives up after
// --timeout, says so, and writes nothing.
TEST_F(LdapPullE2e, AServerThatNeverAnswersIsGivenUpAfterTheTimeout) {
  const std::string script =
      "import socket\n"
      "server = socket.socket()\n"
      "server.bind(('127.0.0.1', 0))\n"
      "server.listen(1)\n"
      "print(server.getsockname()[1], flush=True)\n"
      "connection, _ = server.accept()\n"
      "while connection.recv(65536):\n"
      "    pass\n";
  const std::string port_file = files_.Path("port");
  testing_support::ProcessOptions options;
  options.timeout_seconds = 120;
  testing_support::BackgroundProcess silent(
      "/bin/sh", {"-c", "exec python3 -c \"$0\" >\"$1\"", script, port_file}, options);
  std::string port;
  for (int i = 0; i < 3000 && port.find('\n') == std::string::npos; ++i) {
    port = testing_support::ReadFileIfPresent(port_file).value_or("");
    usleep(10000);
  }
  ASSERT_NE(port.find('\n'), std::string::npos) << "the silent server did not start";
  port.pop_back();
  const std::string url = "ldap://127.0.0.1:" + port + "/" + kSuffix;
  const ProcessResult refused = Faxbook({"pull", url, "--timeout", "1"});
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(url + ": the server did not answer the login anonymously: Timed out (-5); no "
                                   "answer came within 1 second;"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(installed::DataFilePath()));
  silent.Signal(SIGTERM);
  silent.Wait();
}

}  // namespace
