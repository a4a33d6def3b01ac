// Tests of reading a directory whole against a private slapd: paging past the size limit, the same
// search without paging failing rather than giving a part, the bounds, and referrals not followed.
#include "ldap/directory_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/slapd_server.h"

namespace ldap_client {
namespace {

using testing_support::LdifLine;
using testing_support::SlapdServer;

const std::string kSuffix = SlapdServer::kSuffix;

// The top entries, count people with a fax under ou=many, and a referral to another server.
std::string Directory(int count) {
  std::string ldif = LdifLine("dn", kSuffix) +
                     "objectClass: dcObject\nobjectClass: organization\ndc: example\n"
                     "o: Example Holdings\n\n" +
                     LdifLine("dn", "ou=many," + kSuffix) + "objectClass: organizationalUnit\nou: many\n\n" +
                     LdifLine("dn", "ou=elsewhere," + kSuffix) +
                     "objectClass: referral\nobjectClass: extensibleObject\nou: elsewhere\n"
                     "ref: ldap://other.example.org/ou=elsewhere,dc=example,dc=test\n\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    ldif += LdifLine("dn", "uid=p" + n + ",ou=many," + kSuffix) + "objectClass: inetOrgPerson\nuid: p" + n +
            "\ncn: Person " + n + "\nsn: P" + n + "\nfacsimileTelephoneNumber: +1 555 " +
            std::to_string(100000 + i) + "\n\n";
  }
  return ldif;
}

class DirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start(Directory(1200))); }

  LdapUrl Url(const std::string& tail) {
    std::string error;
    const std::optional<LdapUrl> url = ParseLdapUrl(server_.LdapUrl() + "/" + tail, &error);
    EXPECT_TRUE(url) << error;
    return url.value_or(LdapUrl{});
  }

  SlapdServer server_;
};

// 1,200 entries under a limit of 500: read whole in pages of any size below the limit; without
// paging the server stops at 500 and the read fails, giving none of them.
TEST_F(DirectorySearchTest, PagesPastTheSizeLimitAndFailsWithoutPaging) {
  const LdapUrl url = Url("ou=many," + kSuffix);
  for (const int page_size : {250, 499, 7}) {
    DirectorySettings settings;
    settings.page_size = page_size;
    DirectoryError error;
    const std::optional<DirectoryResult> read = ReadDirectory(url, settings, &error);
    ASSERT_TRUE(read) << page_size << ": " << error.message;
    EXPECT_EQ(read->entries.size(), 1200u) << page_size;
    EXPECT_TRUE(read->paged);
    EXPECT_EQ(read->pages, (1200 + page_size - 1) / page_size + (1200 % page_size == 0 ? 1 : 0)) << page_size;
  }

  DirectorySettings unpaged;
  unpaged.page_size = 0;
  DirectoryError error;
  EXPECT_FALSE(ReadDirectory(url, unpaged, &error));
  EXPECT_EQ(error.result_code, 4);
  EXPECT_NE(error.message.find(url.text + ": the search ended after 500 entries: Size limit exceeded (4)"),
            std::string::npos)
      << error.message;
}

// Entries handed on as they are read: each one once, in the server's order, none kept in the result.
TEST_F(DirectorySearchTest, HandsEachEntryOnWhenAskedInsteadOfKeepingIt) {
  std::vector<std::string> names;
  DirectorySettings settings;
  settings.take = [&names](tools::DirectoryEntry&& entry) { names.push_back(std::move(entry.dn)); };
  DirectoryError error;
  const std::optional<DirectoryResult> read = ReadDirectory(Url("ou=many," + kSuffix), settings, &error);
  ASSERT_TRUE(read) << error.message;
  EXPECT_EQ(read->count, 1200u);
  EXPECT_TRUE(read->entries.empty());
  ASSERT_EQ(names.size(), 1200u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "an entry was given twice";
  EXPECT_NE(names.front().find("ou=many," + kSuffix), std::string::npos) << names.front();
}

// More entries or bytes than the bounds allow: refused, however the server pages.
TEST_F(DirectorySearchTest, RefusesADirectoryOverItsBounds) {
  const LdapUrl url = Url("ou=many," + kSuffix);
  DirectorySettings few;
  few.max_entries = 1000;
  DirectoryError error;
  EXPECT_FALSE(ReadDirectory(url, few, &error));
  EXPECT_NE(error.message.find("the directory gives more than 1,000 entries"), std::string::npos)
      << error.message;

  DirectorySettings small;
  small.max_bytes = 64 << 10;
  EXPECT_FALSE(ReadDirectory(url, small, &error));
  EXPECT_NE(error.message.find("the directory's entries take more than 65536 bytes"), std::string::npos)
      << error.message;
}

// A part of the tree held elsewhere is not followed: a search over it meets a reference, a search
// based in it gets a referral; both fail and name where the server points.
TEST_F(DirectorySearchTest, ReferralsAreNotFollowed) {
  DirectorySettings settings;
  DirectoryError error;
  EXPECT_FALSE(ReadDirectory(Url(kSuffix + "??sub?(objectClass=*)"), settings, &error));
  EXPECT_NE(error.message.find("part of the directory is held at ldap://other.example.org/"),
            std::string::npos)
      << error.message;

  EXPECT_FALSE(ReadDirectory(Url("uid=x,ou=elsewhere," + kSuffix), settings, &error));
  EXPECT_EQ(error.result_code, 10);
  EXPECT_NE(error.message.find("the server refers the search to ldap://other.example.org/"),
            std::string::npos)
      << error.message;
}

}  // namespace
}  // namespace ldap_client
