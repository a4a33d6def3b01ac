// Addresses of a CardDAV server: a collection URL taken apart, shown without credentials, and the
// rules for where a request may go (loopback hosts, redirects to the same origin, hrefs).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace carddav {

// An absolute http or https URL taken apart. host is as curl spells it (IPv6 literals in brackets,
// names in lower case); port is always set (the scheme's default when the URL names none); path
// starts with "/" and keeps its percent-escapes as given.
struct DavUrl {
  std::string scheme;  // "http" or "https"
  std::string host;
  unsigned port = 0;
  std::string path;
  std::string query;  // without "?", empty when none
  std::string user;   // the user named in the URL, or empty

  // The URL without user, password or fragment: what a message, the cache and a request name.
  std::string Text() const;
};

// The parts of an absolute http or https URL (a fragment is dropped), or the Error for anything
// else (kMalformed without a path, whose detail Describe gives as the sentence, never repeating
// the URL's password): no scheme or another one, no host, a port out of range, a password in the
// URL (which would put it on the command line); ENOMEM when libcurl runs out of memory.
platform::Result<DavUrl> ParseDavUrl(const std::string& text);

// Whether host names this machine's loopback interface: "localhost" (and names under
// ".localhost"), an IPv4 address in 127.0.0.0/8, or [::1].
bool IsLoopbackHost(const std::string& host);

// Whether to lies at the same scheme, host and port as from: the only redirects that are followed.
bool SameOrigin(const DavUrl& from, const DavUrl& to);

// reference (an absolute URL, an absolute path or a relative one, as a Location header or an href
// gives it) resolved against base, or the Error (as ParseDavUrl's) when it cannot be.
platform::Result<DavUrl> ResolveReference(const DavUrl& base, const std::string& reference);

// ResolveReference for the callers that still take its reason as text: nullopt with Describe's
// sentence in *error (when given) when reference cannot be resolved.
inline std::optional<DavUrl> ResolveReference(const DavUrl& base, const std::string& reference,
                                              std::string* error) {
  platform::Result<DavUrl> resolved = ResolveReference(base, reference);
  if (resolved) return std::move(*resolved);
  if (error != nullptr) *error = platform::Describe(resolved.error());
  return std::nullopt;
}

// path with every percent-escape decoded (by libcurl; %00 gives a NUL byte like any other) and a
// trailing "/" removed (but for "/" itself): the form in which two spellings of one server path
// compare equal. A "%" that two hex digits do not follow is kept as it stands.
std::string ComparablePath(const std::string& path);

// Where a path lies seen from a collection.
enum class Placement {
  kItself,        // the collection's own path
  kMember,        // one segment below it: a member directly inside the collection
  kOutside,       // anywhere else: above it, beside it, or deeper inside
  kEncodedSlash,  // a segment of its own holds an encoded "/" (%2F), one segment or two as a server likes
};

struct PathPlacement {
  Placement placement = Placement::kOutside;
  // The path as compared: "/" and its segments, decoded, joined by "/" (ComparablePath's form for
  // a path without dot-segments, and so the pull's key of a member); empty for kEncodedSlash.
  std::string normalized;
};

// path (a resolved href's, escapes as given) placed against collection_path. Each is split at
// "/", every segment's percent-escapes decoded, and the dot-segments "." and ".." then removed as
// RFC 3986 5.2.4 does (so "%2e%2e" climbs as ".." does); a trailing "/" adds no segment. A segment
// of path that decodes to hold a "/" is kEncodedSlash unless the collection's path has the same
// segment in the same place.
PathPlacement PlaceInCollection(const std::string& collection_path, const std::string& path);

}  // namespace carddav
