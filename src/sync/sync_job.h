// The sync job behind the SyncContacts directive: copies the address-book data file into the
// older attribute set of the queue's PPD as "PPD:" messages on standard error.
#pragma once

// Runs the sync for queueName and jobID. cancelFlag, when given, is read anew at every check; a
// non-zero byte cancels. Returns 0 when the set was committed, -1 otherwise.
int FilterWriteAddressBookToPPD(const char* queueName, const char* jobID,
                                const volatile unsigned char* cancelFlag);
