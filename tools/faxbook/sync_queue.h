// One queue's sync as 'faxbook sync QUEUE' runs it, for a command that says its outcome in a line
// of its own ('faxbook update').
#pragma once

#include <cstdint>
#include <string>

#include "faxbook/console.h"

namespace faxbook {

struct QueueSyncOutcome {
  int status = kExitFailure;  // as 'faxbook sync' exits: kExitOk committed, kExitCancelled, ...
  std::string said;           // how it ended: "committed: ..." or what stopped it
  int64_t data_lines = 0;     // the data lines of the book it carried (0 before a plan was made)
  double seconds = 0;         // from the submission to the outcome (0 when it did not get that far)
};

// Syncs queue with the book of the data file as 'faxbook sync QUEUE --lock-wait lock_wait' does
// (the plan, the queue's entry, the job, the watch until the job's end and the commit read back),
// showing the filter's progress on standard output only when progress, and printing neither which
// job writes what nor its outcome, which said holds. The interrupt of sync (sync_interrupt.h) must
// be installed.
QueueSyncOutcome SyncQueue(const std::string& queue, int lock_wait, bool progress);

}  // namespace faxbook
