// Reading a directory through libldap: the handle's options, StartTLS, the bind, the paged search and
// what each failure is told as.
#include "ldap/directory_search.h"

#include <lber.h>
#include <ldap.h>
#include <string.h>
#include <sys/time.h>

#include <memory>
#include <utility>

#include "platform/decimal.h"
#include "platform/error.h"

namespace ldap_client {
namespace {

struct HandleClose {
  // Ends the connection and frees the handle in one call; this is also how libldap disposes of a
  // handle that was never bound.
  void operator()(LDAP* handle) const { ldap_unbind_ext_s(handle, nullptr, nullptr); }
};
struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
struct MemoryFree {
  // For single strings that libldap allocates: DNs, attribute names and diagnostic messages.
  void operator()(void* memory) const { ldap_memfree(memory); }
};
struct ValuesFree {
  void operator()(berval** values) const { ldap_value_free_len(values); }
};
struct BerFree {
  // The 0 leaves the buffer alone: the element from ldap_first_attribute reads inside the message,
  // whose memory MessageFree gives back.
  void operator()(BerElement* ber) const { ber_free(ber, 0); }
};
struct ControlFree {
  void operator()(LDAPControl* control) const { ldap_control_free(control); }
};
struct ControlsFree {
  // Frees the array together with its controls, so a control found in it must not go to
  // ControlFree as well.
  void operator()(LDAPControl** controls) const { ldap_controls_free(controls); }
};
struct TextsFree {
  // Frees a null-terminated array and each string in it, as libldap hands out lists of referrals.
  void operator()(char** texts) const { ber_memvfree(reinterpret_cast<void**>(texts)); }
};

using Handle = std::unique_ptr<LDAP, HandleClose>;
using Message = std::unique_ptr<LDAPMessage, MessageFree>;
using Memory = std::unique_ptr<char, MemoryFree>;

// The switch has no default, so that a compiler can warn when a new scope is not handled; kSub
// leaves it for the return below.
int ScopeCode(SearchScope scope) {
  switch (scope) {
    case SearchScope::kBase:
      return LDAP_SCOPE_BASE;
    case SearchScope::kOne:
      return LDAP_SCOPE_ONELEVEL;
    case SearchScope::kChildren:
      // Everything below the base, without the base entry itself.
      return LDAP_SCOPE_SUBORDINATE;
    case SearchScope::kSub:
      break;
  }
  return LDAP_SCOPE_SUBTREE;
}

// libldap's text of code with the code: "Invalid credentials (49)".
std::string CodeText(int code) {
  return std::string(ldap_err2string(code)) + " (" + std::to_string(code) + ")";
}

// What a result code means for the reader of a directory, when there is more to say than its text.
std::string Advice(int code, const LdapUrl& url, int timeout_seconds, bool tls) {
  // An empty answer means there is nothing to add, and Fail then ends its message with the code's
  // text.
  switch (code) {
    case LDAP_SIZELIMIT_EXCEEDED:
      return "the server stopped at its size limit, so the directory would be incomplete; nothing is taken "
             "from a search cut short";
    case LDAP_TIMELIMIT_EXCEEDED:
      return "the server stopped at its time limit, so the directory would be incomplete";
    case LDAP_ADMINLIMIT_EXCEEDED:
      return "the server stopped at an administrative limit, so the directory would be incomplete";
    case LDAP_NO_SUCH_OBJECT:
      return "there is no entry " + (url.base_dn.empty() ? std::string("at the root") : url.base_dn) +
             " that this login may see; check the URL's base DN and the login";
    case LDAP_INSUFFICIENT_ACCESS:
      return "this login may not read there";
    case LDAP_UNAVAILABLE_CRITICAL_EXTENSION:
      return "the server does not offer what the search needs";
    case LDAP_FILTER_ERROR:
      return "check the URL's filter";
    case LDAP_SERVER_DOWN:
      // libldap reports a failed TLS handshake with this same code, so when TLS is in use both
      // causes are named.
      if (tls) {
        return "the server cannot be reached, or its certificate cannot be verified: it must be for " +
               url.host + " and come from an authority trusted here (or given by --ca-file FILE)";
      }
      return "the server cannot be reached; check the host and port, and that it runs";
    case LDAP_TIMEOUT:
      return "no answer came within " + std::to_string(timeout_seconds) +
             (timeout_seconds == 1 ? " second" : " seconds");
    case LDAP_CONNECT_ERROR:
      return "the connection could not be set up; with TLS, the server's certificate must be for " +
             url.host + " and come from an authority trusted here (or given by --ca-file FILE)";
    default:
      return "";
  }
}

// Reads one entry into *entry; adds its size to *bytes.
void ReadEntry(LDAP* handle, LDAPMessage* message, tools::DirectoryEntry* entry, size_t* bytes) {
  // Without a DN from libldap the entry keeps its empty one and its attributes are still read.
  if (const Memory dn{ldap_get_dn(handle, message)}) entry->dn = dn.get();
  *bytes += entry->dn.size();
  BerElement* ber_raw = nullptr;
  // The first call also allocates the BerElement that holds the position among the attributes;
  // each later call needs the same one.
  Memory name{ldap_first_attribute(handle, message, &ber_raw)};
  const std::unique_ptr<BerElement, BerFree> ber(ber_raw);
  // The next name is fetched before reset frees the old one; a null name ends the loop.
  for (; name; name.reset(ldap_next_attribute(handle, message, ber.get()))) {
    tools::DirectoryAttribute attribute;
    attribute.description = name.get();
    *bytes += attribute.description.size();
    // The variant with lengths is used because a value may be binary, with zero bytes inside. A
    // null array leaves the attribute in the entry without values.
    const std::unique_ptr<berval*, ValuesFree> values(ldap_get_values_len(handle, message, name.get()));
    for (berval** value = values.get(); value != nullptr && *value != nullptr; ++value) {
      attribute.values.emplace_back((*value)->bv_val, (*value)->bv_len);
      *bytes += (*value)->bv_len;
    }
    // Only the DN, the names and the value bytes were counted, so *bytes is less than the memory
    // the entries take.
    entry->attributes.push_back(std::move(attribute));
  }
}

// Pages in a row without an entry after which a paged search is given up.
constexpr int kMaxEmptyPages = 16;

// One reading of one directory over one handle. Open prepares the handle, Login binds, and Search
// asks for page after page, with ReadPage taking in the messages and EndOfPage judging the closing
// result. result_ and bytes_ grow across all pages, so the limits hold for the whole directory. A
// failure at any point goes through Fail, and Run then gives nothing back.
class Reader {
 public:
  Reader(const LdapUrl& url, DirectorySettings& settings, DirectoryError* error)
      : url_(url), settings_(settings), error_(error) {
    // Kept as a pattern: the calls that wait take a pointer to a timeval that is not const, so
    // each gets its own copy.
    timeout_.tv_sec = settings_.timeout_seconds;
  }

