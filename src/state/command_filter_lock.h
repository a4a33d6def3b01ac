// The cross-process lock that guards every read-modify-write of the state file.
//
// An exclusive flock on the lock file in the filter's bundle, taken without blocking right after
// a read-only, non-blocking, close-on-exec open that never creates the file. A refused lock
// leaves no descriptor open. Not re-entrant: it belongs to the open file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace state {

// Retry interval of the bounded wait, in microseconds.
inline constexpr int32_t kLockRetryMicroseconds = 100000;
// Timeout that every state-file operation passes, in seconds.
inline constexpr int32_t kLockTimeoutSeconds = 10;

// Takes the lock on the lock file at lockPath (the installed one by default): one try at once,
// then, while the monotonic clock is not past now + timeout seconds, a 100 ms sleep and another try.
// A negative timeout counts as 0 (one try, no sleep). Returns the descriptor (>= 0) or -1 with
// errno the last try's cause (EWOULDBLOCK: another holder; ENOENT, EACCES...: no readable lock file).
int32_t CommandFilterTryLock(int32_t timeout);
int32_t CommandFilterTryLock(int32_t timeout, const std::string& lockPath);
// Releases the lock by closing handle; a negative handle is ignored.
void CommandFilterUnlock(int32_t handle);

// Holds the lock for one scope; released when the guard ends.
class CommandFilterLockGuard {
 public:
  CommandFilterLockGuard(int32_t timeout, const std::string& lockPath)
      : handle_(CommandFilterTryLock(timeout, lockPath)), error_number_(handle_ < 0 ? errno : 0) {}
  ~CommandFilterLockGuard() { CommandFilterUnlock(handle_); }
  CommandFilterLockGuard(const CommandFilterLockGuard&) = delete;
  CommandFilterLockGuard& operator=(const CommandFilterLockGuard&) = delete;

  bool held() const { return handle_ >= 0; }
  // Why the lock is not held (CommandFilterTryLock's errno); 0 when it is.
  int error_number() const { return error_number_; }

 private:
  int32_t handle_;
  int error_number_;
};

}  // namespace state
