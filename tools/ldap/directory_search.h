// Reading a directory whole through libldap: one connection (TLS verified), one bind, and a search
// read page by page with the paged results control (RFC 2696), or nothing at all.
//
// A directory answers at most its size limit per search; paging reads a larger one whole. A search
// that ends with any result but success (sizeLimitExceeded, timeLimitExceeded, a referral, an
// error), that meets a search reference (a part of the tree held by another server, which is not
// followed), or that goes over the bounds below is a failure: no partial directory is ever given out.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contact_import/directory_entry.h"
#include "ldap/ldap_url.h"

namespace ldap_client {

// Most entries a directory may give, and most bytes their DNs and values may take together: a
// CardDAV pull's totals.
inline constexpr size_t kMaxEntries = 4000000;
inline constexpr size_t kMaxEntryBytes = size_t{1} << 30;
// Entries asked for per page: below the smallest size limit common servers have.
inline constexpr int kPageSize = 250;

// How the directory is read.
struct DirectorySettings {
  enum class Login { kAnonymous, kSimple, kSaslExternal };
  Login login = Login::kAnonymous;
  std::string bind_dn;   // for kSimple
  std::string password;  // for kSimple: sent only in the bind, never logged or named
  // ldap://: StartTLS before the bind; the connection is given up when the server cannot start it.
  bool start_tls = false;
  std::string ca_file;        // certificates to verify the server by instead of the system's, or empty
  int timeout_seconds = 60;   // the connection, each operation, and the server's time limit per page
  int page_size = kPageSize;  // 0: one search without the paged results control
  size_t max_entries = kMaxEntries;
  size_t max_bytes = kMaxEntryBytes;
  // Given each entry as it is read, which the result then does not keep; none: the result keeps
  // them all. The read may still fail after entries were given: a caller uses none of them unless
  // ReadDirectory succeeds.
  std::function<void(tools::DirectoryEntry&&)> take;
  // Told of the connection, the bind and each page, without credentials; none when empty.
  std::function<void(const std::string&)> log;
};

// A directory read whole.
struct DirectoryResult {
  std::vector<tools::DirectoryEntry> entries;  // in the server's order, unless settings' take had them
  size_t count = 0;                            // entries read
  int pages = 0;                               // searches sent: pages, or 1 without paging
  bool paged = false;                          // the server paged its answer
};

// Why a read failed.
struct DirectoryError {
  // Names the URL, the step and the server's own words: "ldap://host:389/dc=example,dc=com: the
  // server refused the login as cn=reader,dc=example,dc=com: Invalid credentials (49)".
  std::string message;
  int result_code = 0;    // the LDAP result or libldap's code of the failure, 0 for a bound gone over
  bool at_login = false;  // the failure came at the bind
};

// The entries that the search url describes (its base, its scope or sub, its filter or
// tools::kDirectoryFaxFilter, its attributes or tools::kDirectoryAttributes), read by settings.
// nullopt with *error when the server cannot be reached or verified, StartTLS or the login fails,
// the search ends with any result but success, meets a search reference, takes longer than the
// timeout, or gives more than settings' bounds. The password is wiped from memory before the return.
std::optional<DirectoryResult> ReadDirectory(const LdapUrl& url, DirectorySettings settings,
                                             DirectoryError* error);

}  // namespace ldap_client
