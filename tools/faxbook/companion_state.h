// The companion's side of the state file: creating it, reading it and changing it under the lock.
//
// Every access takes the same cross-process lock as the filter for its whole duration, so a
// read never sees a half-rewritten file and a change never loses one the filter made meanwhile.
// The file lies in a directory that every user can write: it is created only with an exclusive
// create that follows no link, and used only through StateFile's safe open.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist_value.h"
#include "state/queue_entry.h"

namespace faxbook {

// Seconds the tool waits for the lock unless told otherwise (the filter waits as long).
inline constexpr int kDefaultLockWaitSeconds = 10;

// Where the state file is and how long to wait for its lock.
struct StateAccess {
  std::string state_file;
  std::string lock_file;
  std::string directory;
  int lock_wait_seconds = kDefaultLockWaitSeconds;
};
// The installed (or staged) state file, lock file and their directory.
StateAccess DefaultStateAccess(int lock_wait_seconds = kDefaultLockWaitSeconds);

// A change of the state file's dictionary: true to write the result back, false (with a reason in
// *error when something is wrong) to leave the file as it was.
using StateEdit = std::function<bool(platform::Dictionary& state, std::string* error)>;

// Takes the lock, creates the file when create is set and it is missing ({"QueueArray": []},
// mode 0666), reads it, runs edit and writes the result back. false with a reason in *error when
// the directory or lock file is missing, the lock is not taken in time, the file is missing (and
// not to be created), unusable or not a dictionary, edit refuses, or the write fails.
bool EditStateFile(const StateAccess& where, bool create, const StateEdit& edit, std::string* error);

// The dictionary read under the lock, or nullopt with a reason in *error; *missing tells whether
// the reason is only that there is no state file yet.
std::optional<platform::Dictionary> ReadStateFile(const StateAccess& where, std::string* error,
                                                  bool* missing);

// The queue's entry, appended as {"QueueName": queue} when there is none; nullptr with a reason in
// *error when "QueueArray" is there but not an array.
platform::Dictionary* FindOrAddQueueEntry(platform::Dictionary& state, std::string_view queue,
                                          std::string* error);

}  // namespace faxbook
