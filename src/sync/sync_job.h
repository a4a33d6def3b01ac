// The sync job behind the SyncContacts directive: copies the address-book data file into the
// older attribute set of the queue's PPD as "PPD:" messages.
#pragma once

#include <cstdint>
#include <functional>

#include "sync/sync_settings.h"

namespace book_sync {

// The complete settings of the installed filter: the fixed paths and bundle, the queue's PPD
// through OpenPPDFileWithQueueName, standard error, time(), and os_version, the host's version
// probe (OSVersion of the start-up, which sits above the job and is handed down by the caller).
SyncSettings InstalledSyncSettings(std::function<int32_t()> os_version);

// Runs the sync for queueName and jobID with settings: registers the job in the state file, opens
// the queue's PPD, writes the status line, then the header, the blanked stale lines, the data lines
// and the commit of the older set, and always ends with the final progress save. Stale lines are
// the lines from LineCount on that the state file lists and the set holds in the PPD; the set's
// LineMaxCnt is the larger of LineCount and the state file's LineMaxCount for that set, the latter
// cut to one past the set's highest data line in the PPD. cancelFlag, when
// given, is read anew at every check; a non-zero byte cancels. settings must be complete (open_ppd,
// clock_seconds and os_version set). Returns 0 when the set was committed, -1 otherwise (missing
// arguments, incomplete settings and a failed registration leave no trace).
int RunSyncJob(const char* queueName, const char* jobID, const volatile unsigned char* cancelFlag,
               const SyncSettings& settings);

}  // namespace book_sync
