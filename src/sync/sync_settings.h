// What the sync job works with besides its arguments: its files, its bundle, its output and clocks.
//
// The filter always runs with InstalledSyncSettings(): the fixed paths, standard error, time() and
// OSVersion(). Tests run the same job against temporary files, a descriptor of their own and a
// clock they drive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "state/command_filter_info.h"

struct SyncSettings {
  // The address-book data file.
  std::string data_file;
  // The state file and its lock file.
  StateFileLocation state;
  // The filter's bundle directory and the identifier it must carry.
  std::string bundle_dir;
  std::string bundle_id;
  // Where the status line and the "PPD:" lines go.
  int output_fd = 2;
  // The wall clock in whole seconds (time()).
  std::function<int64_t()> clock_seconds;
  // The host's packed OS version (OSVersion()).
  std::function<int32_t()> os_version;
  // Called right after each progress save of the line passes (not the final one), so a test can
  // look at the state file as that save left it; empty in the filter.
  std::function<void()> after_progress_save;
};

// The settings of the installed filter.
SyncSettings InstalledSyncSettings();

// The sync job of FilterWriteAddressBookToPPD, run with settings.
int RunSyncJob(const char* queueName, const char* jobID, const volatile unsigned char* cancelFlag,
               const SyncSettings& settings);
