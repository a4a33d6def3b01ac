// One time limit for a whole pull: a transport that gives each request only the time left of it
// and sends nothing once it has run out.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "carddav/http_transport.h"

namespace carddav {

// The time a whole pull may take by default, and the longest that may be asked for.
inline constexpr std::chrono::seconds kDefaultPullTimeLimit{600};
inline constexpr std::chrono::seconds kMaxPullTimeLimit{86400};

// The clock a deadline is kept by: std::chrono::steady_clock::now in the program.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// An HttpTransport that sends through another until a deadline: limit after its construction, by
// now.
class DeadlineTransport : public HttpTransport {
 public:
  DeadlineTransport(HttpTransport& inner, std::chrono::seconds limit, SteadyNow now);

  // Sends request through the inner transport with its time_limit cut to the time left (rounded up
  // to a millisecond). nullopt with *error saying that the pull took longer than its limit, of how
  // many seconds (and the --total-timeout option), when no time is left before it is sent, or when
  // the inner transport gave no answer and the time ran out meanwhile (the request was cut off by
  // the deadline); else the inner transport's outcome.
  std::optional<HttpResponse> Send(const HttpRequest& request, TransportError* error) override;

 private:
  // *error set to the deadline's message; nullopt.
  std::nullopt_t TimeIsUp(TransportError* error) const;

  HttpTransport& inner_;
  std::chrono::seconds limit_;
  SteadyNow now_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace carddav
