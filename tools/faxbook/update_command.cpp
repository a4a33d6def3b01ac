// faxbook update: each book of the configuration read from its source and carried into the queues
// it feeds, only where their newest whole book holds other entries.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "book/book_document.h"
#include "book/fax_entries.h"
#include "book/payload_comparison.h"
#include "book/ppd_address_book.h"
#include "faxbook/arguments.h"
#include "faxbook/book_sources.h"
#include "faxbook/book_writer.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "faxbook/cups_jobs.h"
#include "faxbook/pull_progress.h"
#include "faxbook/queue_registration.h"
#include "faxbook/sharing_model.h"
#include "faxbook/sync_interrupt.h"
#include "faxbook/sync_queue.h"
#include "faxbook/update_config.h"
#include "faxbook/update_lock.h"
#include "installed/fixed_paths.h"
#include "platform/decimal.h"
#include "platform/file_contents.h"
#include "state/queue_entry.h"

namespace faxbook {
namespace {

constexpr char kUsage[] =
    "usage: faxbook update [--config FILE] [--force] [--lock-wait SECONDS] [BOOK...]\n"
    "\n"
    "Reads every book of the configuration FILE (or only the BOOKs named) from its source, as\n"
    "'faxbook prepare' or 'faxbook pull' would, and compares its entries with those of the newest\n"
    "whole address book in the PPD of each queue it feeds: a queue whose book holds the same\n"
    "entries is left alone (no job is sent, the PPD is not touched); each other one is registered\n"
    "when it is not yet, and synced, one after the other, each followed to its job's end. A book\n"
    "that would replace a queue's book of entries with none, or with fewer than half as many, is\n"
    "refused for that queue unless --force is given. Says one line per queue: unchanged, updated,\n"
    "or failed and why. While it runs it holds faxbook's own lock, so that no other update, prepare\n"
    "or pull writes the data file before the last queue's filter has read it. Only root and the\n"
    "members of the scheduler's administrators' group (lpadmin on Debian) may update.\n"
    "\n"
    "The configuration holds one section per book:\n"
    "\n"
    "  [book office]\n"
    "  source = ldap://ldap.example.org/ou=people,dc=example,dc=org\n"
    "  user = cn=faxbook,dc=example,dc=org\n"
    "  password-file = /etc/faxbook/office.password\n"
    "  queues = fax-1st-floor fax-2nd-floor\n"
    "\n"
    "source is a contacts file, a CardDAV URL or an LDAP URL; queues the queues it feeds; user,\n"
    "password-file, ca-file, allow-plain, timeout, format, columns, charset, line-size and\n"
    "uncompressed are the options of prepare and pull. Blank lines and # comments are ignored. An\n"
    "error in the file is named with its line, and nothing runs then.\n"
    "\n"
    "  --config FILE        the configuration (default " FILTER_UPDATE_CONFIG
    ")\n"
    "  --force              replace a queue's book even with far fewer entries (and write a slow one)\n"
    "  --lock-wait SECONDS  how long to wait for another update to end, 0 to 86400 (default 600)\n"
    "\n"
    "Exit status: 0 every queue is current, 1 a queue failed (the others still ran), 2 usage or an\n"
    "error in the configuration.\n";

constexpr OptionSpec kOptions[] = {{"--config", true}, {"--force", false}, {"--lock-wait", true}};

// How long an update waits for another one by default, and at most.
constexpr int kDefaultUpdateLockWait = 600;
constexpr uint64_t kMaxUpdateLockWait = 86400;
// The largest configuration file read.
constexpr size_t kMaxConfigBytes = size_t{1} << 20;

// What the command line of update asks for, checked.
struct UpdateRequest {
  std::string config_path;
  bool force = false;
  int lock_wait = kDefaultUpdateLockWait;
  std::vector<std::string> books;  // the BOOKs named; empty for every book
};

std::optional<UpdateRequest> ParseUpdateRequest(std::span<const std::string> args, int* status) {
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("update", kUsage, args, kOptions, tools::kAnyPositionalCount, status);
  if (!parsed) return std::nullopt;
  UpdateRequest request;
  request.config_path = parsed->Value("--config").value_or(installed::kUpdateConfigPath);
  request.force = parsed->Flag("--force");
  if (const std::optional<std::string> text = parsed->Value("--lock-wait")) {
    const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, kMaxUpdateLockWait);
    if (!seconds) {
      *status = UsageError("update", "--lock-wait takes a number of seconds from 0 to 86400, not \"" +
                                         TerminalSafe(*text) + "\"");
      return std::nullopt;
    }
    request.lock_wait = static_cast<int>(*seconds);
  }
  request.books = parsed->positional;
  return request;
}

// The books of the configuration at path that request names (every book when it names none), in
// the file's order (none, said so, for a file of comments alone). nullopt once the reason has been shown: the
// file cannot be read (kExitFailure), an error in it or a BOOK it has not (kExitUsage).
std::optional<std::vector<BookConfig>> ConfiguredBooks(const UpdateRequest& request, int* status) {
  const platform::Result<std::string> text =
      platform::ReadWholeTextFile(request.config_path, kMaxConfigBytes);
  if (!text) {
    *status = Complain(platform::Describe(text.error(), "the configuration") + "; nothing was updated");
    return std::nullopt;
  }
  std::string error;
  std::optional<UpdateConfig> config = ParseUpdateConfig(*text, request.config_path, &error);
  if (!config) {
    std::fprintf(stderr, "faxbook: %s; nothing was updated\n", TerminalSafe(error).c_str());
    *status = kExitUsage;
    return std::nullopt;
  }
  if (config->books.empty() && request.books.empty()) {
    std::printf("%s configures no book ([book NAME] with source and queues): nothing to update\n",
                TerminalSafe(request.config_path).c_str());
  }
  if (request.books.empty()) return std::move(config->books);
  std::vector<BookConfig> chosen;
  for (const std::string& name : request.books) {
    bool found = false;
    for (const BookConfig& book : config->books) {
      if (book.name != name) continue;
      found = true;
      bool twice = false;
      for (const BookConfig& taken : chosen) twice = twice || taken.name == name;
      if (!twice) chosen.push_back(book);
    }
    if (!found) {
      *status = UsageError(
          "update", request.config_path + " has no book \"" + TerminalSafe(name) + "\"; nothing was updated");
      return std::nullopt;
    }
  }
  return chosen;
}

// Prints the line of one queue: "QUEUE: TEXT".
void QueueLine(const std::string& queue, const std::string& text) {
  std::printf("%s: %s\n", TerminalSafe(queue).c_str(), TerminalSafe(text).c_str());
  std::fflush(stdout);
}

// "N entries" with thousands separated ("1 entry").
std::string Entries(int64_t count) {
  return platform::WithThousands(count) + (count == 1 ? " entry" : " entries");
}

// Seconds with one decimal and their unit ("2.5 s").
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// The book of a section as its source gave it.
struct SourceBook {
  std::string label;
  tools::BookEntries book;
  BookSettings settings;
};

// Reads the book's source as prepare (a file) or pull (a URL) does with the section's options (and
// --force when given); nullopt once prepare or pull has said why it could not.
std::optional<SourceBook> ReadSource(const BookConfig& book, bool force) {
  std::vector<std::string> args = {book.source};
  args.insert(args.end(), book.options.begin(), book.options.end());
  if (force) args.emplace_back("--force");
  std::optional<SourceBook> read;
  const BookSink keep = [&read](const std::string& label, tools::BookEntries&& made,
                                const BookSettings& settings) {
    read = SourceBook{.label = label, .book = std::move(made), .settings = settings};
    return kExitOk;
  };
  const int status = book.kind == SourceKind::kFile ? PrepareBook(args, keep) : PullBook(args, keep);
  if (status != kExitOk) return std::nullopt;
  return read;
}

// The payload document of the newest whole book in the queue's PPD, read as 'faxbook show' reads
// it; nullopt when there is none to read (a queue never synced, a set that does not decode).
std::optional<std::vector<uint8_t>> QueueDocument(const std::string& queue) {
  const tools::PpdAddressBookResult read = tools::ReadQueueAddressBook(queue);
  if (!read.ok) return std::nullopt;
  platform::Result<tools::BookDocument> document = tools::DecodeBookDocument(read.book);
  if (!document) return std::nullopt;
  return std::move(document->document);
}

// Whether the state file has an entry for queue now (false when it is missing or cannot be read:
// registering then creates or repairs it).
bool Registered(const std::string& queue) {
  std::string error;
  bool missing = false;
  const std::optional<platform::Dictionary> state =
      ReadStateFile(state::InstalledStateFileLocation(kDefaultLockWaitSeconds), &error, &missing);
  return state && state::FindQueueEntry(*state, queue) != nullptr;
}

// Registers queue unless it is registered, saying so when a broken state file was repaired; false
// with the reason in *error.
bool EnsureRegistered(const std::string& queue, std::string* error) {
  if (Registered(queue)) return true;
  const std::optional<QueueRegistration> registration = RegisterQueue(queue, kDefaultLockWaitSeconds, error);
  if (!registration) return false;
  if (!registration->repaired_as.empty()) {
    std::printf(
        "the state file was broken (empty, or not a property list): kept it as %s, a new one written\n",
        registration->repaired_as.c_str());
  }
  return true;
}

// Updates the queues of one book; the number of queues that are not current after it.
int UpdateBook(const BookConfig& book, bool force, bool progress) {
  const std::optional<SourceBook> source = ReadSource(book, force);
  if (!source) {
    for (const std::string& queue : book.queues)
      QueueLine(queue,
                "failed: the book \"" + book.name + "\" could not be read from its source (said above)");
    return static_cast<int>(book.queues.size());
  }
  int status = kExitOk;
  const std::optional<BuiltBook> built =
      BuildBook(source->label, source->book, source->settings, false, &status);
  if (!built) {
    for (const std::string& queue : book.queues)
      QueueLine(queue, "failed: the book \"" + book.name + "\" could not be built (said above)");
    return static_cast<int>(book.queues.size());
  }

  const std::span<const uint8_t> source_document(
      reinterpret_cast<const uint8_t*>(source->book.document.data()), source->book.document.size());
  int failed = 0;
  std::vector<std::string> differing;
  for (const std::string& queue : book.queues) {
    std::string error;
    if (!CheckQueue(queue, &error) || !EnsureRegistered(queue, &error)) {
      QueueLine(queue, "failed: " + error);
      ++failed;
      continue;
    }
    const std::optional<std::vector<uint8_t>> current = QueueDocument(queue);
    if (current && tools::SamePayloadEntries(*current, source_document)) {
      QueueLine(queue, "unchanged: " + Entries(built->entries));
      continue;
    }
    const int64_t current_entries = current ? tools::CountPayloadEntries(*current).value_or(0) : 0;
    const std::string refusal = force ? std::string() : ShrinkRefusal(current_entries, built->entries);
    if (!refusal.empty()) {
      QueueLine(queue, "failed: " + refusal);
      ++failed;
      continue;
    }
    differing.push_back(queue);
  }
  if (differing.empty()) return failed;

  if (ReplaceDataFile(*built, false) != kExitOk) {
    for (const std::string& queue : differing)
      QueueLine(queue, "failed: the data file could not be written (said above)");
    return failed + static_cast<int>(differing.size());
  }
  for (size_t i = 0; i < differing.size(); ++i) {
    const std::string& queue = differing[i];
    if (InterruptCount() > 0) {
      QueueLine(queue, "failed: interrupted before its sync");
      ++failed;
      continue;
    }
    const QueueSyncOutcome outcome = SyncQueue(queue, kDefaultLockWaitSeconds, progress);
    if (outcome.status == kExitOk) {
      QueueLine(queue, "updated: " + Entries(built->entries) + " in " + Seconds(outcome.seconds));
    } else {
      QueueLine(queue, "failed: " + (outcome.said.empty() ? std::string("the sync stopped") : outcome.said));
      ++failed;
    }
  }
  return failed;
}

}  // namespace

// The command line, the configuration, the administrator's right, the lock, then each book.
int RunUpdate(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<UpdateRequest> request = ParseUpdateRequest(args, &status);
  if (!request) return status;
  const std::optional<std::vector<BookConfig>> books = ConfiguredBooks(*request, &status);
  if (!books) return status;
  // Changing the shared book is an administrator's act: refused before any source is read.
  std::string error;
  if (!MayChangeBook(installed::SyncDirectoryPath(), {}, &error)) return Complain(error);

  const platform::Result<UpdateLock> lock = UpdateLock::Take(request->lock_wait);
  if (!lock) {
    if (HeldByAnother(lock.error())) {
      return Complain("another update still holds " + UpdateLock::Path() + " after " +
                      std::to_string(request->lock_wait) + " s (--lock-wait); nothing was updated");
    }
    return Complain(platform::Describe(lock.error(), "the update's lock file") + "; nothing was updated");
  }
  // From here an interrupt stops the update as it stops a sync (sync_interrupt.h).
  InstallSyncInterrupt();
  const bool progress = IsLiveTerminal(stdout);
  int failed = 0;
  for (const BookConfig& book : *books) failed += UpdateBook(book, request->force, progress);
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace faxbook
