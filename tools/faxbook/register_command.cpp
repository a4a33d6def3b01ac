// faxbook register: the queue's entry in the state file, with the plan of its next sync.
#include <cstdio>
#include <ctime>

#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "faxbook/cups_jobs.h"
#include "faxbook/prepared_book.h"
#include "faxbook/queue_plan.h"
#include "faxbook/queue_registration.h"
#include "faxbook/sharing_model.h"
#include "faxbook/state_repair.h"
#include "installed/fixed_paths.h"

namespace faxbook {
namespace {

// Registers a fax queue in the state file and reports what was done. RunRegister parses the
// arguments, checks the user's right and prints the outcome; RegisterQueue does the work and
// prints nothing. It checks the queue and makes the plan before it opens the state file, so a
// failure there leaves that file untouched. The plan is then written through one edit callback,
// which serves both the ordinary path and the repair of a broken file.
constexpr char kUsage[] =
    "usage: faxbook register QUEUE [--lock-wait SECONDS]\n"
    "\n"
    "Creates the state file shared with the filter when it is missing, and adds an entry for the\n"
    "fax queue QUEUE (or updates the one it has), keeping every other key and entry. The entry\n"
    "also tells the filter which old data lines of the set the next sync overwrites it must blank\n"
    "(ABSetNumber, LineMaxCount, DeleteLineInfo), worked out from the queue's PPD and the data\n"
    "file that 'faxbook prepare' wrote. A state file that no reader can use (empty, or not a\n"
    "property list) is kept beside it as commandFilter.xml.broken-TIME and replaced by a new one.\n"
    "Only root and the members of the scheduler's administrators' group (lpadmin on Debian)\n"
    "may register.\n"
    "\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n";

constexpr OptionSpec kOptions[] = {kLockWaitOption};

}  // namespace

std::optional<QueueRegistration> RegisterQueue(const std::string& queue, int lock_wait, std::string* error) {
  if (!CheckQueue(queue, error)) return std::nullopt;
  QueueRegistration registration;
  // Without a data file yet, every old data line of the set counts as stale.
  const std::optional<PreparedBook> book = ReadPreparedBook(&registration.book_note);
  // The note is kept only when no book was read, so a non-empty book_note means the plan was made
  // for 0 new lines.
  if (book) registration.book_note.clear();
  std::optional<StaleLinePlan> plan = PlanQueueSync(queue, book ? book->data_lines : 0, error);
  if (!plan) return std::nullopt;
  registration.plan = std::move(*plan);

  const state::StateFileLocation where = state::InstalledStateFileLocation(lock_wait);
  registration.state_file = where.state_file;
  // May run more than once: in the first edit, in the repair and in the edit after it. It
  // therefore assigns its results afresh each time and accumulates nothing.
  const StateEdit edit = [&](platform::Dictionary& state, std::string* edit_error) {
    // Looked up before FindOrAddQueueEntry, after which the entry would exist in either case and
    // added would be false for a new queue too.
    registration.added = state::FindQueueEntry(state, queue) == nullptr;
    const platform::Result<platform::Dictionary*> entry = FindOrAddQueueEntry(state, queue);
    if (!entry) {
      if (edit_error != nullptr) *edit_error = platform::Describe(entry.error());
      return false;
    }
    RecordStaleLinePlan(registration.plan, **entry);
    return true;
  };
  state::StateEditFailure failure = state::StateEditFailure::kNone;
  bool edited = EditStateFile(where, true, edit, error, &failure);
  // Only a file that is not a dictionary goes to repair; after any other failure, edited stays
  // false and the reason from EditStateFile is returned.
  if (!edited && failure == state::StateEditFailure::kNotADictionary) {
    const StateRepair repair = RepairBrokenStateFile(where, edit, std::time(nullptr), error);
    if (repair.outcome == RepairOutcome::kFailed) return std::nullopt;
    if (repair.outcome == RepairOutcome::kRepaired) {
      registration.repaired_as = repair.kept_as;
      // The repair was given the same edit, so no further EditStateFile call follows it.
      edited = true;
    } else {
      // Repaired or removed by someone else meanwhile: the edit goes through as usual now.
      edited = EditStateFile(where, true, edit, error);
    }
  }
  if (!edited) return std::nullopt;
  // error may still hold the text of a first attempt that a repair made good; it counts only when
  // nullopt is returned.
  return registration;
}

int RunRegister(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed =
      ParseCommandLine("register", kUsage, args, kOptions, 1, &status);
  // status was set by the parser and is the exit code to hand back.
  if (!parsed) return status;
  const std::optional<int> lock_wait = LockWaitOption("register", *parsed, &status);
  if (!lock_wait) return status;
  // Relies on the count of 1 passed to ParseCommandLine, and refers into parsed, which lives until
  // the end of the function.
  const std::string& queue = parsed->positional[0];

  std::string error;
  // Changing the shared state is an administrator's act: refused before anything is asked or changed.
  if (!MayChangeBook(installed::SyncDirectoryPath(), {}, &error)) return Complain(error);
  const std::optional<QueueRegistration> registration = RegisterQueue(queue, *lock_wait, &error);
  if (!registration) return Complain(error);
  if (!registration->repaired_as.empty()) {
    std::printf("the state file was broken (empty, or not a property list): kept it as %s\n",
                registration->repaired_as.c_str());
  }
  // The name is made fit for the terminal only here; the lookup and the entry use it exactly as
  // typed.
  std::printf("%s %s in %s\n", registration->added ? "registered" : "updated", TerminalSafe(queue).c_str(),
              registration->state_file.c_str());
  std::printf("next sync: %s\n", DescribePlan(registration->plan).c_str());
  // Registration has succeeded even when a note is printed, so the exit code stays kExitOk.
  if (!registration->book_note.empty()) std::printf("note: %s\n", registration->book_note.c_str());
  return kExitOk;
}

}  // namespace faxbook
