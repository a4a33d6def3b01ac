// HTTP through libcurl: one easy handle, options set anew for each request.
#include "carddav/curl_transport.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstring>

#include "platform/error.h"

namespace carddav {
namespace {

// What the body and header callbacks collect of one answer.
struct Collected {
  HttpResponse response;
  // Set by Send before the transfer starts, because OnBody reads it for each piece of body.
  size_t max_body_bytes = 0;
  // Tells Send that the transfer was ended here, over the cap, and not by a network failure.
  bool too_large = false;
};

// libcurl calls this for each piece of body as it arrives. A body of exactly the cap is accepted:
// with a cap of 10 and 8 bytes held, 2 more are taken, while 3 more end the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* collected = static_cast<Collected*>(user);
  const size_t bytes = size * count;
  // Checked before appending, so the collected body never grows past the cap.
  if (collected->response.body.size() + bytes > collected->max_body_bytes) {
    collected->too_large = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  collected->response.body.append(data, bytes);
  return bytes;
}

// The header's value when line is "name: value" (name in any case), else nullopt.
std::optional<std::string> HeaderValue(std::string_view line, const char* name) {
  const size_t length = std::strlen(name);
  // The length test comes first, so that line[length] is inside the view. The view has no
  // terminating zero, hence the bounded comparison.
  if (line.size() <= length || line[length] != ':' || strncasecmp(line.data(), name, length) != 0) {
    return std::nullopt;
  }
  std::string_view value = line.substr(length + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return std::string(value);
}

// libcurl hands over one complete header line per call, status lines and the closing blank line
// included. Any return value other than the byte count would make it abort the transfer, so lines
// of no interest are counted as taken too.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* collected = static_cast<Collected*>(user);
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a 100 Continue or an authentication round): forget the last one's.
    collected->response.content_type.clear();
    collected->response.location.clear();
    collected->response.reason.clear();
    // The reason is what follows the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8
    // and 12, leaving "Not Found". A status line without a second space leaves the reason empty.
    const size_t first = line.find(' ');
    // npos is passed on as it is, because npos + 1 would wrap to 0 and search from the start of
    // the line.
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) {
      std::string_view reason = line.substr(second + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
      collected->response.reason = std::string(reason);
    }
  } else if (std::optional<std::string> type = HeaderValue(line, "Content-Type")) {
    collected->response.content_type = std::move(*type);
  } else if (std::optional<std::string> location = HeaderValue(line, "Location")) {
    collected->response.location = std::move(*location);
  }
  return bytes;
}

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Why a transfer got no answer, in words for the user, from libcurl's code and its detail.
std::string DescribeFailure(CURLcode code, const char* detail, const CurlSettings& settings) {
  // libcurl's detail text is more specific than the general words for the code, which serve only
  // when it wrote none.
  std::string said = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "the server's certificate cannot be verified (" + said + ")" +
             (settings.ca_file.empty()
                  ? "; if it is signed by an authority of your own, give its certificate with --ca-file FILE"
                  : "; is " + settings.ca_file + " the certificate of the authority that signed it?");
    case CURLE_OPERATION_TIMEDOUT:
      return "no answer within " + std::to_string(settings.timeout_seconds) + " seconds (" + said +
             "); try again later or give a longer --timeout";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host name cannot be resolved (" + said + "); check the URL";
    case CURLE_COULDNT_CONNECT:
      return "cannot connect (" + said + "); check the URL and that the server runs";
    default:
      return said;
  }
}

}  // namespace

struct CurlTransport::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

// curl_easy_init may return null. A constructor has no error to fill in, so Send checks for it and
// reports it.
CurlTransport::CurlTransport(CurlSettings settings)
    : settings_(std::move(settings)), handle_(std::make_unique<Handle>()) {
  handle_->curl = curl_easy_init();
}

CurlTransport::~CurlTransport() {
  // libcurl keeps its own copy, freed with the handle; this one is wiped here.
  explicit_bzero(settings_.password.data(), settings_.password.size());
}

// nullopt means that no complete answer came. An answer with any HTTP status, 404 or a redirect
// included, is returned as a response for the caller to judge.
std::optional<HttpResponse> CurlTransport::Send(const HttpRequest& request, TransportError* error) {
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    error->message = "libcurl could not be started";
    return std::nullopt;
  }
  // No curl_easy_reset between requests: the handle keeps its connection and the authentication
  // method the server took, so later requests need no 401 round first.
  Collected collected;
  // A request's own cap, when not zero, replaces the one from the settings, whether larger or
  // smaller.
  collected.max_body_bytes = request.max_body_bytes != 0 ? request.max_body_bytes : settings_.max_body_bytes;
  char detail[CURL_ERROR_SIZE] = "";

  // libcurl does not copy this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  const auto add_header = [&](const std::string& line) {
    // Appending to a list that has entries returns the same head, so ownership is released before
    // reset, which would otherwise free the list still in use. On failure the old list stays owned
    // and is freed as usual.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  bool headers_made = add_header("Expect:");  // no 100-continue round for a small XML body
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line += ": ";
    line += value;
    headers_made = headers_made && add_header(line);
  }
  if (!headers_made) {
    error->message = "out of memory";
    return std::nullopt;
  }

  const std::string url = request.url.Text();
  // The chain stops at the first option refused, and one test after the last option covers them
  // all.
  bool set = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // This replaces only the method word. The body options below make libcurl send the request as it
  // would a POST, whatever the method.
  set = set && curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
  // libcurl keeps only the pointer to the body, so request must stay unchanged until the transfer
  // ends.
  set = set && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  // A redirect comes back as an answer with its Location, so the caller decides whether to follow
  // it.
  set = set && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!settings_.ca_file.empty()) {
    set = set && curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str()) == CURLE_OK;
  }
  long timeout_ms = settings_.timeout_seconds * 1000;
  // The request's limit can only shorten the configured timeout: 60 seconds and a limit of 5000
  // give 5000 ms, while a limit of 90000, or of zero, leaves 60000.
  if (request.time_limit.count() > 0 && request.time_limit.count() < timeout_ms) {
    timeout_ms = static_cast<long>(request.time_limit.count());
  }
  set = set && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
  // Connecting gets at most 30 seconds of the whole time, or all of it when that is shorter.
  set = set && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms < 30000 ? timeout_ms : 30000L) ==
                   CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK;
  set = set && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected) == CURLE_OK;
  if (!settings_.user.empty()) {
    // With more than one method allowed, libcurl first learns from the server which it offers,
    // then picks the stronger.
    set = set && curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str()) == CURLE_OK;
  }
  if (!set) {
    error->message = "libcurl refused an option (is it built with http and https?)";
    return std::nullopt;
  }

  const CURLcode performed = curl_easy_perform(curl);
  if (performed != CURLE_OK) {
    // Tested first, because libcurl's own code would only say that writing failed. The flag lets a
    // caller tell this case from others and ask for less.
    if (collected.too_large) {
      error->message = "the server's answer is larger than " + platform::SizeText(collected.max_body_bytes);
      error->too_large = true;
    } else {
      error->message = DescribeFailure(performed, detail, settings_);
    }
    if (settings_.log) settings_.log(request.method + " " + url + ": " + error->message);
    return std::nullopt;
  }
  // libcurl writes a long through this pointer, so an int would not do here.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  collected.response.status = static_cast<int>(status);
  if (settings_.log) {
    settings_.log(request.method + " " + url + ": " + std::to_string(status) + ", " +
                  std::to_string(collected.response.body.size()) + " bytes");
  }
  // The response is a member of a local, which return alone would copy, body and all.
  return std::move(collected.response);
}

}  // namespace carddav
