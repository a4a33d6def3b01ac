// faxbook pull: the data file built from a CardDAV address book, fetching only what changed.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "carddav/collection_sync.h"
#include "carddav/curl_transport.h"
#include "carddav/dav_url.h"
#include "carddav/sync_cache.h"
#include "common/fax_entries.h"
#include "common/vcard_reader.h"
#include "faxbook/arguments.h"
#include "faxbook/book_writer.h"
#include "faxbook/commands.h"
#include "faxbook/console.h"
#include "faxbook/password_input.h"
#include "faxbook/sharing_model.h"
#include "installed/fixed_paths.h"
#include "installed/version.h"
#include "platform/decimal.h"

namespace faxbook {
namespace {

// Pulls the cards of a CardDAV collection and turns them into the address-book data file. RunPull
// settles the options, the user and the password first, then loads the state kept from the last
// pull and gives it to PullCollection, which returns the new state with all its cards.
// EntriesOfCards converts those cards to fax entries, WriteBook writes them, and the new state is
// saved last. A failure before that last step returns early and leaves the kept state as it was,
// so the same changes are found again next time.
constexpr char kUsageHead[] =
    "usage: faxbook pull URL [--user NAME] [--password-file FILE] [--ca-file FILE] [--allow-http]\n"
    "                        [--timeout SECONDS] [--full] [--verbose] [--line-size N] [--uncompressed]\n"
    "                        [--force] [--version N] [--uncompress N]\n"
    "\n"
    "Fetches the cards of the CardDAV address book at URL and builds the address-book data file\n"
    "from them as 'faxbook prepare FILE.vcf' does. A repeated pull fetches only the cards that\n"
    "changed, by the server's sync token or the cards' ETags, kept in\n"
    "$XDG_CACHE_HOME/faxbook (or ~/.cache/faxbook). On any failure nothing changes.\n"
    "\n"
    "The password is read from --password-file FILE (a file only its owner may read; \"-\" for\n"
    "standard input), else from the FAXBOOK_PASSWORD variable, else asked for on the terminal.\n"
    "It is never taken from the command line or the URL.\n"
    "\n"
    "  --user NAME           log in as NAME (Basic or Digest authentication)\n"
    "  --password-file FILE  read the password from the first line of FILE\n"
    "  --ca-file FILE        verify the server's certificate by the authorities in FILE\n"
    "  --allow-http          allow plain http to a host other than this machine\n"
    "  --timeout SECONDS     give up a request after SECONDS, 1 to 3600 (default 60)\n"
    "  --full                fetch every card, whatever the last pull left\n"
    "  --verbose             tell each request and its answer on standard error\n";

constexpr OptionSpec kPullOptions[] = {
    {"--user", true},    {"--password-file", true}, {"--ca-file", true}, {"--allow-http", false},
    {"--timeout", true}, {"--full", false},         {"--verbose", false}};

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
    // One card's data may yield several records, or none. The label joins the collection's URL and
    // the card's href, so that a reading error points to the card on the server.
    std::optional<std::vector<platform::Dictionary>> read =
        tools::ParseVcards(card.data, url + " card " + card.href, error);
    // One unreadable card fails the whole conversion, so that a contact does not silently drop out
    // of the book.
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

}  // namespace

int RunPull(std::span<const std::string> args) {
  int status = kExitOk;
  const std::string usage = std::string(kUsageHead) + kBookOptionsUsage;
  const std::vector<OptionSpec> options = AllOptions();
  // Exactly one positional argument is asked for, the URL, which positional[0] below relies on.
  // When nothing is returned, status already holds the exit status.
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("pull", usage.c_str(), args, options, 1, &status);
  if (!parsed) return status;
  const std::optional<BookSettings> book_settings = BookSettingsOf("pull", *parsed, &status);
  if (!book_settings) return status;

  std::string error;
  const std::optional<carddav::DavUrl> url = carddav::ParseDavUrl(parsed->positional[0], &error);
  if (!url) return UsageError("pull", error);
  // Plain http passes without the option only for a loopback host, where the traffic stays on this
  // machine.
  if (url->scheme == "http" && !carddav::IsLoopbackHost(url->host) && !parsed->Flag("--allow-http")) {
    return Complain(url->Text() + ": refusing plain http to " + url->host +
                    ": the password and the cards would cross the network in the clear; use https, or give "
                    "--allow-http if this network is trusted");
  }
  std::string user = parsed->Value("--user").value_or("");
  // The name may come from the URL, from --user or from both if they agree; two different names
  // are refused rather than one being preferred. From here on user holds the name that the login,
  // the cache key and the hint share.
  if (!url->user.empty()) {
    if (!user.empty() && user != url->user) {
      return UsageError("pull",
                        "the URL names the user \"" + TerminalSafe(url->user) + "\" and --user another");
    }
    user = url->user;
  }
  long timeout = 60;
  if (const std::optional<std::string> text = parsed->Value("--timeout")) {
    const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, 3600);
    // The limit given to ParseDecimal bounds the value only from above, so zero needs its own
    // test. After it the value is 1 to 3600 and the cast to long cannot lose anything.
    if (!seconds || *seconds == 0) {
      return UsageError("pull", "--timeout takes a number of seconds from 1 to 3600, not \"" + *text + "\"");
    }
    timeout = static_cast<long>(*seconds);
  }

