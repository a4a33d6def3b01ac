// faxbook sync: submits the sync job to a queue and follows it through the state file to its end.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "book/book_document.h"
#include "book/ppd_address_book.h"
#include "faxbook/arguments.h"
#include "faxbook/commands.h"
#include "faxbook/companion_state.h"
#include "faxbook/console.h"
#include "faxbook/cups_jobs.h"
#include "faxbook/prepared_book.h"
#include "faxbook/progress_display.h"
#include "faxbook/queue_plan.h"
#include "faxbook/scheduler_watch.h"
#include "faxbook/sync_interrupt.h"
#include "faxbook/sync_queue.h"
#include "platform/decimal.h"
#include "platform/text.h"
#include "state/state_schema.h"

namespace faxbook {
namespace {

constexpr char kUsage[] =
    "usage: faxbook sync QUEUE [--no-progress] [--timeout SECONDS] [--lock-wait SECONDS]\n"
    "\n"
    "Sends the sync command to the fax queue QUEUE, which makes the filter copy the address book\n"
    "of the data file into the older attribute set of the queue's PPD. Shows the filter's progress\n"
    "from the queue's entry in the state file, then the scheduler storing the lines in the PPD,\n"
    "until the job has ended, then says how it ended: committed (the PPD's newest set carries the\n"
    "new sequence number), cancelled, or failed. The queue must be registered ('faxbook register\n"
    "QUEUE') and no cancel request may stand.\n"
    "\n"
    "Ctrl-C before the job is submitted stops at once and sends nothing; after, the first asks the\n"
    "scheduler to cancel the job (its filter stops, the PPD keeps its last whole address book) and\n"
    "the second stops watching.\n"
    "\n"
    "  --no-progress        show no progress, only the outcome\n"
    "  --timeout SECONDS    stop waiting after this long (the job goes on); default: no limit\n"
    "  --lock-wait SECONDS  how long to wait for the state file's lock (default 10)\n"
    "\n"
    "Exit status: 0 committed, 1 failed or not followed to the end, 2 usage, 3 cancelled,\n"
    "130 interrupted before the job was submitted.\n";

constexpr OptionSpec kOptions[] = {{"--no-progress", false}, {"--timeout", true}, kLockWaitOption};

// Pause between two looks at the state file (and two redraws of the progress).
constexpr useconds_t kPollMicroseconds = 100000;
// How long a completed job may take to show its commit in the PPD.
constexpr double kPpdSettleSeconds = 10;
// Pauses between two questions to the scheduler: while the filter writes (its progress is in the
// state file), and before and after.
constexpr std::chrono::milliseconds kQueryWhileWriting{2000};
constexpr std::chrono::milliseconds kQueryOtherwise{100};

using Clock = std::chrono::steady_clock;

// Seconds since start.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds with one decimal ("2.5").
std::string OneDecimal(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// Where the words of a sync go: printed, as 'faxbook sync' says them, or kept as the one line that
// says how it ended, for an update, which prints one line per queue.
class SyncVoice {
 public:
  explicit SyncVoice(bool keep) : keep_(keep) {}

  // A failure: printed as Complain prints it, or kept; kExitFailure.
  int Fail(const std::string& message) {
    if (!keep_) return Complain(message);
    kept_ = message;
    return kExitFailure;
  }
  // A line of the outcome on standard output, or kept.
  void Outcome(const std::string& line) {
    if (!keep_) {
      std::printf("%s\n", line.c_str());
      return;
    }
    kept_ = kept_.empty() ? line : kept_ + "; " + line;
  }
  // A line that only a sync prints (which job writes what); dropped when the words are kept.
  void Aside(const std::string& line) {
    if (keep_) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  const std::string& kept() const { return kept_; }

 private:
  bool keep_;
  std::string kept_;
};

// What the watch saw of the job in the queue's entry.
struct Watch {
  bool registered = false;    // the entry's JobID is this job's
  bool ended = false;         // ... and it carries LastReply
  int64_t data_lines = 0;     // LineIndex
  int64_t ratio_count = 0;    // RatioCount
  JobStatus job;              // the scheduler's word on the job
  bool cancel_asked = false;  // an interrupt asked the scheduler to cancel the job
};

// Reads the queue's entry once (one try for the lock, so the filter is never kept waiting) and
// updates watch for job_id; false when the state could not be read this time.
bool LookAtEntry(const std::string& queue, int job_id, Watch* watch) {
  std::string error;
  bool missing = false;
  const std::optional<platform::Dictionary> state =
      ReadStateFile(state::InstalledStateFileLocation(0), &error, &missing);
  if (!state) return false;
  const platform::Dictionary* entry = state::FindQueueEntry(*state, queue);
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
      ReadStateFile(state::InstalledStateFileLocation(2), &error, &missing);
  return state && state::HoldsCancelRequest(*state);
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
// the job is over (the scheduler stores the keywords in the PPD only then), showing the progress
// and, after the filter's end, the storing phase, with a clock that ticks throughout. The first
// interrupt asks the scheduler to cancel the job, the second gives the watch up. nullopt once the
// job is over; the exit status when the watch was given up (interrupt, timeout).
std::optional<int> FollowJob(const std::string& queue, int job_id, Clock::time_point start, double timeout,
                             ProgressDisplay& display, Watch* watch, SyncVoice& voice) {
  SchedulerWatch scheduler([job_id] { return QueryJob(job_id); },
                           [queue, job_id] { return CancelJob(queue, job_id); }, kQueryOtherwise);
  const std::string job = "job " + std::to_string(job_id);
  uint64_t seen = 0;
  bool& cancel_asked = watch->cancel_asked;
  bool cancel_told = false;
  std::optional<Clock::time_point> storing_since;
  while (true) {
    const int interrupts = InterruptCount();
    if (interrupts >= 2) {
      display.Finish();
      std::string message = "stopped watching; " + job;
      message += cancel_asked ? " was asked to cancel" : " goes on";
      message += " ('faxbook status " + queue + "' shows it)";
      return voice.Fail(message);
    }
    if (interrupts == 1 && !cancel_asked) {
      scheduler.RequestCancel();
      cancel_asked = true;
      display.Say("cancelling: asked the scheduler to cancel " + job +
                  "; its filter stops and the PPD keeps its last whole address book (Ctrl-C again stops "
                  "waiting)");
    }
    if (cancel_asked && !cancel_told) {
      if (const std::optional<std::string> refused = scheduler.CancelAnswer()) {
        cancel_told = true;
        if (!refused->empty()) {
          display.Say("the scheduler did not cancel " + job + ": " + *refused +
                      " ('faxbook cancel' asks every filter to stop)");
        }
      }
    }
    if (timeout > 0 && Since(start) > timeout) {
      display.Finish();
      return voice.Fail("gave up waiting after " + std::to_string(static_cast<int>(timeout)) + " s; " + job +
                        " is " + DescribeJob(watch->job));
    }
    if (!watch->ended) LookAtEntry(queue, job_id, watch);
    if (watch->ended && !storing_since) {
      // The filter is done: from here the scheduler stores the keywords, and the job ends after.
      // Its last counts are shown first.
      display.Update(watch->data_lines, watch->ratio_count, Since(start));
      storing_since = Clock::now();
      scheduler.SetInterval(kQueryOtherwise);
      scheduler.AskNow();
    } else if (watch->registered && !watch->ended) {
      scheduler.SetInterval(kQueryWhileWriting);
    }
    const SchedulerWatch::Answer answer = scheduler.Latest();
    if (answer.number != seen) {
      seen = answer.number;
      watch->job = answer.status;
      if (IsFinal(watch->job.phase)) {
        // The filter writes its end mark before it exits: one more look settles it.
        if (!watch->ended) LookAtEntry(queue, job_id, watch);
        if (storing_since) {
          display.Storing(Since(start), Since(*storing_since));
        } else if (watch->registered) {
          display.Update(watch->data_lines, watch->ratio_count, Since(start));
        }
        display.Finish();
        return std::nullopt;
      }
    }
    if (storing_since) {
      display.Storing(Since(start), Since(*storing_since));
    } else if (watch->registered) {
      display.Update(watch->data_lines, watch->ratio_count, Since(start));
    } else {
      display.Note("waiting for the filter to take " + job, Since(start));
    }
    usleep(kPollMicroseconds);
  }
}

// Says that the sync stopped for an interrupt before its job was submitted; kExitInterrupted.
int StopInterrupted() {
  std::fputs(kInterruptedBeforeSubmitMessage, stderr);
  return kExitInterrupted;
}

// Records in the queue's entry which job was submitted and how many data lines it writes, so that
// 'faxbook status' can tell how far it came. Only an aid: when the lock is not had, nothing is
// recorded and the sync goes on.
void RecordSubmittedJob(const std::string& queue, int job_id, int64_t data_lines, int lock_wait) {
  std::string ignored;
  EditStateFile(
      state::InstalledStateFileLocation(lock_wait), false,
      [&](platform::Dictionary& state, std::string*) {
        platform::Dictionary* entry = state::FindQueueEntry(state, queue);
        if (entry == nullptr) return false;
        entry->Set(state_schema::kSyncJobID, platform::Value(platform::Integer{job_id}));
        entry->Set(state_schema::kSyncDataLines, platform::Value(platform::Integer{data_lines}));
        return true;
      },
      &ignored);
}

// What the command line of sync asks for, checked.
struct SyncRequest {
  std::string queue;
  int lock_wait = 0;   // seconds to wait for the state file's lock
  double timeout = 0;  // seconds to follow the job, 0 for no limit
  bool no_progress = false;
};

// The sync's command line read and checked: one queue, --lock-wait, --timeout (1 s to a week)
// and --no-progress. nullopt once the usage or the reason has been shown, with the exit status in
// *status.
std::optional<SyncRequest> ParseSyncRequest(std::span<const std::string> args, int* status) {
  const std::optional<ParsedArguments> parsed = ParseCommandLine("sync", kUsage, args, kOptions, 1, status);
  if (!parsed) return std::nullopt;
  const std::optional<int> lock_wait = LockWaitOption("sync", *parsed, status);
  if (!lock_wait) return std::nullopt;
  double timeout = 0;
  if (const std::optional<std::string> text = parsed->Value("--timeout")) {
    const std::optional<uint64_t> seconds = platform::ParseDecimal(*text, uint64_t{86400} * 7);
    if (!seconds || *seconds == 0) {
      *status = UsageError("sync", "--timeout takes a number of seconds above 0, not \"" + *text + "\"");
      return std::nullopt;
    }
    timeout = static_cast<double>(*seconds);
  }
  return SyncRequest{.queue = parsed->positional[0],
                     .lock_wait = *lock_wait,
                     .timeout = timeout,
                     .no_progress = parsed->Flag("--no-progress")};
}

// What a sync sends: the prepared book and the plan of the set it overwrites.
struct SyncPlan {
  PreparedBook book;
  StaleLinePlan plan;
};

// The queue checked with the scheduler, the prepared book read and the queue's next set planned
// from its PPD. Changes nothing. nullopt once the reason has been shown, with the exit status in
// *status.
std::optional<SyncPlan> PlanSync(const std::string& queue, SyncVoice& voice, int* status) {
  std::string error;
  if (!CheckQueue(queue, &error)) {
    *status = voice.Fail(error);
    return std::nullopt;
  }
  std::optional<PreparedBook> book = ReadPreparedBook(&error);
  if (!book) {
    *status = voice.Fail(error);
    return std::nullopt;
  }
  std::optional<StaleLinePlan> plan = PlanQueueSync(queue, book->data_lines, &error);
  if (!plan) {
    *status = voice.Fail(error);
    return std::nullopt;
  }
  return SyncPlan{.book = std::move(*book), .plan = std::move(*plan)};
}

// Tells the filter what to blank, and clears what an earlier job left in the queue's entry, before
// the job is submitted; refused when a cancel request stands or the queue has no entry. An
// interrupt while the lock is held waits until the file is written back. true when the entry is
// ready; false once the reason has been shown, with the exit status in *status (kExitInterrupted
// for an interrupt).
bool PrepareQueueEntry(const SyncRequest& request, const StaleLinePlan& plan, SyncVoice& voice, int* status) {
  std::string error;
  const bool prepared = EditStateFile(
      state::InstalledStateFileLocation(request.lock_wait), false,
      [&](platform::Dictionary& state, std::string* edit_error) {
        // The lock is held and the file read: an interrupt waits until it is written back.
        BeginUninterruptible();
        if (state::HoldsCancelRequest(state)) {
          *edit_error =
              "a cancel request stands in the state file, so the sync would stop at once; "
              "'faxbook allow' removes it";
          return false;
        }
        platform::Dictionary* entry = state::FindQueueEntry(state, request.queue);
        if (entry == nullptr) {
          *edit_error = "the queue " + request.queue +
                        " has no entry in the state file; run 'faxbook register " + request.queue + "' first";
          return false;
        }
        RecordStaleLinePlan(plan, *entry);
        // The filter leaves an earlier job's progress and end mark in place until it saves its own.
        entry->Remove(state_schema::kLastReply);
        entry->Remove(state_schema::kLineIndex);
        entry->Remove(state_schema::kRatioCount);
        return true;
      },
      &error);
  if (EndUninterruptible()) {
    *status = StopInterrupted();
    return false;
  }
  if (!prepared) {
    *status = voice.Fail(error);
    return false;
  }
  return true;
}

// Submits the sync job to the queue; an interrupt during the submission waits for its end, so
// that the job is then either there, to be cancelled, or not there at all. Once it is submitted,
// interrupts are only counted, for the watch to act on (sync_interrupt.h). The job's ID; nullopt
// once the reason has been shown, with the exit status in *status (kExitInterrupted for an
// interrupt).
std::optional<int> SubmitJob(const std::string& queue, SyncVoice& voice, int* status) {
  BeginUninterruptible();
  std::string error;
  const int job_id = SubmitSyncJob(queue, &error);
  if (job_id == 0) {
    *status = EndUninterruptible() ? StopInterrupted() : voice.Fail(error);
    return std::nullopt;
  }
  AfterSubmit();
  return job_id;
}

// Says which job writes what, and records the job in the queue's entry for 'faxbook status'.
void AnnounceJob(const SyncRequest& request, const SyncPlan& sync, int job_id, SyncVoice& voice) {
  const StaleLinePlan& plan = sync.plan;
  voice.Aside("job " + std::to_string(job_id) + ": writing set " + std::to_string(plan.set) + " of " +
              TerminalSafe(request.queue) + " as sequence " + std::to_string(plan.next_sequence) + ": " +
              platform::WithThousands(sync.book.data_lines) + " data lines" +
              (plan.stale_lines.empty()
                   ? std::string()
                   : ", " + platform::WithThousands(static_cast<int64_t>(plan.stale_lines.size())) +
                         " old lines to blank"));
  RecordSubmittedJob(request.queue, job_id, sync.book.data_lines, request.lock_wait);
}

// Whether the PPD's newest address book is the set the sync planned, with its sequence number.
bool Committed(const tools::PpdAddressBookResult& newest, const StaleLinePlan& plan) {
  return newest.ok && newest.book.set == plan.set && newest.book.sequence == plan.next_sequence;
}

// The newest address book of the queue's PPD once the job is over: while the job looks complete
// but the planned set is not yet the PPD's newest, read again for up to kPpdSettleSeconds (or
// until a second interrupt), since the scheduler may store the keywords a little after the job
// ends.
tools::PpdAddressBookResult SettledAddressBook(const std::string& queue, const SyncPlan& sync,
                                               const Watch& watch) {
  tools::PpdAddressBookResult newest = tools::ReadQueueAddressBook(queue);
  const bool looks_complete =
      watch.ended && watch.job.phase == JobPhase::kCompleted && watch.data_lines == sync.book.data_lines;
  const Clock::time_point settle_start = Clock::now();
  while (!Committed(newest, sync.plan) && looks_complete && Since(settle_start) < kPpdSettleSeconds &&
         InterruptCount() < 2) {
    usleep(kPollMicroseconds * 2);
    newest = tools::ReadQueueAddressBook(queue);
  }
  return newest;
}

// Says how the job ended, by the PPD's newest set and the watch, and returns the exit status:
// committed (kExitOk; the set must also decode as a book), cancelled (kExitCancelled), or failed,
// with what the filter recorded and the scheduler said.
int ReportOutcome(const SyncPlan& sync, int job_id, const Watch& watch,
                  const tools::PpdAddressBookResult& newest, double seconds, SyncVoice& voice) {
  const StaleLinePlan& plan = sync.plan;
  const PreparedBook& book = sync.book;
  if (Committed(newest, plan)) {
    // What landed must read back as a document, as every reader of the PPD will decode it.
    const platform::Result<tools::BookDocument> landed = tools::DecodeBookDocument(newest.book);
    if (!landed) {
      return voice.Fail("set " + std::to_string(plan.set) + " was committed as sequence " +
                        std::to_string(plan.next_sequence) +
                        ", but the book it holds cannot be read: " + platform::Describe(landed.error()));
    }
    if (watch.cancel_asked) voice.Outcome("the cancel came too late: the filter had written the whole book");
    voice.Outcome("committed: set " + std::to_string(plan.set) + ", sequence " +
                  std::to_string(plan.next_sequence) + ", " + platform::WithThousands(book.data_lines) +
                  " data lines, " +
                  platform::WithThousands(static_cast<int64_t>(newest.book.payload.size())) +
                  " bytes (Version " + std::to_string(landed->version) + ", " +
                  platform::WithThousands(static_cast<int64_t>(landed->document.size())) +
                  " bytes uncompressed), " + OneDecimal(seconds) + " s");
    return kExitOk;
  }
  const std::string progress = platform::WithThousands(watch.data_lines) + " of " +
                               platform::WithThousands(book.data_lines) + " data lines";
  if (watch.job.phase == JobPhase::kCancelled || CancelRequested()) {
    voice.Outcome("cancelled: job " + std::to_string(job_id) + " stopped after " + progress + "; set " +
                  std::to_string(plan.set) +
                  " is left incomplete and the PPD keeps its last whole address book");
    return kExitCancelled;
  }
  if (!watch.registered) {
    return voice.Fail("failed: the filter never recorded job " + std::to_string(job_id) +
                      " in the state file (job " + DescribeJob(watch.job) +
                      "); is the filter installed for the queue, and can it take the state file's lock?");
  }
  return voice.Fail("failed: job " + std::to_string(job_id) + " ended after " + progress +
                    " without committing set " + std::to_string(plan.set) + " (job " +
                    DescribeJob(watch.job) + ")" + (newest.ok ? "" : "; " + newest.error));
}

// The plan, the queue's entry, the submission, the watch, then the outcome, in voice; the exit
// status, with the job's data lines in *data_lines and the seconds since its submission in *seconds.
int RunQueueSync(const SyncRequest& request, SyncVoice& voice, int64_t* data_lines, double* seconds) {
  int status = kExitOk;
  const std::optional<SyncPlan> sync = PlanSync(request.queue, voice, &status);
  if (!sync) return status;
  *data_lines = sync->book.data_lines;
  if (!PrepareQueueEntry(request, sync->plan, voice, &status)) return status;
  const std::optional<int> job_id = SubmitJob(request.queue, voice, &status);
  if (!job_id) return status;
  const Clock::time_point start = Clock::now();
  AnnounceJob(request, *sync, *job_id, voice);

  ProgressDisplay display(stdout, sync->book.data_lines, static_cast<int64_t>(sync->plan.stale_lines.size()),
                          ProgressStyleFor(stdout, request.no_progress));
  Watch watch;
  if (const std::optional<int> gave_up =
          FollowJob(request.queue, *job_id, start, request.timeout, display, &watch, voice))
    return *gave_up;
  const tools::PpdAddressBookResult newest = SettledAddressBook(request.queue, *sync, watch);
  *seconds = Since(start);
  return ReportOutcome(*sync, *job_id, watch, newest, *seconds, voice);
}

}  // namespace

// The command line, then the sync with its words printed.
int RunSync(std::span<const std::string> args) {
  // From here on an interrupt stops the sync cleanly (sync_interrupt.h).
  InstallSyncInterrupt();
  int status = kExitOk;
  const std::optional<SyncRequest> request = ParseSyncRequest(args, &status);
  if (!request) return status;
  SyncVoice voice(false);
  int64_t data_lines = 0;
  double seconds = 0;
  return RunQueueSync(*request, voice, &data_lines, &seconds);
}

QueueSyncOutcome SyncQueue(const std::string& queue, int lock_wait, bool progress) {
  SyncVoice voice(true);
  QueueSyncOutcome outcome;
  const SyncRequest request{.queue = queue, .lock_wait = lock_wait, .timeout = 0, .no_progress = !progress};
  outcome.status = RunQueueSync(request, voice, &outcome.data_lines, &outcome.seconds);
  outcome.said = voice.kept();
  return outcome;
}

}  // namespace faxbook
