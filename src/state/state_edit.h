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
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/plist/plist_value.h"
#include "platform/plist/plist_writer.h"
#include "state/state_file.h"
#include "state/state_file_location.h"
#include "state/state_file_watch.h"

namespace state {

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
// written, so that an edit of a file nobody else has written since need neither parse it again nor
// write more of it than changed. Whether anybody wrote it is told by the kernel (StateFileWatch);
// where no watch can be had, by comparing the file with the bytes written. It belongs to one writer
// (one thread) and lives as long as its run of edits.
class StateDocumentCache {
 public:
  // What is kept of the last write: the document, its bytes, and where the values of one queue's
  // entry lie in them (by key).
  struct Kept {
    platform::Dictionary document = {};
    std::string written = {};
    std::string queue = {};  // whose entry's values are marked
    std::vector<std::pair<std::string, platform::XmlValueSpan>> spans = {};  // in document order
  };

  // With watch false, the file's bytes are compared always (a seam for tests of that way).
  explicit StateDocumentCache(bool watch = true) : watch_enabled_(watch) {}

  // What is kept when file holds exactly the bytes of its write, else nullopt; either way nothing
  // is kept any more (the caller may change what it takes).
  std::optional<Kept> TakeIfHeldBy(const StateFile& file);
  // Keeps kept as what the write that left file as it is now wrote.
  void Keep(Kept kept, const StateFile& file);
  // Forgets what is kept.
  void Clear();
  // How many edits took the kept document instead of parsing the file.
  int64_t reuses() const { return reuses_; }
  // How many of them wrote only what changed rather than the whole document.
  int64_t partial_writes() const { return partial_writes_; }
  // Counts one write of only what changed.
  void CountPartialWrite() { ++partial_writes_; }

 private:
  std::optional<Kept> kept_;
  StateFileWatch watch_;
  bool watch_enabled_ = true;
  bool watched_ = false;  // the watch noted the last write
  int64_t reuses_ = 0;
  int64_t partial_writes_ = 0;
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

// The keys and string values that an edit sets in one queue's entry, in order.
using EntryTexts = std::vector<std::pair<std::string, std::string>>;
// A look at the top-level dictionary (which it does not change) that names the texts to set.
using EntryTextsChange = std::function<EntryTexts(const platform::Dictionary& top)>;

// The sequence with cache for an edit that sets only string values in the queue's entry (as a
// progress save does): change looks at the document and names them; kNoQueueEntry, with nothing
// written, when the queue has no entry. When the file still holds the cache's last write and
// every key named has a value there, only the bytes of those values are rewritten
// (StateFile::WriteChanges); otherwise the document is written whole, as EditState writes it.
// Either way the file then holds exactly the document EditState would have written.
StateEditResult EditQueueTexts(const StateFileLocation& where, StateDocumentCache& cache,
                               std::string_view queue, const EntryTextsChange& change);

// The same with change on the queue's entry (FindQueueEntry); kNoQueueEntry, with nothing
// written, when there is none.
StateEditResult EditQueueEntry(const StateFileLocation& where, std::string_view queue,
                               const QueueEntryChange& change);

}  // namespace state
