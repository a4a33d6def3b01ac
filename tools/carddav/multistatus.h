// WebDAV response bodies as a CardDAV client reads them: a multistatus (RFC 4918, with the
// sync-collection additions of RFC 6578 and the address data of RFC 6352) and a DAV:error.
//
// Elements are matched by namespace and local name, whatever prefixes the server chose. Only the
// properties of a propstat whose status is 2xx are taken. The reader is bounded: a body larger
// than kMaxMultistatusBytes, with more than kMaxMultistatusMarkup tags, more than
// kMaxMultistatusResources responses, or an href, ETag or sync token longer than
// kMaxMultistatusToken bytes is refused before (or while) it is read; nothing recurses.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace carddav {

// Largest response body read at all.
inline constexpr size_t kMaxMultistatusBytes = 32u << 20;
// Most '<' a body may hold: bounds the element tree at about 100 bytes a tag.
inline constexpr size_t kMaxMultistatusMarkup = 2u << 20;
// Most responses one multistatus may hold.
inline constexpr size_t kMaxMultistatusResources = 200000;
// Longest href, ETag, sync token or display name taken.
inline constexpr size_t kMaxMultistatusToken = 8192;
// Most hrefs of an addressbook-home-set taken.
inline constexpr size_t kMaxMultistatusHomeSets = 16;

// One DAV:response: a resource and what the server says of it.
struct DavResource {
  std::string href;  // as the server wrote it (white space at either end removed)
  // The status of the response itself (RFC 6578: 404 for a member removed since the token), or 0
  // when the response gives its properties in propstats instead.
  int status = 0;
  std::optional<std::string> etag;          // DAV:getetag
  std::optional<std::string> address_data;  // CARDDAV:address-data, the vCard text
  std::optional<std::string> sync_token;    // DAV:sync-token as a property (PROPFIND)
  std::optional<std::string> display_name;  // DAV:displayname
  bool collection = false;                  // DAV:resourcetype holds DAV:collection
  bool address_book = false;                // DAV:resourcetype holds CARDDAV:addressbook
  bool reports_sync_collection = false;     // DAV:supported-report-set names DAV:sync-collection
  // RFC 5397 DAV:current-user-principal and RFC 6352 CARDDAV:addressbook-home-set: the hrefs they
  // hold, as written (at most kMaxMultistatusHomeSets of the latter).
  std::optional<std::string> current_user_principal;
  std::vector<std::string> address_book_home_set;
};

struct Multistatus {
  std::vector<DavResource> resources;
  std::optional<std::string> sync_token;  // the top-level DAV:sync-token of a sync-collection answer
};

// The multistatus in body, or the Error when it is too large, not well-formed XML, its root is not
// DAV:multistatus, a response has no href or an unreadable status line, or a limit above is
// passed. The Error is always kMalformed without a path, a passed limit too, its detail the whole
// sentence that Describe gives ("the server's answer is not well-formed XML (...)", "the server's
// answer holds more than 2097152 tags").
platform::Result<Multistatus> ParseMultistatus(std::span<const char> body);

// The local name of the condition a DAV:error body names ("valid-sync-token" for RFC 6578's
// refusal of a token), or nullopt when body is no DAV:error in the DAV: namespace.
std::optional<std::string> DavErrorCondition(std::span<const char> body);

// The status code of an HTTP status line ("HTTP/1.1 404 Not Found" gives 404), or 0.
int StatusCode(const std::string& status_line);

}  // namespace carddav