  std::optional<DirectoryResult> Run() {
    // The order matters and the first false stops the chain, so no search is sent on a connection
    // whose login failed.
    if (!Open() || !Login() || !Search()) return std::nullopt;
    return std::move(result_);
  }

 private:
  void Log(const std::string& line) const {
    if (settings_.log) settings_.log(line);
  }

  // Fails with "URL: what: CODE TEXT: the server's words: advice".
  bool Fail(const std::string& what, int code, const std::string& diagnostic = "") {
    std::string message = url_.text + ": " + what;
    // Code 0 stands for a failure found here and not reported by libldap or the server; it adds
    // neither a code text nor advice.
    if (code != 0) message += ": " + CodeText(code);
    // This placeholder in place of a diagnostic says nothing, so it is left out of the message.
    if (!diagnostic.empty() && diagnostic != "(unknown error code)") {
      message += ": the server says \"" + diagnostic + "\"";
    }
    // Decides which advice a lost connection gets: with TLS the certificate is a possible cause as
    // well.
    const bool tls = url_.scheme == "ldaps" || settings_.start_tls;
    const std::string advice = code != 0 ? Advice(code, url_, settings_.timeout_seconds, tls) : "";
    if (!advice.empty()) message += "; " + advice;
    error_->message = std::move(message);
    // Stays 0 for the failures found here, which lets a caller tell them from LDAP results.
    error_->result_code = code;
    return false;
  }

  // The handle's last diagnostic message ("" when none).
  std::string Diagnostic() const {
    char* text = nullptr;
    // libldap hands over an allocated copy, freed by kept, and may report success with a null
    // text, hence the second test.
    if (ldap_get_option(handle_.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) != LDAP_OPT_SUCCESS) return "";
    const Memory kept(text);
    return kept ? std::string(kept.get()) : std::string();
  }

