// One WebDAV request with its redirects, and the words for an answer that cannot be used.
#include "carddav/dav_exchange.h"

namespace carddav {

// Loops until an answer is no redirect or a step fails, with at holding the URL of the current
// hop. *requests is added to, never reset, so a caller can total several calls.
std::optional<DavAnswer> SendFollowingRedirects(HttpTransport& transport, const std::string& method,
                                                const DavUrl& url, const char* depth, const std::string& body,
                                                int* requests, PullError* error, bool* too_large,
                                                size_t max_body_bytes) {
  const auto refuse = [error](const DavUrl& at, const std::string& what, int status = 0) {
    error->message = at.Text() + ": " + what;
    error->http_status = status;
    return std::nullopt;
  };
  DavUrl at = url;
  for (int redirects = 0;; ++redirects) {
    // Every hop repeats the same method, Depth and body, even after a 303: a PROPFIND turned into
    // a GET would ask a different question.
    HttpRequest request;
    request.method = method;
    request.url = at;
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = body;
    request.max_body_bytes = max_body_bytes;
    // Counted before sending, so a request that gets no answer counts too.
    ++*requests;
    TransportError failure;
    std::optional<HttpResponse> response = transport.Send(request, &failure);
    if (!response) {
      // Written only when the transport gives no answer; on every other path the caller's value
      // stays.
      if (too_large != nullptr) *too_large = failure.too_large;
      return refuse(at, failure.message);
    }
    const bool redirect = response->status == 301 || response->status == 302 || response->status == 303 ||
                          response->status == 307 || response->status == 308;
    // Any other status, a 404 or 500 included, is returned as an answer; judging it is left to the
    // caller.
    if (!redirect) return DavAnswer{std::move(*response), at};
    if (response->location.empty())
      return RefuseAnswer(at, *response, "a redirect without a Location", error);
    std::string why;
    const std::optional<DavUrl> target = ResolveReference(at, response->location, &why);
    if (!target) return refuse(at, "the server redirects to an address that cannot be used: " + why);
    // Checked before the next request goes out, so neither the body nor the credentials the
    // transport adds reach another origin.
    if (!SameOrigin(at, *target)) {
      return refuse(at,
                    "the server redirects to " + target->Text() +
                        ", another scheme, host or port; it is not followed (pull from that URL if "
                        "you trust it)",
                    response->status);
    }
    // With a limit of 2, the third request is still sent, and only a redirect in its answer is
    // refused.
    if (redirects >= kMaxRedirects) {
      return refuse(at, "the server redirects more than " + std::to_string(kMaxRedirects) + " times");
    }
    // A relative Location in the next answer resolves against this hop, not the first URL.
    at = *target;
  }
}

std::string StatusAdvice(int status) {
  switch (status) {
    case 401:
      return "the server wants a valid user name and password";
    case 403:
      return "this user may not read the collection";
    case 404:
      return "there is nothing at this URL; check the address book's URL";
    case 405:
    case 501:
      return "the server does not speak WebDAV at this URL; check the address book's URL";
    case 407:
      return "the proxy wants authentication";
    case 429:
    case 503:
      return "the server is busy; try again later";
    default:
      // A success status gets here when its answer was unusable for another reason, such as a
      // plain 200 page.
      if (status >= 200 && status < 300) {
        return "the server does not answer as WebDAV does here; check the address book's URL";
      }
      if (status >= 500) return "the server failed; try again later";
      return "the server refused the request";
  }
}

std::nullopt_t RefuseAnswer(const DavUrl& url, const HttpResponse& response, const std::string& what,
                            PullError* error) {
  // A 302 without a reason reads "the server answered 302"; the advice after it is the default
  // branch's "the server refused the request".
  std::string said = "the server answered " + std::to_string(response.status);
  if (!response.reason.empty()) said += " " + response.reason;
  error->message = url.Text() + ": " + what + ": " + said + ": " + StatusAdvice(response.status);
  error->http_status = response.status;
  return std::nullopt;
}

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // A single pass over the input never escapes its own output, but text already escaped is escaped
  // again: "&lt;" becomes "&amp;lt;".
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace carddav
