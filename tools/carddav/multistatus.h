// WebDAV response bodies as a CardDAV client reads them: a multistatus (RFC 4918, with the
// sync-collection additions of RFC 6578 and the address data of RFC 6352) and a DAV:error.
//
// Elements are matched by namespace and local name, whatever prefixes the server chose. Only the
// properties of a propstat whose status is 2xx are taken. The reader is bounded by the
// MultistatusLimits it is given: a body larger than max_bytes, with more than max_markup tags, more
// than max_resources responses, or an href, ETag or sync token longer than kMaxMultistatusToken
// bytes is refused before (or while) it is read; nothing recurses. Each DAV:response is taken as
// soon as it ends and its elements let go, so the memory of a reading is the body, the resources
// taken and one response's elements.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace carddav {

// The default limits, those of an answer that describes a few resources (a look at a URL, a
// home set's listing): largest body read at all, ...
inline constexpr size_t kMaxMultistatusBytes = 32u << 20;
// ... most '<' it may hold (bounds its elements at about 100 bytes a tag) ...
inline constexpr size_t kMaxMultistatusMarkup = 2u << 20;
// ... and most responses it may hold.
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

// The bounds of one reading, the defaults above unless the caller's answer may be larger (the
// listing of a whole collection).
struct MultistatusLimits {
  size_t max_bytes = kMaxMultistatusBytes;
  size_t max_markup = kMaxMultistatusMarkup;
  size_t max_resources = kMaxMultistatusResources;
};

struct Multistatus {
  std::vector<DavResource> resources;
  std::optional<std::string> sync_token;  // the top-level DAV:sync-token of a sync-collection answer
};

// The multistatus in body, or the Error when it is too large, not well-formed XML, its root is not
// DAV:multistatus, a response has no href or an unreadable status line, or a limit of limits (or
// kMaxMultistatusToken) is passed. The Error is always kMalformed without a path, a passed limit
// too, its detail the whole sentence that Describe gives ("the server's answer is not well-formed
// XML (...)", "the server's answer holds more than 2097152 tags", "the server's answer is larger
// than 32 MiB", "the server's answer lists more than 200000 resources"). When the body is not
// well-formed or its root no multistatus, that is the Error, else the first of its responses (in
// the body's order) that is refused.
platform::Result<Multistatus> ParseMultistatus(std::span<const char> body,
                                               const MultistatusLimits& limits = {});

// The local name of the condition a DAV:error body names ("valid-sync-token" for RFC 6578's
// refusal of a token), or nullopt when body is no DAV:error in the DAV: namespace (or is over the
// default limits).
std::optional<std::string> DavErrorCondition(std::span<const char> body);

// The status code of an HTTP status line ("HTTP/1.1 404 Not Found" gives 404), or 0.
int StatusCode(const std::string& status_line);

}  // namespace carddav