  // Changing the shared book is an administrator's act: refused before a password is asked or
  // anything is fetched.
  if (!MayChangeBook(installed::SyncDirectoryPath(), {}, &error)) return Complain(error);

  carddav::CurlSettings settings;
  settings.user = user;
  settings.ca_file = parsed->Value("--ca-file").value_or("");
  settings.timeout_seconds = timeout;
  settings.user_agent = std::string("faxbook/") + installed::kProjectVersion;
  if (parsed->Flag("--verbose")) {
    // The line may carry text from the server, so it goes through TerminalSafe before it reaches
    // the terminal.
    settings.log = [](const std::string& line) {
      std::fprintf(stderr, "faxbook: %s\n", TerminalSafe(line).c_str());
    };
  }
  if (!user.empty()) {
    PasswordSources sources;
    sources.file = parsed->Value("--password-file");
    // getenv returns null for an unset variable; sources.variable then keeps its initial value.
    if (const char* variable = std::getenv("FAXBOOK_PASSWORD")) sources.variable = variable;
    sources.prompt = "Password for " + TerminalSafe(user) + " at " + url->host + ": ";
    std::optional<std::string> password = ReadPassword(sources, &error);
    if (!password) return Complain(error);
    settings.password = std::move(*password);
  } else if (parsed->Value("--password-file")) {
    // Without a user no password is read at all, so the option would have no effect; it is refused
    // instead of being ignored.
    return UsageError("pull", "--password-file needs --user NAME (or a user in the URL)");
  }

  // The state the last pull left, unless every card is wanted anew.
  const carddav::CacheKey key{url->Text(), user};
  const std::optional<std::string> directory =
      carddav::CacheDirectory(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), &error);
  if (!directory) return Complain(error);
  const std::string cache_path = *directory + "/" + carddav::CacheFileName(key);
  carddav::CollectionState previous;
  // With --full the kept state is not even read and previous stays empty. The new state is still
  // saved at the end, so the next pull without --full can start from it.
  if (!parsed->Flag("--full")) {
    std::string warning;
    std::optional<carddav::CollectionState> kept = carddav::LoadCollectionState(cache_path, key, &warning);
    // A kept state that cannot be used costs only a warning: previous stays empty and the pull
    // goes on.
    if (!warning.empty()) Warn(warning);
    if (kept) previous = std::move(*kept);
  }

  // settings is moved from here and must not be read afterwards; the hint below uses user, which
  // was copied into it.
  carddav::CurlTransport transport(std::move(settings));
  carddav::PullError pull_error;
  const std::optional<carddav::PullResult> result =
      carddav::PullCollection(transport, *url, previous, &pull_error);
  if (!result) return Complain(TerminalSafe(pull_error.message) + Hint(pull_error, user));

  // Taken from the result and not from the URL typed, so the messages and the book's source name
  // the collection that was really pulled.
  const std::string source = result->collection.Text();
  const std::string named =
      result->display_name.empty() ? std::string() : " (\"" + TerminalSafe(result->display_name) + "\")";
  // The strings made in this call live until printf returns, which keeps their c_str() pointers
  // valid.
  std::printf(
      "pulled %s%s: %s %s; %s fetched, %s removed, %s unchanged in %d requests (%s)\n",
      TerminalSafe(source).c_str(), named.c_str(),
      platform::WithThousands(static_cast<int64_t>(result->state.cards.size())).c_str(),
      result->state.cards.size() == 1 ? "card" : "cards", platform::WithThousands(result->fetched).c_str(),
      platform::WithThousands(result->removed).c_str(), platform::WithThousands(result->unchanged).c_str(),
      result->requests, HowListed(*result).c_str());
  // Standard output is buffered when it is a file or a pipe; the flush puts the summary out before
  // anything the next steps write elsewhere.
  std::fflush(stdout);
  const std::optional<tools::FaxEntryList> list = EntriesOfCards(result->state, source, &error);
  if (!list) return Complain(TerminalSafe(error) + "; nothing written");
  status = WriteBook(source + " (CardDAV)", *list, *book_settings);
  // Leaving here skips the save. Were the new state kept after a failed write, the next pull would
  // take these changes as already in the book.
  if (status != kExitOk) return status;

  // Only now that the data file holds these cards may the next pull start from them.
  if (!carddav::SaveCollectionState(*directory, cache_path, key, result->state, &error)) {
    // The book is already written, so a failed save is only a warning and the exit status stays
    // kExitOk.
    Warn("the sync state is not kept (" + error + "); the next pull fetches every card again");
  }
  return kExitOk;
}

}  // namespace faxbook
