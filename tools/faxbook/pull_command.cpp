// faxbook pull: the data file built from a CardDAV address book, fetching only what changed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "book/fax_entries.h"
#include "carddav/address_book_discovery.h"
#include "carddav/collection_sync.h"
#include "carddav/curl_transport.h"
#include "carddav/dav_url.h"
#include "carddav/pull_deadline.h"
#include "carddav/sync_cache.h"
#include "contact_import/vcard_reader.h"
#include "faxbook/arguments.h"
#include "faxbook/book_sources.h"
#include "faxbook/book_writer.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"
#include "faxbook/directory_pull.h"
#include "faxbook/password_input.h"
#include "faxbook/pull_progress.h"
#include "faxbook/sharing_model.h"
#include "installed/fixed_paths.h"
#include "installed/version.h"
#include "platform/decimal.h"

namespace faxbook {
namespace {

constexpr char kUsageHead[] =
    "usage: faxbook pull URL [--user NAME] [--password-file FILE] [--ca-file FILE] [--allow-plain]\n"
    "                        [--timeout SECONDS] [--total-timeout SECONDS] [--full] [--verbose]\n"
    "                        [--line-size N] [--uncompressed] [--force] [--version N] [--uncompress N]\n"
    "\n"
    "Fetches the cards of the CardDAV address book at URL and builds the address-book data file\n"
    "from them as 'faxbook prepare FILE.vcf' does. URL may also be the server's root, the user's\n"
    "principal or the address-book home set: the address book is then found from there; when\n"
    "there are several, they are listed and nothing is pulled. A repeated pull fetches only the\n"
    "cards that changed, by the server's sync token or the cards' ETags, kept in\n"
    "$XDG_CACHE_HOME/faxbook (or ~/.cache/faxbook). On a terminal, standard error shows how far\n"
    "the pull has come. Only the address book's own members are taken: a server that names\n"
    "anything else fails the pull. On any failure nothing changes.\n"
    "\n"
    "An LDAP URL (ldap://HOST[:PORT]/BASE-DN[?ATTRIBUTES?SCOPE?FILTER], ldaps://, ldapi://) reads\n"
    "the directory's entries below BASE-DN (scope sub unless the URL names one; by default those\n"
    "with a fax number) whole, page by page, and builds the book from them; --user names the DN\n"
    "to bind as (else anonymous, or SASL EXTERNAL over ldapi://). ldap:// to another host uses\n"
    "StartTLS unless --allow-plain is given. A search the server cuts short changes nothing.\n"
    "\n"
    "The password is read from --password-file FILE (a file only its owner may read; \"-\" for\n"
    "standard input), else from the FAXBOOK_PASSWORD variable, else asked for on the terminal.\n"
    "It is never taken from the command line or the URL.\n"
    "\n"
    "  --user NAME           log in as NAME (Basic or Digest authentication; a bind DN for LDAP)\n"
    "  --password-file FILE  read the password from the first line of FILE\n"
    "  --ca-file FILE        verify the server's certificate by the authorities in FILE\n"
    "  --allow-plain         allow plain http or LDAP to a host other than this machine\n"
    "                        (--allow-http is the same)\n"
    "  --timeout SECONDS     give up a request after SECONDS, 1 to 3600 (default 60)\n"
    "  --total-timeout SECONDS\n"
    "                        give up the whole CardDAV pull after SECONDS, 1 to 86400 (default 600)\n"
    "  --full                fetch every card, whatever the last pull left\n"
    "  --verbose             tell each request and its answer on standard error\n";

constexpr OptionSpec kPullOptions[] = {
    {"--user", true},        {"--password-file", true}, {"--ca-file", true},
    {"--allow-http", false}, {"--timeout", true},       {"--full", false},
    {"--verbose", false},    {"--allow-plain", false},  {"--total-timeout", true}};

// The options of pull: its own and those of the book.
std::vector<OptionSpec> AllOptions() {
  // The book's options are accepted here beside pull's own because BookSettingsOf reads them from
  // the same parsed command line.
  std::vector<OptionSpec> options(std::begin(kPullOptions), std::end(kPullOptions));
  options.insert(options.end(), std::begin(kBookOptions), std::end(kBookOptions));
  return options;
}

// What to tell the user beside a failed pull, by the answer's status.
std::string Hint(const carddav::PullError& error, const std::string& user) {
  // A 401 means the login was missing or refused, and an empty user tells the two apart: without a
  // name no password was read or sent. Other statuses get no hint.
  if (error.http_status == 401) {
    return user.empty() ? " (give --user NAME)" : " (check --user and the password)";
  }
  return "";
}

// The contact records of every card, in the order of their paths; nullopt with a reason that
// names the card when one cannot be read.
std::optional<tools::FaxEntryList> EntriesOfCards(const carddav::CollectionState& state,
                                                  const std::string& url, std::string* error) {
  std::vector<platform::Dictionary> records;
  for (const auto& [key, card] : state.cards) {
    (void)key;
    std::optional<std::vector<platform::Dictionary>> read =
        tools::ParseVcards(card.data, url + " card " + card.href, error, {}, "UTF-8");  // RFC 6352: UTF-8
    if (!read) return std::nullopt;
    for (platform::Dictionary& record : *read) records.push_back(std::move(record));
  }
  return tools::FaxEntriesFromRecords(records);
}

// How the cards were found, for the summary line.
std::string HowListed(const carddav::PullResult& result) {
  // The refused token is tested first: the new state may already hold a fresh token, and the later
  // answers would then hide why every card was listed.
  if (result.token_refused) return "the server had forgotten the last sync token, so every card was listed";
  if (result.used_sync_token) return "changes since the last pull, by sync token";
  if (!result.state.sync_token.empty()) return "every card listed, sync token kept for the next pull";
  return "the server offers no sync token: ETags compared";
}

// What the command line of pull asks for, checked.
struct PullRequest {
  carddav::DavUrl url;
  std::string user;  // from --user or the URL; empty: no authentication
  long timeout_seconds = 60;
  std::chrono::seconds total_timeout = carddav::kDefaultPullTimeLimit;
  BookSettings book;
  std::optional<std::string> password_file;
  std::string ca_file;
  bool full = false;
  bool verbose = false;
};

// The pull's command line read and checked: the options, the URL (plain http only to this
// machine or with --allow-http), one user, the timeouts. nullopt once the usage or the reason has
// been shown, with the exit status in *status.
std::optional<PullRequest> ParsePullRequest(std::span<const std::string> args, int* status) {
  const std::string usage = std::string(kUsageHead) + kBookOptionsUsage;
  const std::vector<OptionSpec> options = AllOptions();
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("pull", usage.c_str(), args, options, 1, status);
  if (!parsed) return std::nullopt;
  const std::optional<BookSettings> book = BookSettingsOf("pull", *parsed, status);
  if (!book) return std::nullopt;

  platform::Result<carddav::DavUrl> url = carddav::ParseDavUrl(parsed->positional[0]);
  if (!url) {
    *status = UsageError("pull", platform::Describe(url.error()));
    return std::nullopt;
  }
  const bool allow_plain = parsed->Flag("--allow-http") || parsed->Flag("--allow-plain");
  if (url->scheme == "http" && !carddav::IsLoopbackHost(url->host) && !allow_plain) {
    *status = Complain(url->Text() + ": refusing plain http to " + url->host +
                       ": the password and the cards would cross the network in the clear; use https, or "
                       "give --allow-plain if this network is trusted");
    return std::nullopt;
  }
  std::string user = parsed->Value("--user").value_or("");
  if (!url->user.empty()) {
    if (!user.empty() && user != url->user) {
      *status =
          UsageError("pull", "the URL names the user \"" + TerminalSafe(url->user) + "\" and --user another");
      return std::nullopt;
    }
    user = url->user;
  }
  long timeout = 60;
  if (const std::optional<std::string> text = parsed->Value("--timeout")) {
    const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, 3600);
    if (!seconds || *seconds == 0) {
      *status =
          UsageError("pull", "--timeout takes a number of seconds from 1 to 3600, not \"" + *text + "\"");
      return std::nullopt;
    }
    timeout = static_cast<long>(*seconds);
  }
  std::chrono::seconds total_timeout = carddav::kDefaultPullTimeLimit;
  if (const std::optional<std::string> text = parsed->Value("--total-timeout")) {
    const std::optional<uint64_t> seconds =
        platform::ParseDecimal(*text, static_cast<uint64_t>(carddav::kMaxPullTimeLimit.count()));
    if (!seconds || *seconds == 0) {
      *status = UsageError("pull", "--total-timeout takes a number of seconds from 1 to " +
                                       std::to_string(carddav::kMaxPullTimeLimit.count()) + ", not \"" +
                                       *text + "\"");
      return std::nullopt;
    }
    total_timeout = std::chrono::seconds(*seconds);
  }
  return PullRequest{.url = std::move(*url),
                     .user = std::move(user),
                     .timeout_seconds = timeout,
                     .total_timeout = total_timeout,
                     .book = *book,
                     .password_file = parsed->Value("--password-file"),
                     .ca_file = parsed->Value("--ca-file").value_or(""),
                     .full = parsed->Flag("--full"),
                     .verbose = parsed->Flag("--verbose")};
}

// The settings of the transport to the server: the user and the password (read from the file,
// else the FAXBOOK_PASSWORD variable, else the terminal), the authorities, the timeout, the agent
// and, with --verbose, the log. nullopt once the reason has been shown (a password that cannot be
// read, --password-file without a user), with the exit status in *status.
std::optional<carddav::CurlSettings> TransportSettings(const PullRequest& request, int* status) {
  carddav::CurlSettings settings;
  settings.user = request.user;
  settings.ca_file = request.ca_file;
  settings.timeout_seconds = request.timeout_seconds;
  settings.user_agent = std::string("faxbook/") + installed::kProjectVersion;
  if (request.verbose) {
    settings.log = [](const std::string& line) {
      std::fprintf(stderr, "faxbook: %s\n", TerminalSafe(line).c_str());
    };
  }
  if (!request.user.empty()) {
    PasswordSources sources;
    sources.file = request.password_file;
    if (const char* variable = std::getenv("FAXBOOK_PASSWORD")) sources.variable = variable;
    sources.prompt = "Password for " + TerminalSafe(request.user) + " at " + request.url.host + ": ";
    platform::Result<std::string> password = ReadPassword(sources);
    if (!password) {
      *status = Complain(PasswordErrorText(sources, password.error()));
      return std::nullopt;
    }
    settings.password = std::move(*password);
  } else if (request.password_file) {
    *status = UsageError("pull", "--password-file needs --user NAME (or a user in the URL)");
    return std::nullopt;
  }
  return settings;
}

// Where the pull's state is kept for the collection and user, and what the last pull left there.
struct PullCache {
  carddav::CacheKey key;
  std::string directory;
  std::string path;
  carddav::CollectionState previous;  // empty with --full, or when nothing usable was kept
};

// The cache of the address book at book: its place, and the state the last pull left unless
// every card is wanted anew (a kept state that cannot be used is warned of and taken as none).
// nullopt once the reason has been shown (no cache directory to be had), with the exit status in
// *status.
std::optional<PullCache> OpenCache(const PullRequest& request, const carddav::DavUrl& book, int* status) {
  PullCache cache;
  cache.key = {book.Text(), request.user};
  const platform::Result<std::string> directory =
      carddav::CacheDirectory(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  if (!directory) {
    *status = Complain(platform::Describe(directory.error()));
    return std::nullopt;
  }
  cache.directory = *directory;
  cache.path = cache.directory + "/" + carddav::CacheFileName(cache.key);
  if (!request.full) {
    platform::Result<std::optional<carddav::CollectionState>> kept =
        carddav::LoadCollectionState(cache.path, cache.key);
    if (!kept) {
      Warn(carddav::CacheFileErrorText(kept.error()));
    } else if (*kept) {
      cache.previous = std::move(**kept);
    }
  }
  return cache;
}

// Prints the one line that says what the pull fetched and how the cards were found; found_from,
// when not empty, is the URL the address book was found from.
void PrintPullSummary(const carddav::PullResult& result, const std::string& found_from) {
  const std::string source = result.collection.Text();
  std::string named =
      result.display_name.empty() ? std::string() : " (\"" + TerminalSafe(result.display_name) + "\")";
  if (!found_from.empty()) named += ", the address book found from " + TerminalSafe(found_from);
  std::printf("pulled %s%s: %s %s; %s fetched, %s removed, %s unchanged in %d requests (%s)\n",
              TerminalSafe(source).c_str(), named.c_str(),
              platform::WithThousands(static_cast<int64_t>(result.state.cards.size())).c_str(),
              result.state.cards.size() == 1 ? "card" : "cards",
              platform::WithThousands(result.fetched).c_str(),
              platform::WithThousands(result.removed).c_str(),
              platform::WithThousands(result.unchanged).c_str(), result.requests, HowListed(result).c_str());
  std::fflush(stdout);
}

// Hands the pulled cards' entries to sink (which builds the data file) and only then keeps their state in the
// cache for the next pull under settings (a state that cannot be kept is warned of: the next pull fetches
// every card; one too large for the cache file leaves none). Returns the exit status: kExitOk once the data
// file is written, else the book's failure.
int WriteBookAndKeepState(const carddav::PullResult& result, const BookSettings& book, const PullCache& cache,
                          const BookSink& sink, const carddav::CacheSettings& settings) {
  const std::string source = result.collection.Text();
  std::string error;
  const std::optional<tools::FaxEntryList> list = EntriesOfCards(result.state, source, &error);
  if (!list) return Complain(TerminalSafe(error) + "; nothing written");
  platform::Result<tools::BookEntries> entries = tools::BookEntriesOf(*list);
  if (!entries) return Complain(platform::Describe(entries.error()) + "; nothing written");
  const int status = sink(source + " (CardDAV)", std::move(*entries), book);
  if (status != kExitOk) return status;
  if (const platform::Status saved =
          carddav::SaveCollectionState(cache.directory, cache.path, cache.key, result.state, settings);
      !saved) {
    const size_t cards = result.state.cards.size();
    if (saved.error().kind == platform::ErrorKind::kTooLarge) {
      Warn("the pull cache of " + platform::WithThousands(static_cast<int64_t>(cards)) +
           (cards == 1 ? " card" : " cards") + " would be larger than " +
           platform::SizeText(settings.max_file_bytes) +
           "; it is not kept, so the next pull fetches every card again");
      return kExitOk;
    }
    Warn("the sync state is not kept (" + platform::Describe(saved.error()) +
         "); the next pull fetches every card again");
  }
  return kExitOk;
}

// The one address book that url leads to, as FindAddressBooks finds it; nullopt once the reason
// has been shown (a failure, none found, or several to choose from, each listed with its name),
// with the exit status in *status.
std::optional<carddav::FoundAddressBooks> FindTheAddressBook(carddav::HttpTransport& transport,
                                                             const PullRequest& request, int* status) {
  carddav::PullError error;
  std::optional<carddav::FoundAddressBooks> found = carddav::FindAddressBooks(transport, request.url, &error);
  if (!found) {
    *status = Complain(TerminalSafe(error.message) + Hint(error, request.user));
    return std::nullopt;
  }
  const std::string start = TerminalSafe(request.url.Text());
  if (found->books.empty()) {
    std::string looked;
    for (const std::string& url : found->looked_at) looked += "\n  " + TerminalSafe(url);
    *status = Complain(start + ": no CardDAV address book found there; looked at:" + looked +
                       "\ngive the URL of an address book");
    return std::nullopt;
  }
  if (found->books.size() > 1) {
    std::string listed;
    for (const carddav::AddressBook& book : found->books) {
      listed += "\n  " + TerminalSafe(book.url.Text());
      if (!book.display_name.empty()) listed += "  \"" + TerminalSafe(book.display_name) + "\"";
    }
    *status = Complain(start + ": " + std::to_string(found->books.size()) +
                       " address books found; pull one of them by its URL:" + listed);
    return std::nullopt;
  }
  return found;
}

}  // namespace

// The command line, the administrator's right to change the book, the transport, the address
// book, its cache, the pull itself (the finding of the address book and the pull within one time
// limit), then the book and the state for the next pull.
int RunPull(std::span<const std::string> args) { return PullBook(args, WriteBook); }

int PullBook(std::span<const std::string> args, const BookSink& sink, const PullSettings& pull_settings) {
  // An LDAP URL is pulled by the directory source.
  if (const std::vector<OptionSpec> options = AllOptions(); NamesDirectory(args, options)) {
    const std::string usage = std::string(kUsageHead) + kBookOptionsUsage;
    return RunDirectoryPull(args, usage.c_str(), options, sink);
  }
  int status = kExitOk;
  const std::optional<PullRequest> request = ParsePullRequest(args, &status);
  if (!request) return status;
  // Changing the shared book is an administrator's act: refused before a password is asked or
  // anything is fetched.
  std::string error;
  if (!MayChangeBook(installed::SyncDirectoryPath(), {}, &error)) return Complain(error);
  std::optional<carddav::CurlSettings> settings = TransportSettings(*request, &status);
  if (!settings) return status;
  carddav::CurlTransport curl(std::move(*settings));
  carddav::DeadlineTransport transport(curl, request->total_timeout,
                                       [] { return std::chrono::steady_clock::now(); });
  const std::optional<carddav::FoundAddressBooks> found = FindTheAddressBook(transport, *request, &status);
  if (!found) return status;
  const carddav::AddressBook& book = found->books.front();
  const std::optional<PullCache> cache = OpenCache(*request, book.url, &status);
  if (!cache) return status;

  // The log of --verbose says what is fetched; a line redrawn among its lines would only garble them.
  PullProgressLine progress(stderr, !request->verbose && IsLiveTerminal(stderr));
  carddav::PullError pull_error;
  std::optional<carddav::PullResult> result = carddav::PullAddressBook(
      transport, book, cache->previous, found->requests,
      [&progress](const carddav::PullProgress& step) { progress.Show(CardProgressText(step)); }, &pull_error);
  progress.Finish();
  if (!result) return Complain(TerminalSafe(pull_error.message) + Hint(pull_error, request->user));
  PrintPullSummary(*result, found->discovered ? request->url.Text() : "");
  return WriteBookAndKeepState(*result, request->book, *cache, sink, pull_settings.cache);
}

}  // namespace faxbook
