// One locked look at, or change of, the state file: the sequence every reader and writer of the
// file goes through, with the reason when it cannot.
//
// The sequence: take the lock (waiting at most where.lock_wait_seconds), open the file with
// StateFile::Open (no link followed, a regular file with one link, size capped; read-only when
// the caller may not write it), read its top-level dictionary, let the change look at it and,
// only when the change asks, rewrite the file in place (XML, mode 0666). The lock is held until the end, so
// no other process sees a half-written file or loses a change made meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/plist/plist_value.h"
#include "state/state_file_location.h"

namespace state {

class StateFile;

// What a change asks for when it has looked.
enum class StateDecision {
  kLeave,  // the file stays byte for byte as it is
  kWrite,  // the (changed) dictionary is written back
};

// Why an edit did not get through.
enum class StateEditFailure {
  kNone,
  kLockNotTaken,    // errno EWOULDBLOCK: another process holds it; else the lock file cannot be opened
  kBeforeOpen,      // the step run under the lock before the open declined
  kFileMissing,     // there is no state file (errno ENOENT)
  kFileUnusable,    // a link, not a regular file, hard-linked, too large, or not openable; or, after
                    // the change asked for a write, open for reading only (errno the refusal's)
  kNotADictionary,  // unreadable, or not a property list whose top level is a dictionary
  kNoQueueEntry,    // EditQueueEntry only: the queue has no entry
  kWriteFailed,     // the change asked for a write that failed (errno 0: no XML form, EFBIG: too
                    // large to be read back, ENOSPC: no room for it; the file is then unchanged)
  kModeNotSet,      // the change was written whole, but the bits could not be made 0666 (errno the
                    // refusal's, EPERM: another user's file); a change that happened all the same
};

// The state file as it was opened: its owner and permission bits (for a refused write's reason).
struct OpenedStateFile {
  uid_t owner = 0;
  mode_t mode = 0;
};

// The result of an edit: kNone when the change ran (and, when it asked, its write succeeded).
struct StateEditResult {
  StateEditFailure failure = StateEditFailure::kNone;
  // Why, naming the path and the step, for every failure but kNone, kBeforeOpen and kNoQueueEntry;
  // cause.error_number is the errno of the failed call, 0 when there is none.
  platform::Error cause;
  std::optional<OpenedStateFile> opened;  // when the file was opened

  bool ok() const { return failure == StateEditFailure::kNone; }
};

// A look at the top-level dictionary that may change it.
using StateChange = std::function<StateDecision(platform::Dictionary& top)>;
// A look at one queue's entry that may change it.
using QueueEntryChange = std::function<StateDecision(platform::Dictionary& entry)>;
// A step under the lock before the file is opened (such as creating it); false stops the edit.
using BeforeOpen = std::function<bool()>;

// The document of the last successful write of the edits given this object, with the exact bytes
// written, so that an edit of a file nobody else has written since need not parse it again. It
// belongs to one writer (one thread) and lives as long as its run of edits.
class StateDocumentCache {
 public:
  // The kept document when file holds exactly the bytes of its write, else nullopt; either way
  // nothing is kept any more (the caller may change what it takes).
  std::optional<platform::Dictionary> TakeIfHeldBy(const StateFile& file);
  // Keeps document as the one whose write left exactly written in the file.
  void Keep(std::string written, platform::Dictionary document);
  // Forgets what is kept.
  void Clear();
  // How many edits took the kept document instead of parsing the file.
  int64_t reuses() const { return reuses_; }

 private:
  std::string written_;
  std::optional<platform::Dictionary> document_;
  int64_t reuses_ = 0;
};

// Runs the sequence above with change on the top-level dictionary; before_open, when given, runs
// right after the lock is taken. The change is not run when a step before it fails.
StateEditResult EditState(const StateFileLocation& where, const StateChange& change,
                          const BeforeOpen& before_open = {});

// The same, with cache standing in for the parse while the file holds exactly the bytes of the
// last write made through it; the file is compared byte for byte under the lock and parsed as
// usual when it differs. A successful write is kept in cache; an edit that reads the file without
// such a write leaves cache empty.
StateEditResult EditState(const StateFileLocation& where, StateDocumentCache& cache,
                          const StateChange& change);

// The same with change on the queue's entry (FindQueueEntry); kNoQueueEntry, with nothing
// written, when there is none.
StateEditResult EditQueueEntry(const StateFileLocation& where, std::string_view queue,
                               const QueueEntryChange& change);

}  // namespace state
