// The locked read-modify-write of the state file, built on the lock guard, StateFile and
// FindQueueEntry.
#include "state/state_edit.h"

#include <cerrno>
#include <optional>

#include "state/command_filter_lock.h"
#include "state/queue_entry.h"
#include "state/state_file.h"

namespace {

StateEditResult Failed(StateEditFailure failure, int error_number = 0) {
  return StateEditResult{failure, error_number};
}

}  // namespace

StateEditResult EditState(const StateFileLocation& where, const StateChange& change,
                          const BeforeOpen& before_open) {
  const CommandFilterLockGuard lock(where.lock_wait_seconds, where.lock_file);
  if (!lock.held()) return Failed(StateEditFailure::kLockNotTaken, lock.error_number());
  if (before_open && !before_open()) return Failed(StateEditFailure::kBeforeOpen);

  int open_error = 0;
  std::optional<StateFile> file = StateFile::Open(where.state_file, &open_error);
  if (!file) {
    return Failed(open_error == ENOENT ? StateEditFailure::kFileMissing : StateEditFailure::kFileUnusable,
                  open_error);
  }
  std::optional<platform::Dictionary> top = file->ReadDictionary();
  if (!top) return Failed(StateEditFailure::kNotADictionary);

  if (change(*top) == StateDecision::kLeave) return StateEditResult{};
  if (!file->writable()) return Failed(StateEditFailure::kFileUnusable, file->write_error());
  if (!file->WriteDictionary(*top)) {
    return Failed(file->written_whole() ? StateEditFailure::kModeNotSet : StateEditFailure::kWriteFailed,
                  errno);
  }
  return StateEditResult{};
}

StateEditResult EditQueueEntry(const StateFileLocation& where, std::string_view queue,
                               const QueueEntryChange& change) {
  bool found = true;
  StateEditResult result = EditState(where, [&](platform::Dictionary& top) {
    platform::Dictionary* entry = FindQueueEntry(top, queue);
    found = entry != nullptr;
    return found ? change(*entry) : StateDecision::kLeave;
  });
  if (result.ok() && !found) result = Failed(StateEditFailure::kNoQueueEntry);
  return result;
}
