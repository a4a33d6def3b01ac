// Addresses of a CardDAV server, taken apart and put together by libcurl's URL parser.
#include "carddav/dav_url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace carddav {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// One part of the URL in handle, or nullopt when the URL has none (or it cannot be had).
std::optional<std::string> Part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  // libcurl allocates the text, so it is copied and then given back with curl_free.
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

// A URL that cannot be used: detail is the whole sentence, which never repeats a password.
platform::Error Unusable(std::string detail) {
  return platform::MakeError(platform::ErrorKind::kMalformed, "parse", "", std::move(detail));
}

// libcurl out of memory.
platform::Error OutOfMemory() { return platform::SystemError("parse the URL", "", ENOMEM); }

// The parts of the URL that handle holds, checked as ParseDavUrl promises.
platform::Result<DavUrl> FromHandle(CURLU* handle) {
  DavUrl url;
  url.scheme = Part(handle, CURLUPART_SCHEME).value_or("");
  if (url.scheme != "http" && url.scheme != "https") {
    return Unusable("the URL must start with https:// (or http://), not \"" + url.scheme + ":\"");
  }
  if (Part(handle, CURLUPART_PASSWORD)) {
    return Unusable(
        "the URL holds a password; give it with --password-file, FAXBOOK_PASSWORD or at the prompt "
        "instead, never on the command line");
  }
  url.host = Part(handle, CURLUPART_HOST).value_or("");
  if (url.host.empty()) {
    return Unusable("the URL names no host");
  }
  for (char& c : url.host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string port = Part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  url.port = 0;
  for (const char c : port) {
    if (c < '0' || c > '9' || url.port > 65535) {
      return Unusable("the URL's port \"" + port + "\" is not a number");
    }
    url.port = url.port * 10 + static_cast<unsigned>(c - '0');
  }
  if (url.port == 0 || url.port > 65535) {
    return Unusable("the URL's port \"" + port + "\" lies outside 1..65535");
  }
  url.path = Part(handle, CURLUPART_PATH).value_or("/");
  if (url.path.empty() || url.path[0] != '/') url.path.insert(0, "/");
  url.query = Part(handle, CURLUPART_QUERY).value_or("");
  url.user = Part(handle, CURLUPART_USER, CURLU_URLDECODE).value_or("");
  return url;
}

// Frees a buffer that libcurl allocated.
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

// text with every "%" and two hex digits after it decoded by libcurl, which keeps any other "%"
// as it stands. Throws std::bad_alloc when libcurl runs out of memory and std::length_error for a
// text longer than libcurl takes (INT_MAX bytes; its URL parser gives no path of even 8 MB).
std::string PercentDecoded(const std::string& text) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("a path too long to decode");
  }
  int length = 0;
  const std::unique_ptr<char, CurlFree> decoded(
      curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length));
  if (!decoded) throw std::bad_alloc();
  return {decoded.get(), static_cast<size_t>(length)};
}

// The segments of path between its "/"s, each decoded; the empty one after a trailing "/" (or
// of "/" alone) is no segment.
std::vector<std::string> DecodedSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(PercentDecoded(path.substr(start, end - start)));
    start = end + 1;
  }
  while (!segments.empty() && segments.back().empty()) segments.pop_back();
  return segments;
}

// segments with "." dropped and each ".." taking the segment before it away (none above the
// root), as RFC 3986 5.2.4 removes dot-segments.
std::vector<std::string> WithoutDotSegments(const std::vector<std::string>& segments) {
  std::vector<std::string> kept;
  for (const std::string& segment : segments) {
    if (segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  return kept;
}

// "/" and segments joined by "/".
std::string Joined(const std::vector<std::string>& segments) {
  std::string path;
  for (const std::string& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

}  // namespace

std::string DavUrl::Text() const {
  // The port is left out only where it is the scheme's own, so a URL with ":443" spelled out and
  // one without it give the same text under https. Under http, port 443 is shown.
  const bool default_port = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  std::string text = scheme + "://" + host;
  if (!default_port) text += ":" + std::to_string(port);
  text += path;
  if (!query.empty()) text += "?" + query;
  return text;
}

platform::Result<DavUrl> ParseDavUrl(const std::string& text) {
  const UrlHandle handle(curl_url());
  if (!handle) return OutOfMemory();
  // No guessed scheme: "dav.example.org/x" is refused rather than tried as plain http.
  const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
  if (parsed != CURLUE_OK) {
    if (text.find("://") == std::string::npos) {
      return Unusable("not a URL: it must start with https:// (or http://)");
    }
    return Unusable(std::string("not a usable URL: ") + curl_url_strerror(parsed));
  }
  return FromHandle(handle.get());
}

bool IsLoopbackHost(const std::string& host) {
  // ".localhost" is 10 characters long, so the size test asks for at least one character before
  // the dot. The comparison minds case and expects a host as DavUrl holds it.
  if (host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"))) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // IPv6 needs its brackets, as in DavUrl; a bare "::1" ends in false.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string literal = host.substr(1, host.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
  }
  return false;
}

bool SameOrigin(const DavUrl& from, const DavUrl& to) {
  // Plain equality is enough because parsing has lowered the host's case and filled in the default
  // port.
  return from.scheme == to.scheme && from.host == to.host && from.port == to.port;
}

platform::Result<DavUrl> ResolveReference(const DavUrl& base, const std::string& reference) {
  const UrlHandle handle(curl_url());
  if (!handle) return OutOfMemory();
  if (curl_url_set(handle.get(), CURLUPART_URL, base.Text().c_str(), 0) != CURLUE_OK) {
    return Unusable("the base URL cannot be parsed");
  }
  // With a base in the handle, curl resolves a relative reference against it.
  const CURLUcode resolved = curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), 0);
  if (resolved != CURLUE_OK) {
    return Unusable(std::string("cannot resolve \"") + reference + "\": " + curl_url_strerror(resolved));
  }
  return FromHandle(handle.get());
}

std::string ComparablePath(const std::string& path) {
  std::string decoded = PercentDecoded(path);
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

PathPlacement PlaceInCollection(const std::string& collection_path, const std::string& path) {
  const std::vector<std::string> collection = WithoutDotSegments(DecodedSegments(collection_path));
  const std::vector<std::string> given = DecodedSegments(path);
  for (size_t i = 0; i < given.size(); ++i) {
    const bool shared = i < collection.size() && collection[i] == given[i];
    if (given[i].find('/') != std::string::npos && !shared) return {Placement::kEncodedSlash, ""};
  }
  const std::vector<std::string> segments = WithoutDotSegments(given);
  PathPlacement placed{Placement::kOutside, Joined(segments)};
  if (segments.size() < collection.size() || segments.size() > collection.size() + 1) return placed;
  if (!std::equal(collection.begin(), collection.end(), segments.begin())) return placed;
  placed.placement = segments.size() == collection.size() ? Placement::kItself : Placement::kMember;
  return placed;
}

}  // namespace carddav
