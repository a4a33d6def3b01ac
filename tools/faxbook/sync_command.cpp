// faxbook sync: submits the sync job to a queue and follows it through the state file to its end.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "common/book_document.h"
#include "common/ppd_address_book.h"
#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "faxbook/cups_jobs.h"
#include "faxbook/prepared_book.h"
#include "faxbook/progress_display.h"
#include "faxbook/queue_plan.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace faxbook {
namespace {

constexpr char kUsage[] =
    "usage: faxbook sync QUEUE [--no-progress] [--timeout SECONDS] [--lock-wait SECONDS]\n"
    "\n"
    "Sends the sync command to the fax queue QUEUE, which makes the filter copy the address book\n"
    "of the data file into the older attribute set of the queue's PPD. Shows the filter's progress\n"
    "from the queue's entry in the state file until the job has ended, then says how it ended:\n"
    "committed (the PPD's newest set carries the new sequence number), cancelled, or failed.\n"
    "The queue must be registered ('faxbook register QUEUE') and no cancel request may stand.\n"
    "\n"
    "  --no-progress        show no progress, only the outcome\n"
    "  --timeout SECONDS    stop waiting after this long (the job goes on); default: no limit\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n"
    "\n"
    "Exit status: 0 committed, 1 failed or not followed to the end, 2 usage, 3 cancelled.\n";

constexpr OptionSpec kOptions[] = {{"--no-progress", false}, {"--timeout", true}, kLockWaitOption};

// Pause between two looks at the state file.
constexpr useconds_t kPollMicroseconds = 100000;
// How long a completed job may take to show its commit in the PPD.
constexpr double kPpdSettleSeconds = 10;

volatile std::sig_atomic_t g_interrupted = 0;

// Notes that the user pressed the interrupt key; the watch loop then stops.
void OnInterrupt(int) { g_interrupted = 1; }

using Clock = std::chrono::steady_clock;

// Seconds since start.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the watch saw of the job in the queue's entry.
struct Watch {
  bool registered = false;  // the entry's JobID is this job's
  bool ended = false;       // ... and it carries LastReply
  int64_t data_lines = 0;   // LineIndex
  int64_t ratio_count = 0;  // RatioCount
  JobStatus job;            // the scheduler's word on the job
};

// Reads the queue's entry once (one try for the lock, so the filter is never kept waiting) and
// updates watch for job_id; false when the state could not be read this time.
bool LookAtEntry(const std::string& queue, int job_id, Watch* watch) {
  std::string error;
  bool missing = false;
  const std::optional<platform::Dictionary> state =
      ReadStateFile(InstalledStateFileLocation(0), &error, &missing);
  if (!state) return false;
  const platform::Dictionary* entry = FindQueueEntry(*state, queue);
  if (entry == nullptr) return true;
  const platform::Value* job = entry->Find("JobID");
  const std::optional<int32_t> recorded = job == nullptr ? std::nullopt : platform::IntValueOf(*job);
  if (!recorded || *recorded != job_id) return true;
  watch->registered = true;
  if (const platform::Value* index = entry->Find("LineIndex"))
    watch->data_lines = platform::IntValueOf(*index).value_or(0);
  if (const platform::Value* ratio = entry->Find("RatioCount"))
    watch->ratio_count = platform::IntValueOf(*ratio).value_or(0);
  const platform::Value* last = entry->Find("LastReply");
  watch->ended = last != nullptr && last->AsString() != nullptr && *last->AsString() == "LastReply";
  return true;
}

// Whether the state file holds a cancel request now (false when it cannot be read).
bool CancelRequested() {
  std::string error;
  bool missing = false;
  const std::optional<platform::Dictionary> state =
      ReadStateFile(InstalledStateFileLocation(2), &error, &missing);
  return state && HoldsCancelRequest(*state);
}

// The job's state in words, for messages.
std::string DescribeJob(const JobStatus& job) {
  const char* phase = "unknown";
  switch (job.phase) {
    case JobPhase::kUnknown:
      phase = "unknown to the scheduler";
      break;
    case JobPhase::kWaiting:
      phase = "waiting or running";
      break;
    case JobPhase::kHeld:
      phase = "held";
      break;
    case JobPhase::kStopped:
      phase = "stopped";
      break;
    case JobPhase::kCancelled:
      phase = "cancelled";
      break;
    case JobPhase::kAborted:
      phase = "aborted";
      break;
    case JobPhase::kCompleted:
      phase = "completed";
      break;
  }
  return std::string(phase) + (job.reasons.empty() ? "" : " (" + job.reasons + ")");
}

// Follows job_id in the queue's entry until the filter marks its end, and then the scheduler until
// the job is over (the scheduler stores the keywords in the PPD only then), showing the progress.
// nullopt once the job is over; the exit status when the watch was given up (interrupt, timeout).
std::optional<int> FollowJob(const std::string& queue, int job_id, Clock::time_point start, double timeout,
                             ProgressDisplay& display, Watch* watch) {
  Clock::time_point next_query = start;
  while (true) {
    if (g_interrupted) {
      display.Finish();
      return Complain("stopped watching; job " + std::to_string(job_id) +
                      " goes on ('faxbook cancel' stops it, 'faxbook status " + queue + "' shows it)");
    }
    if (timeout > 0 && Since(start) > timeout) {
      display.Finish();
      return Complain("gave up waiting after " + std::to_string(static_cast<int>(timeout)) + " s; job " +
                      std::to_string(job_id) + " is " + DescribeJob(watch->job));
    }
    if (!watch->ended && LookAtEntry(queue, job_id, watch) && watch->registered) {
      display.Update(watch->data_lines, watch->ratio_count, Since(start));
      // Once the end mark is there, ask the scheduler at once whether the job is over.
      if (watch->ended) next_query = Clock::now();
    } else if (!watch->registered) {
      display.Note("waiting for the filter to take job " + std::to_string(job_id), Since(start));
    }
    if (Clock::now() >= next_query) {
      watch->job = QueryJob(job_id);
      next_query = Clock::now() + std::chrono::milliseconds(watch->registered && !watch->ended ? 2000 : 100);
      if (IsFinal(watch->job.phase)) {
        // The filter writes its end mark before it exits: one more look settles it.
        if (!watch->ended) LookAtEntry(queue, job_id, watch);
        if (watch->registered) display.Update(watch->data_lines, watch->ratio_count, Since(start));
        display.Finish();
        return std::nullopt;
      }
    }
    usleep(kPollMicroseconds);
  }
}

}  // namespace

