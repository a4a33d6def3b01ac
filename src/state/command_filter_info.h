// The three operations on the state file shared with the companion application: job
// registration, the stale-line list, and the progress save with its cancel request.
//
// Each is one EditState / EditQueueEntry (state/state_edit.h) under the lock, waiting at most
// where.lock_wait_seconds (10 s in the filter). The file is opened without following links and
// only if it is an existing regular file with one link; it is rewritten in place as XML through
// the same descriptor and set to 0666 with fchmod. A file the caller may read but not write is
// read as usual, and its writes are skipped as failed writes. Every key the filter does not own comes back
// unchanged. Each stays quiet: a failure shows only in its result.
#pragma once

#include <cstdint>
#include <vector>

#include "state/state_edit.h"
#include "state/state_file_location.h"

namespace state {

// Registers jobID (stored as an integer "JobID") and the process ID ("pid", when above 1) in the
// queue's first entry. Returns 0 with *setNumber ("ABSetNumber" 0 or 1, else -1) and
// *lineMaxCount ("LineMaxCount", 0 when absent or when ABSetNumber is absent); -1 when the lock is
// not taken, the file cannot be read, "QueueArray" is missing or empty, or there is no entry.
// A failed or skipped write of the registration still returns 0 with the values read.
int registerJobToCommandFilterInfo(const char* queueName, const char* jobID, int32_t* setNumber,
                                   int32_t* lineMaxCount,
                                   const StateFileLocation& where = InstalledStateFileLocation());

// The entry's "DeleteLineInfo" as integers in stored order; empty whenever there is none to be had.
// Writes nothing.
std::vector<int32_t> loadDeleteLineInfoFromCommandFilterInfo(
    const char* queueName, const StateFileLocation& where = InstalledStateFileLocation());

// Stores "LineIndex" and "RatioCount" as decimal strings (and "LastReply" when lastReply) in the
// queue's entry. Returns true when the file holds a cancel request ("Cancel" equal to "Cancel"
// with case ignored), read before the write and also when the queue has no entry or the write
// fails; false when the lock or file is not had.
bool saveRatioCountToCommandFilterInfo(const char* queueName, int32_t lineIndex, int32_t ratioCount,
                                       bool lastReply,
                                       const StateFileLocation& where = InstalledStateFileLocation());

// The same, with cache (state/state_edit.h) sparing the parse of a file that still holds exactly
// what the previous save through it wrote; for a run of saves by one job.
bool saveRatioCountToCommandFilterInfo(const char* queueName, int32_t lineIndex, int32_t ratioCount,
                                       bool lastReply, const StateFileLocation& where,
                                       StateDocumentCache& cache);

}  // namespace state
