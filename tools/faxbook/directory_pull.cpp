// faxbook pull of a directory: the request checked, the login, the read, the records and the book.
#include "faxbook/directory_pull.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "book/fax_entries.h"
#include "carddav/dav_url.h"
#include "contact_import/book_of_contacts.h"
#include "contact_import/directory_entry.h"
#include "faxbook/book_writer.h"
#include "faxbook/console.h"
#include "faxbook/password_input.h"
#include "faxbook/sharing_model.h"
#include "installed/fixed_paths.h"
#include "ldap/directory_search.h"
#include "ldap/ldap_url.h"
#include "platform/decimal.h"

namespace faxbook {
namespace {

// What the command line of a directory pull asks for, checked.
struct DirectoryRequest {
  ldap_client::LdapUrl url;
  std::string user;  // the bind DN from --user or the URL's bindname; empty: anonymous or EXTERNAL
  ldap_client::DirectorySettings settings;
  BookSettings book;
  std::optional<std::string> password_file;
};

// The --timeout option (1 .. 3600 seconds, default 60); nullopt after a usage error.
std::optional<int> TimeoutOption(const ParsedArguments& parsed, int* status) {
  const std::optional<std::string> text = parsed.Value("--timeout");
  if (!text) return 60;
  const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, 3600);
  if (!seconds || *seconds == 0) {
    *status = UsageError("pull", "--timeout takes a number of seconds from 1 to 3600, not \"" + *text + "\"");
    return std::nullopt;
  }
  return static_cast<int>(*seconds);
}

// The pull's command line read and checked: the options, the URL, one user, the timeout, and how
// the connection is secured (ldaps; StartTLS to a host that is not loopback unless plain is allowed;
// ldapi is local). nullopt once the usage or the reason has been shown, with the status in *status.
std::optional<DirectoryRequest> ParseDirectoryRequest(std::span<const std::string> args, const char* usage,
                                                      std::span<const OptionSpec> options, int* status) {
  const std::optional<ParsedArguments> parsed = ParseCommandLine("pull", usage, args, options, 1, status);
  if (!parsed) return std::nullopt;
  const std::optional<BookSettings> book = BookSettingsOf("pull", *parsed, status);
  if (!book) return std::nullopt;
  std::string error;
  std::optional<ldap_client::LdapUrl> url = ldap_client::ParseLdapUrl(parsed->positional[0], &error);
  if (!url) {
    *status = UsageError("pull", "the LDAP URL cannot be used: " + error);
    return std::nullopt;
  }
  std::string user = parsed->Value("--user").value_or("");
  if (!url->bind_dn.empty()) {
    if (!user.empty() && user != url->bind_dn) {
      *status = UsageError(
          "pull", "the URL names the bind DN \"" + TerminalSafe(url->bind_dn) + "\" and --user another");
      return std::nullopt;
    }
    user = url->bind_dn;
  }
  if (user.empty() && parsed->Value("--password-file")) {
    *status = UsageError("pull", "--password-file needs --user DN");
    return std::nullopt;
  }
  const std::optional<int> timeout = TimeoutOption(*parsed, status);
  if (!timeout) return std::nullopt;
  if (parsed->Value("--total-timeout")) {
    *status = UsageError("pull",
                         "--total-timeout bounds a CardDAV pull; a directory is read within --timeout "
                         "for each operation and page");
    return std::nullopt;
  }

  DirectoryRequest request;
  request.settings.timeout_seconds = *timeout;
  request.settings.ca_file = parsed->Value("--ca-file").value_or("");
  const bool allow_plain = parsed->Flag("--allow-plain") || parsed->Flag("--allow-http");
  request.settings.start_tls = url->scheme == "ldap" && !carddav::IsLoopbackHost(url->host) && !allow_plain;
  if (!user.empty()) {
    request.settings.login = ldap_client::DirectorySettings::Login::kSimple;
    request.settings.bind_dn = user;
  } else if (url->scheme == "ldapi") {
    request.settings.login = ldap_client::DirectorySettings::Login::kSaslExternal;
  }
  if (parsed->Flag("--verbose")) {
    request.settings.log = [](const std::string& line) {
      std::fprintf(stderr, "faxbook: %s\n", TerminalSafe(line).c_str());
    };
  }
  request.url = std::move(*url);
  request.user = std::move(user);
  request.book = *book;
  request.password_file = parsed->Value("--password-file");
  return request;
}

// The password of a simple bind, read as for CardDAV; false once the reason has been shown.
bool ReadBindPassword(DirectoryRequest* request, int* status) {
  if (request->user.empty()) return true;
  PasswordSources sources;
  sources.file = request->password_file;
  if (const char* variable = std::getenv("FAXBOOK_PASSWORD")) sources.variable = variable;
  const std::string where = request->url.scheme == "ldapi" ? std::string("this machine") : request->url.host;
  sources.prompt = "Password for " + TerminalSafe(request->user) + " at " + TerminalSafe(where) + ": ";
  platform::Result<std::string> password = ReadPassword(sources);
  if (!password) {
    *status = Complain(PasswordErrorText(sources, password.error()));
    return false;
  }
  request->settings.password = std::move(*password);
  return true;
}

// What to tell the user beside a failed read, by where it failed.
std::string Hint(const ldap_client::DirectoryError& error, const DirectoryRequest& request) {
  if (!error.at_login) return "";
  if (error.result_code == 49) return " (check --user and the password)";
  if (error.result_code == 48 && request.user.empty()) return " (give --user DN)";
  return "";
}

}  // namespace

