// Where the state file and its lock file are, and how long a reader or writer waits for the lock.
#pragma once

#include <cstdint>
#include <string>

#include "state/command_filter_lock.h"

namespace state {

struct StateFileLocation {
  std::string state_file;
  std::string lock_file;
  // Seconds to wait for the lock (0: one try).
  int32_t lock_wait_seconds = kLockTimeoutSeconds;
};

// The installed (or, in a build with a FILTER_ROOT, staged) state file and lock file.
StateFileLocation InstalledStateFileLocation(int32_t lock_wait_seconds = kLockTimeoutSeconds);

// The directory that holds the state file: its path up to the last '/' ("." when there is none,
// "/" for a file in the root).
std::string StateDirectory(const StateFileLocation& where);

}  // namespace state
