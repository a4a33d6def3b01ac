// The sync job behind the SyncContacts directive: copies the address-book data file into the
// older attribute set of the queue's PPD as "PPD:" messages.
#pragma once

#include "sync/sync_settings.h"

// The settings of the installed filter: the fixed paths and bundle, the queue's PPD through
// OpenPPDFileWithQueueName, standard error, time() and OSVersion().
SyncSettings InstalledSyncSettings();

// Runs the sync for queueName and jobID with settings: registers the job in the state file, opens
// the queue's PPD, writes the status line, then the header, the blanked stale lines, the data lines
// and the commit of the older set, and always ends with the final progress save. cancelFlag, when
// given, is read anew at every check; a non-zero byte cancels. Returns 0 when the set was
// committed, -1 otherwise (missing arguments and a failed registration leave no trace).
int RunSyncJob(const char* queueName, const char* jobID, const volatile unsigned char* cancelFlag,
               const SyncSettings& settings);

// RunSyncJob with InstalledSyncSettings().
int FilterWriteAddressBookToPPD(const char* queueName, const char* jobID,
                                const volatile unsigned char* cancelFlag);
