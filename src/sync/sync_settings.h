// What the sync job works with besides its arguments: its files, its bundle, its PPD, its output
// and clocks.
//
// The settings are complete where they are made, and the job takes them as they are: every member
// is set but after_progress_save. The filter always runs with InstalledSyncSettings (sync_job.h):
// the fixed paths, the queue's PPD from the scheduler, standard error, time() and the start-up's
// OSVersion(). Tests run the same job against temporary files, a PPD file of their own, a
// descriptor of their own and a clock they drive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "state/command_filter_info.h"
#include "sync/ppd_sets.h"

namespace book_sync {

struct SyncSettings {
  // The address-book data file.
  std::string data_file;
  // The state file and its lock file.
  state::StateFileLocation state;
  // The filter's bundle directory and the identifier it must carry.
  std::string bundle_dir;
  std::string bundle_id;
  // Opens the PPD of the queue named by its argument, with the data lines it holds; a null handle
  // when there is none (OpenPPDFileWithQueueName).
  std::function<QueuePpd(const char* queueName)> open_ppd;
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

}  // namespace book_sync
