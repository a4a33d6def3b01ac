// One WebDAV request of the CardDAV client as it is sent: redirects followed to the same origin
// only, and what an answer that cannot be used says to the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "carddav/collection_sync.h"
#include "carddav/dav_url.h"
#include "carddav/http_transport.h"

namespace carddav {

// A request's answer and where it came from, after redirects.
struct DavAnswer {
  HttpResponse response;
  DavUrl url;  // the URL that answered (the request's own, or where its redirects led)
};

// Sends method with the Depth header depth and the XML body to url, following redirects (301,
// 302, 303, 307, 308) to the same scheme, host and port, at most kMaxRedirects in a row; every
// request sent counts in *requests, and each takes an answer of at most max_body_bytes (zero: the
// transport's own limit). nullopt with *error (naming the URL asked) when no answer
// came (*too_large when the transport refused it for its size), a redirect has no usable
// Location, leads to another origin, or there are too many.
std::optional<DavAnswer> SendFollowingRedirects(HttpTransport& transport, const std::string& method,
                                                const DavUrl& url, const char* depth, const std::string& body,
                                                int* requests, PullError* error, bool* too_large,
                                                size_t max_body_bytes = 0);

// What an HTTP status says to the user of a CardDAV pull ("there is nothing at this URL; ...").
std::string StatusAdvice(int status);

// *error set to "URL: what: the server answered STATUS REASON: advice", with the status; for the
// answer to a request that cannot be used.
std::nullopt_t RefuseAnswer(const DavUrl& url, const HttpResponse& response, const std::string& what,
                            PullError* error);

// text with the five characters XML reserves escaped.
std::string XmlEscaped(const std::string& text);

}  // namespace carddav
