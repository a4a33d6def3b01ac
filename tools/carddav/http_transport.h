// The one HTTP exchange a CardDAV client needs: a request with a body, its answer's status, a few
// headers and a body. An interface, so the client's logic does not depend on how it is carried.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "carddav/dav_url.h"

namespace carddav {

struct HttpRequest {
  std::string method;  // "PROPFIND", "REPORT", ...
  DavUrl url;
  std::vector<std::pair<std::string, std::string>> headers;  // beside those the transport sets
  std::string body;
  // The most time the request may take, beside the transport's own limit for each request; zero:
  // only that limit.
  std::chrono::milliseconds time_limit{0};
  // The most bytes the answer's body may take; zero: the transport's own limit.
  size_t max_body_bytes = 0;
};

struct HttpResponse {
  int status = 0;
  std::string reason;        // the status line's text ("Not Found")
  std::string content_type;  // the Content-Type header, or empty
  std::string location;      // the Location header, or empty
  std::string body;
};

// Why a request got no answer.
struct TransportError {
  std::string message;     // fit for "URL: message"
  bool too_large = false;  // the answer's body was larger than the transport takes
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends request and waits for the final answer (never following a redirect: a 3xx is returned
  // as it came). nullopt with the reason in *error when no answer came: the connection failed,
  // the TLS peer could not be verified, the time ran out, or the body was larger than the
  // transport takes.
  virtual std::optional<HttpResponse> Send(const HttpRequest& request, TransportError* error) = 0;
};

}  // namespace carddav
