// LDAP URLs: libldap's parser, the scope rule and the checks for credentials in a URL.
#include "ldap/ldap_url.h"

#include <ldap.h>

#include <memory>
#include <utility>

#include "platform/ascii.h"
#include "platform/text.h"

namespace ldap_client {
namespace {

struct UrlDescFree {
  void operator()(LDAPURLDesc* desc) const { ldap_free_urldesc(desc); }
};
struct MemoryFree {
  void operator()(char* text) const { ldap_memfree(text); }
};

// What libldap's parser says of a URL it cannot read.
std::string ParseFailure(int code) {
  switch (code) {
    case LDAP_URL_ERR_BADSCHEME:
      return "it is not an ldap://, ldaps:// or ldapi:// URL";
    case LDAP_URL_ERR_BADENCLOSURE:
      return "its enclosing <> do not match";
    case LDAP_URL_ERR_BADURL:
      return "it is not an LDAP URL (ldap://HOST[:PORT]/BASE-DN[?ATTRIBUTES?SCOPE?FILTER])";
    case LDAP_URL_ERR_BADHOST:
      return "its host cannot be read";
    case LDAP_URL_ERR_BADATTRS:
      return "its attribute list cannot be read";
    case LDAP_URL_ERR_BADSCOPE:
      return "its scope is none of base, one, sub and children";
    case LDAP_URL_ERR_BADFILTER:
      return "its filter cannot be read";
    case LDAP_URL_ERR_BADEXTS:
      return "its extensions cannot be read";
    default:
      return "it cannot be read as an LDAP URL";
  }
}

// The URL of desc as libldap writes it, with its parts named below; "" when it cannot be written.
std::string Written(LDAPURLDesc desc) {
  const std::unique_ptr<char, MemoryFree> text(ldap_url_desc2str(&desc));
  return text ? std::string(text.get()) : std::string();
}

// Whether an extension's type names a secret: a password, a credential or a token.
bool NamesSecret(std::string_view type) {
  std::string lower;
  for (const char c : type) lower += platform::AsciiToLower(c);
  for (const char* word : {"pw", "pass", "secret", "cred", "token", "key"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool IsLdapUrl(std::string_view text) {
  for (const std::string_view scheme : {"ldap://", "ldaps://", "ldapi://"}) {
    if (text.size() >= scheme.size() &&
        platform::TextEqualsIgnoringCase(text.substr(0, scheme.size()), scheme))
      return true;
  }
  return false;
}

std::optional<LdapUrl> ParseLdapUrl(const std::string& text, std::string* error) {
  const size_t authority_at = text.find("://");
  if (!IsLdapUrl(text) || authority_at == std::string::npos) {
    *error = ParseFailure(LDAP_URL_ERR_BADSCHEME);
    return std::nullopt;
  }
  const size_t path_at = text.find_first_of("/?", authority_at + 3);
  const std::string authority = text.substr(authority_at + 3, path_at - (authority_at + 3));
  if (authority.find('@') != std::string::npos) {
    *error =
        "an LDAP URL names no user or password before its host; give the user's DN by --user and the "
        "password by --password-file, FAXBOOK_PASSWORD or the terminal";
    return std::nullopt;
  }
  LDAPURLDesc* parsed = nullptr;
  const int code = ldap_url_parse(text.c_str(), &parsed);
  const std::unique_ptr<LDAPURLDesc, UrlDescFree> desc(parsed);
  if (code != LDAP_URL_SUCCESS || !desc) {
    *error = ParseFailure(code);
    return std::nullopt;
  }
  if (desc->lud_next != nullptr) {
    *error = "it names more than one server";
    return std::nullopt;
  }

  LdapUrl url;
  for (const char* c = desc->lud_scheme; c != nullptr && *c != '\0'; ++c)
    url.scheme += platform::AsciiToLower(*c);
  if (desc->lud_host != nullptr) {
    for (const char* c = desc->lud_host; *c != '\0'; ++c) {
      url.host += url.scheme == "ldapi" ? *c : platform::AsciiToLower(*c);
    }
  }
  if (url.scheme != "ldapi" && url.host.find(':') != std::string::npos) url.host = "[" + url.host + "]";
  if (url.scheme != "ldapi" && url.host.empty()) {
    *error = "it names no host (ldap://HOST/BASE-DN)";
    return std::nullopt;
  }
  url.port = url.scheme == "ldapi"   ? 0
             : desc->lud_port != 0   ? desc->lud_port
             : url.scheme == "ldaps" ? 636
                                     : 389;
  if (desc->lud_dn != nullptr) url.base_dn = desc->lud_dn;
  for (char** attribute = desc->lud_attrs; attribute != nullptr && *attribute != nullptr; ++attribute) {
    url.attributes.emplace_back(*attribute);
  }
  if (desc->lud_filter != nullptr) url.filter = desc->lud_filter;

  // The scope counts only when the URL writes one: the third field after the base DN.
  std::string_view rest =
      path_at == std::string::npos ? std::string_view() : std::string_view(text).substr(path_at);
  for (int field = 0; field < 2 && !rest.empty(); ++field) {
    const size_t next = rest.find('?');
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  const std::string_view scope_field = rest.substr(0, rest.find('?'));
  url.scope_given = !scope_field.empty();
  if (url.scope_given) {
    switch (desc->lud_scope) {
      case LDAP_SCOPE_BASE:
        url.scope = SearchScope::kBase;
        break;
      case LDAP_SCOPE_ONELEVEL:
        url.scope = SearchScope::kOne;
        break;
      case LDAP_SCOPE_SUBORDINATE:
        url.scope = SearchScope::kChildren;
        break;
      default:
        url.scope = SearchScope::kSub;
    }
  }

  for (char** extension = desc->lud_exts; extension != nullptr && *extension != nullptr; ++extension) {
    std::string_view item = *extension;
    const bool critical = item.starts_with('!');
    if (critical) item.remove_prefix(1);
    const std::string_view type = item.substr(0, item.find('='));
    const std::string_view value =
        item.find('=') == std::string_view::npos ? "" : item.substr(item.find('=') + 1);
    if (platform::TextEqualsIgnoringCase(type, "bindname")) {
      url.bind_dn = std::string(value);
      continue;
    }
    if (NamesSecret(type)) {
      *error = "the URL's extension " + std::string(type) +
               " would carry a secret; a password is never taken from the URL: give it by --password-file, "
               "FAXBOOK_PASSWORD or the terminal";
      return std::nullopt;
    }
    if (critical) {
      *error = "the URL's critical extension " + std::string(type) + " is not understood";
      return std::nullopt;
    }
  }

  LDAPURLDesc shown = *desc;
  shown.lud_exts = nullptr;
  shown.lud_crit_exts = 0;
  if (!url.scope_given) shown.lud_scope = LDAP_SCOPE_DEFAULT;
  url.text = Written(shown);
  LDAPURLDesc server = shown;
  server.lud_dn = nullptr;
  server.lud_attrs = nullptr;
  server.lud_filter = nullptr;
  server.lud_scope = LDAP_SCOPE_DEFAULT;
  server.lud_port = url.port;
  url.server = Written(server);
  if (url.text.empty() || url.server.empty()) {
    *error = "it cannot be written back as an LDAP URL";
    return std::nullopt;
  }
  return url;
}

}  // namespace ldap_client
