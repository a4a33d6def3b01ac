// LDAP URLs (RFC 4516): ldap://HOST[:PORT]/BASE-DN[?ATTRIBUTES?SCOPE?FILTER?EXTENSIONS], also ldaps://
// and ldapi://, taken apart by libldap and checked for what a pull may not take from a URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ldap_client {

// What a search covers below its base.
enum class SearchScope { kBase, kOne, kSub, kChildren };

// An LDAP URL taken apart, percent-escapes decoded.
struct LdapUrl {
  std::string scheme;  // "ldap", "ldaps" or "ldapi"
  // The host as messages and the loopback rule take it (IPv6 literals in brackets, names in lower
  // case); for ldapi the socket's path, or empty for the library's default socket.
  std::string host;
  int port = 0;  // always set for ldap (389) and ldaps (636); 0 for ldapi
  std::string base_dn;
  std::vector<std::string> attributes;  // empty when the URL names none
  SearchScope scope = SearchScope::kSub;
  bool scope_given = false;  // the URL names its scope
  std::string filter;        // empty when the URL gives none
  std::string bind_dn;       // from the bindname extension, or empty
  std::string text;          // the URL as messages and the book name it, without its extensions
  std::string server;        // SCHEME://HOST:PORT/, what the connection is opened to
};

// Whether text begins with "ldap://", "ldaps://" or "ldapi://" (in any case): a URL for the
// directory source rather than for CardDAV.
bool IsLdapUrl(std::string_view text);

// The parts of an LDAP URL, or nullopt with a reason in *error (which never repeats the URL) when
// libldap cannot read it, it names a user or password before the host, an extension carries a
// password or other secret (a password is never taken from a URL), or a critical extension other
// than bindname is given. Other extensions that are not critical are ignored, as the URL rules say.
std::optional<LdapUrl> ParseLdapUrl(const std::string& text, std::string* error);

}  // namespace ldap_client
