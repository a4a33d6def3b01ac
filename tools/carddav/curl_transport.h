// HTTP through libcurl for the CardDAV client: TLS verified, Basic or Digest authentication,
// bounded bodies and times, no redirect followed on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "carddav/http_transport.h"

namespace carddav {

struct CurlSettings {
  std::string user;           // empty: no authentication
  std::string password;       // sent only with Basic or Digest authentication, never logged
  std::string ca_file;        // certificates to verify the server by instead of the system's, or empty
  long timeout_seconds = 60;  // for each request, connection included (less when the request's time_limit is)
  // A longer body ends the request with an error, unless the request sets its own limit.
  size_t max_body_bytes = 32u << 20;
  std::string user_agent = "faxbook";
  // Told of each request and its outcome ("REPORT https://host/path: 207, 1,234 bytes"), without
  // credentials; none when empty.
  std::function<void(const std::string&)> log;
};

// An HttpTransport over one libcurl handle, reused so that its connection is kept. Only http and
// https are spoken; the peer's certificate and host name are always verified (with ca_file when
// given); redirects come back to the caller; compressed bodies are inflated and count against
// the body's limit (the request's max_body_bytes, else the settings') as inflated. The password is wiped from
// memory when the transport ends.
class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(CurlSettings settings);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  std::optional<HttpResponse> Send(const HttpRequest& request, TransportError* error) override;

 private:
  struct Handle;
  CurlSettings settings_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace carddav
