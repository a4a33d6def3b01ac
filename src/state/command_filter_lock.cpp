// The cross-process lock on the lock file: an exclusive flock taken without blocking, with a bounded wait.
#include "state/command_filter_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "installed/fixed_paths.h"

namespace state {

namespace {

// One try: opens the lock file read-only (never creating it) and takes the exclusive lock without
// blocking. Returns the descriptor, or -1 with errno the cause and no descriptor left open.
int32_t TryLockOnce(const std::string& lockPath) {
  int fd = open(lockPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    close(fd);
    errno = cause;
    return -1;
  }
  return fd;
}

// The monotonic clock's time: a step of the time of day does not lengthen or cut the wait.
timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Whether now lies after deadline (seconds greater, or equal with nanoseconds greater).
bool IsLaterThan(const timespec& now, const timespec& deadline) {
  if (now.tv_sec != deadline.tv_sec) return now.tv_sec > deadline.tv_sec;
  return now.tv_nsec > deadline.tv_nsec;
}

}  // namespace

int32_t CommandFilterTryLock(int32_t timeout) {
  return CommandFilterTryLock(timeout, installed::LockFilePath());
}

// The deadline is checked before each sleep, so the last try comes at most 100 ms after it.
int32_t CommandFilterTryLock(int32_t timeout, const std::string& lockPath) {
  if (timeout < 0) timeout = 0;

  timespec deadline = MonotonicNow();
  deadline.tv_sec += static_cast<time_t>(timeout);

  int32_t result = TryLockOnce(lockPath);
  if (result >= 0 || timeout == 0) return result;

  for (;;) {
    if (IsLaterThan(MonotonicNow(), deadline)) return result;
    // A signal may cut the sleep short; the deadline test above decides whether to go on.
    usleep(kLockRetryMicroseconds);
    result = TryLockOnce(lockPath);
    if (result >= 0) return result;
  }
}

void CommandFilterUnlock(int32_t handle) {
  if (handle >= 0) close(handle);
}

}  // namespace state