bool NamesDirectory(std::span<const std::string> args, std::span<const OptionSpec> options) {
  std::string ignored;
  const std::optional<ParsedArguments> parsed = tools::ParseArguments(args, options, 1, &ignored);
  return parsed && !parsed->help && ldap_client::IsLdapUrl(parsed->positional[0]);
}

// The request, the administrator's right, the password, the read, then the records and the book.
int RunDirectoryPull(std::span<const std::string> args, const char* usage,
                     std::span<const OptionSpec> options, const BookSink& sink) {
  int status = kExitOk;
  std::optional<DirectoryRequest> request = ParseDirectoryRequest(args, usage, options, &status);
  if (!request) return status;
  // Changing the shared book is an administrator's act: refused before a password is asked or the
  // directory is read.
  std::string error;
  if (!MayChangeBook(installed::SyncDirectoryPath(), {}, &error)) return Complain(error);
  if (!ReadBindPassword(&*request, &status)) return status;

  // Each entry goes into the book as it is read; the book is given out only when the whole
  // directory was read, and the first entry that cannot be taken fails the pull then.
  tools::BookOfContacts book;
  std::string entry_fault;
  request->settings.take = [&book, &entry_fault](tools::DirectoryEntry&& entry) {
    if (!entry_fault.empty()) return;
    std::optional<tools::ContactFields> fields = tools::DirectoryEntryFields(entry, &entry_fault);
    if (fields) book.Take(std::move(*fields));
  };
  ldap_client::DirectoryError failure;
  const std::optional<ldap_client::DirectoryResult> read =
      ldap_client::ReadDirectory(request->url, std::move(request->settings), &failure);
  if (!read) return Complain(TerminalSafe(failure.message) + Hint(failure, *request) + "; nothing written");
  std::printf("pulled %s: %s %s in %d %s\n", TerminalSafe(request->url.text).c_str(),
              platform::WithThousands(static_cast<int64_t>(read->count)).c_str(),
              read->count == 1 ? "entry" : "entries", read->pages,
              read->paged ? "pages" : (read->pages == 1 ? "search" : "searches"));
  std::fflush(stdout);
  if (!entry_fault.empty()) {
    return Complain(request->url.text + ": " + TerminalSafe(entry_fault) + "; nothing written");
  }
  std::optional<tools::BookEntries> made = book.Finish(&error);
  if (!made) return Complain(error + "; nothing written");
  return sink(request->url.text + " (LDAP)", std::move(*made), request->book);
}

}  // namespace faxbook
