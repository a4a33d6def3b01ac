// Tests of LDAP URLs: their parts, the default scope, how they are shown, and what is refused.
#include "ldap/ldap_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ldap_client {
namespace {

TEST(LdapUrlTest, TakesTheUrlsApart) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* base;
    std::vector<std::string> attributes;
    SearchScope scope;
    bool scope_given;
    const char* filter;
    const char* bind_dn;
    const char* shown;
    const char* server;
  };
  const Case cases[] = {
      {"ldap://Dir.Example.ORG/dc=example,dc=org",
       "ldap",
       "dir.example.org",
       389,
       "dc=example,dc=org",
       {},
       SearchScope::kSub,
       false,
       "",
       "",
       "ldap://Dir.Example.ORG:389/dc=example,dc=org",
       "ldap://Dir.Example.ORG:389"},
      {"LDAPS://dir.example.org:1636/ou=people,dc=example,dc=org?cn,fax?one?(cn=M%C3%BCller)",
       "ldaps",
       "dir.example.org",
       1636,
       "ou=people,dc=example,dc=org",
       {"cn", "fax"},
       SearchScope::kOne,
       true,
       "(cn=Müller)",
       "",
       "ldaps://dir.example.org:1636/ou=people,dc=example,dc=org?cn,fax?one?(cn=M%C3%BCller)",
       "ldaps://dir.example.org:1636"},
      {"ldaps://dir.example.org",
       "ldaps",
       "dir.example.org",
       636,
       "",
       {},
       SearchScope::kSub,
       false,
       "",
       "",
       "ldaps://dir.example.org:636",
       "ldaps://dir.example.org:636"},
      {"ldap://[::1]:3389/o=Firma??base",
       "ldap",
       "[::1]",
       3389,
       "o=Firma",
       {},
       SearchScope::kBase,
       true,
       "",
       "",
       "ldap://[::1]:3389/o=Firma??base",
       "ldap://[::1]:3389"},
      {"ldap://127.0.0.1/dc=x??children",
       "ldap",
       "127.0.0.1",
       389,
       "dc=x",
       {},
       SearchScope::kChildren,
       true,
       "",
       "",
       "ldap://127.0.0.1:389/dc=x??subordinate",
       "ldap://127.0.0.1:389"},
      {"ldapi://%2Frun%2Fslapd%2Fldapi/dc=x",
       "ldapi",
       "/run/slapd/ldapi",
       0,
       "dc=x",
       {},
       SearchScope::kSub,
       false,
       "",
       "",
       "ldapi://%2Frun%2Fslapd%2Fldapi/dc=x",
       "ldapi://%2Frun%2Fslapd%2Fldapi"},
      {"ldap://dir/dc=x????bindname=cn=reader%2Cdc=x,x-unknown=1",
       "ldap",
       "dir",
       389,
       "dc=x",
       {},
       SearchScope::kSub,
       false,
       "",
       "cn=reader,dc=x",
       "ldap://dir:389/dc=x",
       "ldap://dir:389"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<LdapUrl> url = ParseLdapUrl(c.text, &error);
    ASSERT_TRUE(url) << c.text << ": " << error;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->base_dn, c.base) << c.text;
    EXPECT_EQ(url->attributes, c.attributes) << c.text;
    EXPECT_EQ(url->scope, c.scope) << c.text;
    EXPECT_EQ(url->scope_given, c.scope_given) << c.text;
    EXPECT_EQ(url->filter, c.filter) << c.text;
    EXPECT_EQ(url->bind_dn, c.bind_dn) << c.text;
    EXPECT_EQ(url->text, c.shown) << c.text;
    EXPECT_EQ(url->server, c.server) << c.text;
  }
}

TEST(LdapUrlTest, RefusesWhatCannotBeUsedWithoutRepeatingASecret) {
  struct Case {
    const char* text;
    const char* said;
  };
  const Case cases[] = {
      {"https://dir.example.org/", "not an ldap://, ldaps:// or ldapi:// URL"},
      {"ldap://reader:Hunter2@dir.example.org/dc=x", "no user or password before its host"},
      {"ldap://dir.example.org/dc=x????x-bindpw=Hunter2", "extension x-bindpw would carry a secret"},
      {"ldap://dir.example.org/dc=x???"
       "?!x-BindPassword=Hunter2",
       "extension x-BindPassword would carry a secret"},
      {"ldap://dir.example.org/dc=x???"
       "?!x-paging=on",
       "critical extension x-paging is not understood"},
      {"ldap://dir.example.org/dc=x??wide", "scope is none of base, one, sub and children"},
      {"ldap:///dc=x", "names no host"},
      {"ldap://dir.example.org:port/dc=x", "LDAP URL"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseLdapUrl(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(error.find("Hunter2"), std::string::npos) << error;
  }
}

TEST(LdapUrlTest, TellsDirectoryUrlsFromOthers) {
  for (const char* yes : {"ldap://h/", "LDAPS://h", "ldapi:///", "Ldap://x"})
    EXPECT_TRUE(IsLdapUrl(yes)) << yes;
  for (const char* no : {"https://h/", "ldap:/h", "ldapx://h", "", "ldap"}) EXPECT_FALSE(IsLdapUrl(no)) << no;
}

}  // namespace
}  // namespace ldap_client
