// What a queue's entry in the state file says of the queue's last sync, put in words for the user.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/plist/plist_value.h"

namespace faxbook {

// Whether a filter process runs under a process ID: true, false, or nullopt when that cannot be told.
using FilterRunning = std::function<std::optional<bool>(pid_t pid)>;

// The last sync in a few lines, each a sentence without its label.
struct LastSyncReport {
  // The job and how it stands: "job 12 ended after writing every data line", "job 12 is running",
  // "none has run yet", ...
  std::string job;
  // Lines written: "409 of 409 data lines, 12 old lines blanked"; empty when the filter wrote none
  // and recorded no count.
  std::string lines;
};

// Reads the filter's keys of entry (JobID, pid, LineIndex, RatioCount, LastReply) and the
// companion's record of the job it sent last (SyncJobID, SyncDataLines): a sent job newer than the
// filter's is one the filter has not taken up yet; for the same job the record gives the total of
// data lines. running tells whether the filter's process still runs, for a job without its end
// mark. Values of the wrong type count as absent.
LastSyncReport DescribeLastSync(const platform::Dictionary& entry, const FilterRunning& running);

// Whether the process pid is a running command filter, from /proc/PID/comm; nullopt when /proc
// cannot tell (no such file system, or pid not above 1).
std::optional<bool> FilterProcessRuns(pid_t pid);

}  // namespace faxbook
