// The pull cache: what the last pull of a collection left for the next one (its sync token and its
// cards with their ETags), one file per collection URL and user in the user's own cache directory.
//
// The directory is $XDG_CACHE_HOME/faxbook (when that is an absolute path) or ~/.cache/faxbook,
// mode 0700; each file is an XML property list of mode 0600, replaced whole, never written in
// place:
//   {"Format": 1, "URL": "https://host/book/", "User": "name", "SyncToken": "...",
//    "Cards": [{"Key": "/book/a.vcf", "Href": "/book/a.vcf", "ETag": "\"1\"", "Data": <the vCard>}, ...]}
// (Key is ComparablePath of the resolved href, Href the server's own spelling.)
// It holds no password. A file that is missing, not the caller's own, readable by others, for
// another URL or user, or malformed is no cache: the next pull fetches every card.
#pragma once

#include <optional>
#include <string>

#include "carddav/collection_sync.h"
#include "platform/error.h"
#include "platform/plist/plist_reader.h"

namespace carddav {

inline constexpr int kCacheFormat = 1;

// How the cache is kept: the largest file written (no larger than the reader's cap).
struct CacheSettings {
  size_t max_file_bytes = platform::kMaxPlistFileSize;
};

// Which collection a cache file belongs to.
struct CacheKey {
  std::string url;   // DavUrl::Text() of the collection as the user named it
  std::string user;  // empty without authentication
};

// The cache directory from the values of XDG_CACHE_HOME and HOME (either may be null), with the
// password database's home directory when HOME is unset; the kMalformed Error (without a path,
// Describe gives the sentence) when no absolute directory results.
platform::Result<std::string> CacheDirectory(const char* xdg_cache_home, const char* home);

// The cache file's name for key: the URL's host (letters, digits, '.' and '-' only) and a 64-bit
// hash of URL and user in hex: "dav.example.org-0123456789abcdef.plist".
std::string CacheFileName(const CacheKey& key);

// The state kept in the cache file at path for key, or nullopt when there is none (no file, or
// the state of another URL or user). A file that exists but cannot be used gives its Error, whose
// path is path (the file stays untouched until the next save): it cannot be opened, examined or
// read (the call's errno), is a symbolic link or not a regular file, belongs to another user or
// can be read or written by others (kNotPrivate), is larger than the cap, is not a property list
// or not a dictionary, or is a dictionary that is not a pull's state (kMalformed).
platform::Result<std::optional<CollectionState>> LoadCollectionState(const std::string& path,
                                                                     const CacheKey& key);

// The warning for an Error of LoadCollectionState: what is wrong with the cache file, that it is
// not used, and that every card is fetched again.
std::string CacheFileErrorText(const platform::Error& error);

// Writes state for key to the file at path in directory, making the directory (and missing
// parents) with mode 0700 and tightening an own directory to 0700. The Error (Describe words it
// without a role) when the state cannot be written as a property list (kMalformed naming the
// characters), the directory belongs to another user (kNotPrivate) or is not one, or a step of
// making it or of WriteFileReplacing fails: the old file then stays. When the file would be
// larger than settings.max_file_bytes, the old file is removed (it holds an older state than the
// one the caller goes on with, which the next pull must not start from) and the Error is
// kTooLarge on path, or that of the removal when it fails (not when there is no file).
platform::Status SaveCollectionState(const std::string& directory, const std::string& path,
                                     const CacheKey& key, const CollectionState& state,
                                     const CacheSettings& settings = {});

}  // namespace carddav
