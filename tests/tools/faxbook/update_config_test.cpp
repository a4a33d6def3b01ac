// Tests of the configuration of 'faxbook update': what a valid file gives, and each configuration
// error named with its line.
#include "faxbook/update_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using faxbook::BookConfig;
using faxbook::ParseUpdateConfig;
using faxbook::SourceKind;
using faxbook::UpdateConfig;

TEST(UpdateConfigTest, SectionsGiveTheirSourcesQueuesAndOptions) {
  const std::string text =
      "# the office's fax book\n"
      "\n"
      "[book office]\n"
      "source = ldap://ldap.example.org/ou=people,dc=example,dc=org\n"
      "  user = cn=faxbook,dc=example,dc=org  \n"
      "password-file=/etc/faxbook/office.password\n"
      "queues = fax-1st-floor   fax-2nd-floor\n"
      "uncompressed\n"
      "   # an indented comment\n"
      "[ book  shop ]\r\n"
      "source = /srv/export/shop.csv\r\n"
      "queues = fax-shop\r\n"
      "columns = work-fax=\"Fax, Büro\",last=Zuname\n"
      "line-size = 259\n"
      "uncompressed = no\n"
      "[book cloud]\n"
      "source = https://dav.example.org/user/contacts/\n"
      "queues = fax-cloud\n"
      "allow-plain = off\n"
      "timeout = 30";
  std::string error;
  const std::optional<UpdateConfig> config = ParseUpdateConfig(text, "faxbook.conf", &error);
  ASSERT_TRUE(config) << error;
  ASSERT_EQ(config->books.size(), 3u);
  const BookConfig& office = config->books[0];
  EXPECT_EQ(office.name, "office");
  EXPECT_EQ(office.line, 3);
  EXPECT_EQ(office.kind, SourceKind::kLdap);
  EXPECT_EQ(office.queues, (std::vector<std::string>{"fax-1st-floor", "fax-2nd-floor"}));
  EXPECT_EQ(office.options,
            (std::vector<std::string>{"--user", "cn=faxbook,dc=example,dc=org", "--password-file",
                                      "/etc/faxbook/office.password", "--uncompressed"}));
  const BookConfig& shop = config->books[1];
  EXPECT_EQ(shop.name, "shop");
  EXPECT_EQ(shop.kind, SourceKind::kFile);
  EXPECT_EQ(shop.source, "/srv/export/shop.csv");
  EXPECT_EQ(shop.options, (std::vector<std::string>{"--columns", "work-fax=\"Fax, Büro\",last=Zuname",
                                                    "--line-size", "259"}));
  const BookConfig& cloud = config->books[2];
  EXPECT_EQ(cloud.kind, SourceKind::kCardDav);
  EXPECT_EQ(cloud.options, (std::vector<std::string>{"--timeout", "30"}));
}

// The installed sample: every line a comment, so it holds no book; its example sections, their "# "
// taken off, are a valid configuration.
TEST(UpdateConfigTest, TheSampleHoldsNoBookAndItsExamplesAreValid) {
  const std::string sample =
      testing_support::ReadFile(std::string(TEST_SOURCE_DIR) + "/packaging/faxbook.conf");
  std::string error;
  const std::optional<UpdateConfig> config = ParseUpdateConfig(sample, "faxbook.conf", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_TRUE(config->books.empty());
  std::string examples;
  bool in_examples = false;
  size_t at = 0;
  while (at < sample.size()) {
    const size_t end = sample.find('\n', at);
    std::string line = sample.substr(at, end - at);
    at = end == std::string::npos ? sample.size() : end + 1;
    ASSERT_EQ(line.rfind('#', 0), 0u) << "a line of the sample is not a comment: " << line;
    in_examples = in_examples || line.rfind("# [book ", 0) == 0;
    if (in_examples) examples += line.substr(line.size() > 1 ? 2 : 1) + "\n";
  }
  const std::optional<UpdateConfig> uncommented = ParseUpdateConfig(examples, "faxbook.conf", &error);
  ASSERT_TRUE(uncommented) << error << "\n" << examples;
  ASSERT_EQ(uncommented->books.size(), 3u);
  EXPECT_EQ(uncommented->books[0].name, "office");
  EXPECT_EQ(uncommented->books[1].kind, SourceKind::kFile);
  EXPECT_EQ(uncommented->books[2].kind, SourceKind::kCardDav);
}

TEST(UpdateConfigTest, EachErrorIsNamedWithItsLine) {
  const std::string office = "[book office]\nsource = /srv/office.vcf\nqueues = fax-1\n";
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"an unknown key", office + "colour = blue\n", "faxbook.conf: line 4: unknown key \"colour\""},
      {"a key given twice", office + "queues = fax-2\n",
       "line 4: queues is given at line 3 of this book already"},
      {"a queue in two books", office + "[book shop]\nsource = /srv/shop.vcf\nqueues = fax-2 fax-1\n",
       "line 6: the queue fax-1 is fed by the book \"office\" already"},
      {"a queue twice in one book", "[book office]\nsource = /a.vcf\nqueues = fax-1 fax-1\n",
       "line 3: the queue fax-1 is fed by the book \"office\" already"},
      {"a missing source", "# books\n[book office]\nqueues = fax-1\n[book shop]\n",
       "line 2: the book \"office\" has no source"},
      {"missing queues", office + "[book shop]\nsource = /srv/shop.vcf\n",
       "line 4: the book \"shop\" names no queues"},
      {"a key before the first book", "source = /a.vcf\n" + office,
       "line 1: \"source\" comes before the first [book NAME]"},
      {"a line of no form", office + "just words\n",
       "line 4: \"just words\" is neither [book NAME], KEY = VALUE nor a comment"},
      {"another kind of section", "[queue fax-1]\n",
       "line 1: a section is [book NAME], not \"[queue fax-1]\""},
      {"a section without its bracket", "[book office\n", "line 1: a section line ends with \"]\""},
      {"a book twice", office + "[book office]\n",
       "line 4: the book \"office\" has a section at line 1 already"},
      {"an empty value", "[book office]\nsource =\n", "line 2: source needs a value"},
      {"standard input as source", "[book office]\nsource = -\n", "line 2: source cannot be standard input"},
      {"a bad format", office + "format = ldif\n", "line 4: format takes vcard, csv or plist, not \"ldif\""},
      {"a line size out of range", office + "line-size = 300\n",
       "line 4: line-size takes a number from 17 to 259"},
      {"bad columns", office + "columns = nick=x\n", "line 4: columns: "},
      {"a flag's bad value", office + "uncompressed = maybe\n", "line 4: uncompressed takes yes or no"},
      {"a value without key", office + "user\n", "line 4: user needs a value"},
      {"a server's key for a file", office + "user = someone\n",
       "line 4: user applies to a CardDAV or LDAP source, and the source is a file"},
      {"a file's key for a URL",
       "[book office]\nsource = https://dav.example.org/\ncharset = latin1\nqueues = f\n",
       "line 3: charset applies to a contacts file, and the source is a URL"},
      {"a bad timeout", "[book office]\nsource = ldap://h/dc=x\nqueues = f\ntimeout = 0\n",
       "line 4: timeout takes a number of seconds from 1 to 3600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ParseUpdateConfig(c.text, "faxbook.conf", &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.rfind("faxbook.conf: ", 0), 0u) << error;
  }
}

}  // namespace
