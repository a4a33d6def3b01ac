// The whole pull's time limit, kept between and during its requests.
#include "carddav/pull_deadline.h"

#include <string>
#include <utility>

namespace carddav {

// deadline_ is computed from the member now_, since the parameter has been moved from by then.
// This relies on now_ being declared before deadline_ in the class.
DeadlineTransport::DeadlineTransport(HttpTransport& inner, std::chrono::seconds limit, SteadyNow now)
    : inner_(inner), limit_(limit), now_(std::move(now)), deadline_(now_() + limit) {}

std::optional<HttpResponse> DeadlineTransport::Send(const HttpRequest& request, TransportError* error) {
  // Rounding up keeps a remainder of 0.4 ms as 1 ms, so only a deadline really reached counts as
  // no time left.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now_());
  if (left.count() <= 0) return TimeIsUp(error);
  HttpRequest limited = request;
  // A request limit of zero or less counts as none of its own and becomes the time left.
  if (limited.time_limit.count() <= 0 || limited.time_limit > left) limited.time_limit = left;
  std::optional<HttpResponse> response = inner_.Send(limited, error);
  // An answer that did arrive is returned even past the deadline; the next Send then refuses.
  if (!response && now_() >= deadline_) return TimeIsUp(error);
  return response;
}

std::nullopt_t DeadlineTransport::TimeIsUp(TransportError* error) const {
  const std::string limit =
      limit_.count() == 1 ? std::string("1 second") : std::to_string(limit_.count()) + " seconds";
  error->message = "the pull took longer than its limit of " + limit +
                   " in all; give a longer --total-timeout if the server is this slow";
  error->too_large = false;
  return std::nullopt;
}

}  // namespace carddav