int RunSync(std::span<const std::string> args) {
  int status = kExitOk;
  const std::optional<ParsedArguments> parsed = ParseCommandLine("sync", kUsage, args, kOptions, 1, &status);
  if (!parsed) return status;
  const std::optional<int> lock_wait = LockWaitOption("sync", *parsed, &status);
  if (!lock_wait) return status;
  double timeout = 0;
  if (const std::optional<std::string> text = parsed->Value("--timeout")) {
    const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, uint64_t{86400} * 7);
    if (!seconds || *seconds == 0)
      return UsageError("sync", "--timeout takes a number of seconds above 0, not \"" + *text + "\"");
    timeout = static_cast<double>(*seconds);
  }
  const std::string& queue = parsed->positional[0];

  std::string error;
  if (!CheckQueue(queue, &error)) return Complain(error);
  const std::optional<PreparedBook> book = ReadPreparedBook(&error);
  if (!book) return Complain(error);
  const std::optional<StaleLinePlan> plan = PlanQueueSync(queue, book->data_lines, &error);
  if (!plan) return Complain(error);

  // Tell the filter what to blank, and clear what an earlier job left, before submitting.
  const bool prepared = EditStateFile(
      InstalledStateFileLocation(*lock_wait), false,
      [&](platform::Dictionary& state, std::string* edit_error) {
        if (HoldsCancelRequest(state)) {
          *edit_error =
              "a cancel request stands in the state file, so the sync would stop at once; "
              "'faxbook allow' removes it";
          return false;
        }
        platform::Dictionary* entry = FindQueueEntry(state, queue);
        if (entry == nullptr) {
          *edit_error = "the queue " + queue + " has no entry in the state file; run 'faxbook register " +
                        queue + "' first";
          return false;
        }
        RecordStaleLinePlan(*plan, *entry);
        // The filter leaves an earlier job's progress and end mark in place until it saves its own.
        entry->Remove("LastReply");
        entry->Remove("LineIndex");
        entry->Remove("RatioCount");
        return true;
      },
      &error);
  if (!prepared) return Complain(error);

  const int job_id = SubmitSyncJob(queue, &error);
  if (job_id == 0) return Complain(error);
  const Clock::time_point start = Clock::now();
  std::printf("job %d: writing set %d of %s as sequence %d: %s data lines%s\n", job_id, plan->set,
              TerminalSafe(queue).c_str(), plan->next_sequence,
              platform::WithThousands(book->data_lines).c_str(),
              plan->stale_lines.empty()
                  ? ""
                  : (", " + platform::WithThousands(static_cast<int64_t>(plan->stale_lines.size())) +
                     " old lines to blank")
                        .c_str());
  std::fflush(stdout);

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  ProgressDisplay display(stdout, book->data_lines, static_cast<int64_t>(plan->stale_lines.size()),
                          parsed->Flag("--no-progress"));
  Watch watch;
  if (const std::optional<int> gave_up = FollowJob(queue, job_id, start, timeout, display, &watch))
    return *gave_up;

  tools::PpdAddressBookResult newest = tools::ReadQueueAddressBook(queue);
  const auto committed = [&] {
    return newest.ok && newest.book.set == plan->set && newest.book.sequence == plan->next_sequence;
  };
  const bool looks_complete =
      watch.ended && watch.job.phase == JobPhase::kCompleted && watch.data_lines == book->data_lines;
  const Clock::time_point settle_start = Clock::now();
  while (!committed() && looks_complete && Since(settle_start) < kPpdSettleSeconds && !g_interrupted) {
    usleep(kPollMicroseconds * 2);
    newest = tools::ReadQueueAddressBook(queue);
  }
  const double seconds = Since(start);

  if (committed()) {
    // What landed must read back as a document, as every reader of the PPD will decode it.
    std::string decode_error;
    const std::optional<tools::BookDocument> landed = tools::DecodeBookDocument(newest.book, &decode_error);
    if (!landed) {
      return Complain("set " + std::to_string(plan->set) + " was committed as sequence " +
                      std::to_string(plan->next_sequence) +
                      ", but the book it holds cannot be read: " + decode_error);
    }
    std::printf(
        "committed: set %d, sequence %d, %s data lines, %s bytes (Version %u, %s bytes uncompressed), "
        "%.1f s\n",
        plan->set, plan->next_sequence, platform::WithThousands(book->data_lines).c_str(),
        platform::WithThousands(static_cast<int64_t>(newest.book.payload.size())).c_str(), landed->version,
        platform::WithThousands(static_cast<int64_t>(landed->document.size())).c_str(), seconds);
    return kExitOk;
  }
  const std::string progress = platform::WithThousands(watch.data_lines) + " of " +
                               platform::WithThousands(book->data_lines) + " data lines";
  if (watch.job.phase == JobPhase::kCancelled || CancelRequested()) {
    std::printf(
        "cancelled: job %d stopped after %s; set %d is left incomplete and the PPD keeps its last "
        "whole address book\n",
        job_id, progress.c_str(), plan->set);
    return kExitCancelled;
  }
  if (!watch.registered) {
    return Complain("failed: the filter never recorded job " + std::to_string(job_id) +
                    " in the state file (job " + DescribeJob(watch.job) +
                    "); is the filter installed for the queue, and can it take the state file's lock?");
  }
  return Complain("failed: job " + std::to_string(job_id) + " ended after " + progress +
                  " without committing set " + std::to_string(plan->set) + " (job " + DescribeJob(watch.job) +
                  ")" + (newest.ok ? "" : "; " + newest.error));
}

}  // namespace faxbook