  // The handle with its options: protocol 3, no referrals chased, the timeouts, TLS demanded.
  bool Open() {
    LDAP* raw = nullptr;
    // This sets up the handle without contacting the server. The connection is made by the first
    // operation, StartTLS or the bind, so an unreachable host shows up there.
    const int opened = ldap_initialize(&raw, url_.server.c_str());
    // Owned before the result is looked at, so that every return frees it.
    handle_.reset(raw);
    if (opened != LDAP_SUCCESS || !handle_) return Fail("cannot use this address", opened);
    const int version = LDAP_VERSION3;
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    // For LDAP_OPT_X_TLS_NEWCTX zero asks for a client context; any other value would ask for a
    // server's.
    const int new_context = 0;
    timeval network{};
    network.tv_sec = settings_.timeout_seconds;
    LDAP* handle = handle_.get();
    // The chain stops at the first option refused, and set carries that to the one check below.
    // Referrals are turned off because libldap would otherwise go to other servers by itself;
    // ReadPage and EndOfPage report them as failures instead. The network timeout bounds
    // connecting, the other one the synchronous calls.
    bool set = ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
               ldap_set_option(handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) == LDAP_OPT_SUCCESS &&
               ldap_set_option(handle, LDAP_OPT_NETWORK_TIMEOUT, &network) == LDAP_OPT_SUCCESS &&
               ldap_set_option(handle, LDAP_OPT_TIMEOUT, &network) == LDAP_OPT_SUCCESS &&
               ldap_set_option(handle, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_OPT_SUCCESS;
    if (set && !settings_.ca_file.empty()) {
      // Has to come before the new context is made, since the context is built from the options
      // set by then.
      set = ldap_set_option(handle, LDAP_OPT_X_TLS_CACERTFILE, settings_.ca_file.c_str()) == LDAP_OPT_SUCCESS;
    }
    // The TLS options above take effect in a context of this connection's own.
    if (set && url_.scheme != "ldapi") {
      set = ldap_set_option(handle, LDAP_OPT_X_TLS_NEWCTX, &new_context) == LDAP_OPT_SUCCESS;
      // With a CA file given, a context that cannot be built is put down to that file, and code 0
      // keeps the general LDAP text out of the message.
      if (!set && !settings_.ca_file.empty()) {
        return Fail("cannot set up TLS: the certificate authorities of --ca-file " + settings_.ca_file +
                        " cannot be read (a PEM file of certificates is wanted)",
                    0);
      }
      if (!set) return Fail("cannot set up TLS", LDAP_OTHER, Diagnostic());
    }
    if (!set) return Fail("cannot set up the connection", LDAP_OTHER);
    // Done before Login, so the bind travels over the encrypted connection. A failure ends the
    // reading; there is no fallback to plain text.
    if (settings_.start_tls) {
      Log("StartTLS with " + url_.server);
      const int started = ldap_start_tls_s(handle, nullptr, nullptr);
      if (started != LDAP_SUCCESS) return Fail("StartTLS failed", started, Diagnostic());
    }
    return true;
  }

  // The bind: anonymous, simple with the DN and password, or SASL EXTERNAL.
  bool Login() {
    // Left as it is, with an empty DN and no credential bytes, this is the anonymous simple bind.
    berval credentials{};
    const char* dn = "";
    const char* mechanism = LDAP_SASL_SIMPLE;
    std::string who = "anonymously";
    if (settings_.login == DirectorySettings::Login::kSimple) {
      dn = settings_.bind_dn.c_str();
      // Points into the settings' own buffer, so this code makes no second copy of the password
      // for ReadDirectory to wipe.
      credentials.bv_val = settings_.password.data();
      credentials.bv_len = settings_.password.size();
      who = "as " + settings_.bind_dn;
    } else if (settings_.login == DirectorySettings::Login::kSaslExternal) {
      // Credentials present but empty: the initial response that asks for the identity the
      // connection already has (a null value would send none, and the server asks for it).
      credentials.bv_val = empty_response_;
      // EXTERNAL takes the identity from the connection itself, so no DN is given.
      dn = nullptr;
      mechanism = "EXTERNAL";
      who = "by SASL EXTERNAL";
    }
    Log("bind " + who + " to " + url_.server);
    // Stays true on every failing return below and is cleared on success, so a caller can tell a
    // failure of the bind, a failed connection included, from one of the search.
    error_->at_login = true;
    // SASL EXTERNAL may take a second round: the server asks for the (empty) initial response.
    for (int round = 0; round < 3; ++round) {
      int message_id = 0;
      // The asynchronous call, paired with ldap_result below, lets the wait for the answer be
      // bounded by the timeout.
      int code = ldap_sasl_bind(handle_.get(), dn, mechanism, &credentials, nullptr, nullptr, &message_id);
      if (code != LDAP_SUCCESS) return FailToConnectOrLogin(who, code, Diagnostic());
      LDAPMessage* answer_raw = nullptr;
      timeval wait = timeout_;
      const int got = ldap_result(handle_.get(), message_id, LDAP_MSG_ALL, &wait, &answer_raw);
      const Message answer(answer_raw);
      // From ldap_result 0 means the time ran out, a negative number a failure, and anything else
      // is the type of the message received.
      if (got == 0) {
        // The request is still outstanding, so libldap is told to drop it and any late answer.
        ldap_abandon_ext(handle_.get(), message_id, nullptr, nullptr);
        return FailToConnectOrLogin(who, LDAP_TIMEOUT, "");
      }
      if (got < 0) {
        // The reason for a negative result is kept in the handle; code still held the success of
        // the sending.
        ldap_get_option(handle_.get(), LDAP_OPT_RESULT_CODE, &code);
        return FailToConnectOrLogin(who, code, Diagnostic());
      }
      char* diagnostic_raw = nullptr;
      LDAPControl** controls_raw = nullptr;
      int result = LDAP_OTHER;
      // Two outcomes come back: parsed tells whether the answer could be read, result what the
      // server decided. The final 0 leaves the message to its owner, answer, instead of freeing it
      // here.
      const int parsed = ldap_parse_result(handle_.get(), answer.get(), &result, nullptr, &diagnostic_raw,
                                           nullptr, &controls_raw, 0);
      const Memory diagnostic(diagnostic_raw);
      const std::unique_ptr<LDAPControl*, ControlsFree> controls(controls_raw);
      // An answer that cannot be read counts as a refusal, under the parser's code.
      if (parsed != LDAP_SUCCESS) result = parsed;
      // Just EXTERNAL goes round again; for the other logins this result falls through to the
      // refusal below.
      if (result == LDAP_SASL_BIND_IN_PROGRESS &&
          settings_.login == DirectorySettings::Login::kSaslExternal) {
        continue;
      }
      if (result != LDAP_SUCCESS) {
        return Fail("the server refused the login " + who, result, diagnostic ? diagnostic.get() : "");
      }
      error_->at_login = false;
      return true;
    }
    // Reached when all three rounds ended with the server still asking for more.
    return Fail("the server refused the login " + who, LDAP_SASL_BIND_IN_PROGRESS);
  }

  // A bind that got no answer: the connection's failure (the server, TLS), the time's, or the login's.
  bool FailToConnectOrLogin(const std::string& who, int code, const std::string& diagnostic) {
    // The bind may be the first traffic on the connection, so a server that cannot be reached is
    // told as such and not as a bad login.
    if (code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR) {
      return Fail("cannot connect to the server", code, diagnostic);
    }
    if (code == LDAP_TIMEOUT) return Fail("the server did not answer the login " + who, code, diagnostic);
    return Fail("cannot log in " + who, code, diagnostic);
  }

  // The search, page by page, until the server gives no cookie.
  bool Search() {
    // Holds bare pointers into the URL's strings or the constant list, which must stay unchanged
    // while the search runs. libldap finds the end by the null added last.
    std::vector<const char*> attributes;
    if (url_.attributes.empty()) {
      for (const char* attribute : tools::kDirectoryAttributes) attributes.push_back(attribute);
    } else {
      for (const std::string& attribute : url_.attributes) attributes.push_back(attribute.c_str());
    }
    attributes.push_back(nullptr);
    const std::string filter = url_.filter.empty() ? tools::kDirectoryFaxFilter : url_.filter;
    // Empty asks for the first page; afterwards it is the server's own mark of where to go on,
    // sent back unchanged.
    std::string cookie;
    // One search request per page, alike but for the cookie. With a page size of 500 and 1,200
    // entries, a server that fills its pages gives 500, 500 and 200, and the empty cookie after
    // the third ends the loop.
    for (;;) {
      std::unique_ptr<LDAPControl, ControlFree> page;
      if (settings_.page_size > 0) {
        berval cookie_value{cookie.size(), cookie.data()};
        LDAPControl* page_raw = nullptr;
        // The 0 makes the control not critical, so a server without paging may ignore it and send
        // everything at once; EndOfPage accepts that.
        const int made = ldap_create_page_control(handle_.get(), settings_.page_size,
                                                  cookie.empty() ? nullptr : &cookie_value, 0, &page_raw);
        page.reset(page_raw);
        if (made != LDAP_SUCCESS) return Fail("cannot ask for paged results", made);
      }
      LDAPControl* server_controls[] = {page.get(), nullptr};
      // libldap also sends this to the server as the search's time limit, in whole seconds.
      timeval limit = timeout_;
      int message_id = 0;
      ++result_.pages;
      // The 0 after the attributes asks for values as well as names, and the one before the
      // message id sets no size limit of our own.
      const int sent = ldap_search_ext(handle_.get(), url_.base_dn.c_str(), ScopeCode(url_.scope),
                                       filter.c_str(), const_cast<char**>(attributes.data()), 0,
                                       page ? server_controls : nullptr, nullptr, &limit, 0, &message_id);
      if (sent != LDAP_SUCCESS) return Fail("the search failed", sent, Diagnostic());
      // Remembered to see whether this page brought any entry.
      const size_t entries_before = result_.count;
      const std::optional<std::string> next = ReadPage(message_id);
      if (!next) return false;
      Log("page " + std::to_string(result_.pages) + ": " +
          platform::WithThousands(static_cast<int64_t>(result_.count)) + " entries so far");
      // Tested before the count of empty pages, so a last page without entries is a normal end.
      if (next->empty()) return true;
      // A server that pages on without giving entries would never end.
      empty_pages_ = result_.count == entries_before ? empty_pages_ + 1 : 0;
      // One entry sets the count back to 0, so fifteen empty pages followed by an entry are
      // accepted, while the sixteenth in a row that still promises more ends the search.
      if (empty_pages_ >= kMaxEmptyPages) {
        return Fail("the server gives page after page without entries; the search does not end", 0);
      }
      // Set once a further page is due, so a directory that fits in one page does not count as
      // paged.
      result_.paged = true;
      cookie = *next;
    }
  }

  // The entries of one search; the cookie of the next page ("" when this was the last).
  std::optional<std::string> ReadPage(int message_id) {
    for (;;) {
      LDAPMessage* raw = nullptr;
      timeval wait = timeout_;
      // Takes one message at a time, so each entry is handled and freed before the next arrives.
      // The timeout applies to each message, and a long search may take longer than that in total.
      const int got = ldap_result(handle_.get(), message_id, LDAP_MSG_ONE, &wait, &raw);
      const Message message(raw);
      if (got == 0) {
        ldap_abandon_ext(handle_.get(), message_id, nullptr, nullptr);
        Fail("the search failed", LDAP_TIMEOUT);
        return std::nullopt;
      }
      if (got < 0) {
        int code = LDAP_OTHER;
        ldap_get_option(handle_.get(), LDAP_OPT_RESULT_CODE, &code);
        Fail("the search failed", code, Diagnostic());
        return std::nullopt;
      }
      if (got == LDAP_RES_SEARCH_ENTRY) {
        tools::DirectoryEntry entry;
        ReadEntry(handle_.get(), message.get(), &entry, &bytes_);
        // Counted apart from the vector, which stays empty when the entries go to take.
        ++result_.count;
        // An entry is handed over at once, before the limits are tested and before the search is
        // known to succeed. With max_entries at 1,000, take also receives number 1,001 and the
        // reading then fails; entries already given are not called back.
        if (settings_.take) {
          settings_.take(std::move(entry));
        } else {
          result_.entries.push_back(std::move(entry));
        }
        if (result_.count > settings_.max_entries) {
          Fail("the directory gives more than " +
                   platform::WithThousands(static_cast<int64_t>(settings_.max_entries)) + " entries",
               0);
          return std::nullopt;
        }
        // The sum covers all pages so far; reaching the limit exactly is still allowed.
        if (bytes_ > settings_.max_bytes) {
          Fail("the directory's entries take more than " + platform::SizeText(settings_.max_bytes), 0);
          return std::nullopt;
        }
        continue;
      }
      // With referrals turned off such a pointer to another server arrives as a message. Skipping
      // it would give a directory with a part missing, so it ends the search.
      if (got == LDAP_RES_SEARCH_REFERENCE) {
        char** referrals_raw = nullptr;
        // The return value is not needed: without a list the message falls back to "another
        // server". The 0 leaves the message to its owner.
        ldap_parse_reference(handle_.get(), message.get(), &referrals_raw, nullptr, 0);
        const std::unique_ptr<char*, TextsFree> referrals(referrals_raw);
        const std::string where =
            referrals && referrals.get()[0] != nullptr ? referrals.get()[0] : "another server";
        Fail("part of the directory is held at " + where +
                 ", which is not followed, so the directory would be incomplete; pull from there",
             0);
        return std::nullopt;
      }
      // Other kinds of message carry no entry and do not end the search, so the wait begins anew.
      if (got != LDAP_RES_SEARCH_RESULT) continue;
      return EndOfPage(message.get());
    }
  }

  // The search's result: success and the next cookie, else the failure.
  std::optional<std::string> EndOfPage(LDAPMessage* message) {
    // Starts as a failure, so a result that was not filled in cannot pass for success.
    int result = LDAP_OTHER;
    char* diagnostic_raw = nullptr;
    char** referrals_raw = nullptr;
    LDAPControl** controls_raw = nullptr;
    const int parsed = ldap_parse_result(handle_.get(), message, &result, nullptr, &diagnostic_raw,
                                         &referrals_raw, &controls_raw, 0);
    const Memory diagnostic(diagnostic_raw);
    const std::unique_ptr<char*, TextsFree> referrals(referrals_raw);
    const std::unique_ptr<LDAPControl*, ControlsFree> controls(controls_raw);
    if (parsed != LDAP_SUCCESS) {
      Fail("the search's result cannot be read", parsed);
      return std::nullopt;
    }
    // Here the server sends the whole search elsewhere, unlike the references in ReadPage, which
    // stand for a part of the tree.
    if (result == LDAP_REFERRAL) {
      const std::string where =
          referrals && referrals.get()[0] != nullptr ? referrals.get()[0] : "another server";
      Fail("the server refers the search to " + where + ", which is not followed; pull from there", result);
      return std::nullopt;
    }
    // Any other result is a failure even after entries have come, so a search cut short by a size
    // or time limit is not taken for a complete one.
    if (result != LDAP_SUCCESS) {
      Fail("the search ended after " + platform::WithThousands(static_cast<int64_t>(result_.count)) +
               " entries",
           result, diagnostic ? diagnostic.get() : "");
      return std::nullopt;
    }
    // Without paging asked for there is no cookie to look for, and the empty string tells Search
    // that it is done.
    if (settings_.page_size <= 0) return std::string();
    // The control found still belongs to controls and is not freed separately.
    LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls.get(), nullptr);
    if (response == nullptr) return std::string();  // the server did not page: this was all of it
    // The server's guess at the total; the call wants a place for it, but nothing here relies on
    // it.
    ber_int_t estimate = 0;
    berval cookie{};
    if (ldap_parse_pageresponse_control(handle_.get(), response, &estimate, &cookie) != LDAP_SUCCESS) {
      Fail("the server's paged results cannot be read", LDAP_DECODING_ERROR);
      return std::nullopt;
    }
    // Copied by length because a cookie is binary and may hold zero bytes. A null value becomes
    // the empty string, which means the last page.
    std::string next(cookie.bv_val != nullptr ? cookie.bv_val : "", cookie.bv_len);
    // The parser allocated the cookie's bytes for the caller, and the copy above no longer needs
    // them.
    ldap_memfree(cookie.bv_val);
    return next;
  }

  const LdapUrl& url_;
  // Not const, since the bind needs a writable pointer to the password; the settings are
  // ReadDirectory's own copy.
  DirectorySettings& settings_;
  DirectoryError* error_;
  Handle handle_;
  timeval timeout_{};
  DirectoryResult result_;
  // The running total of ReadEntry over all pages, tested against max_bytes.
  size_t bytes_ = 0;
  int empty_pages_ = 0;  // pages in a row that gave no entry
  // Gives the EXTERNAL login a pointer that is not null to go with a length of 0.
  char empty_response_[1] = {'\0'};
};

}  // namespace

// The settings come by value, so the password wiped at the end is this function's copy; the
// caller's own, if it kept one, is left as it was.
std::optional<DirectoryResult> ReadDirectory(const LdapUrl& url, DirectorySettings settings,
                                             DirectoryError* error) {
  Reader reader(url, settings, error);
  std::optional<DirectoryResult> result = reader.Run();
  // Runs after success and failure alike, once Run no longer needs the password. Unlike a plain
  // memset just before the end of an object's life, explicit_bzero is not optimized away.
  explicit_bzero(settings.password.data(), settings.password.size());
  return result;
}

}  // namespace ldap_client
