// faxbook's own lock on the data file: the data file has one fixed path for every queue, so an
// update holds this lock from writing the data file until the last queue's filter has read it, and
// a prepare or pull holds it while it writes, so that no two of them ever interleave.
//
// An exclusive flock on the lock file faxbook-update.lock in the cache directory, created when
// missing (mode 0664 less the umask, in the directory's group). Not re-entrant: it belongs to the open file.
#pragma once

#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/file_descriptor.h"

namespace faxbook {

class UpdateLock {
 public:
  // The lock file's path in the cache directory.
  static std::string Path();

  // Takes the lock: one try at once, then every 100 ms until wait_seconds have passed (0: one try).
  // The Error of the open (the file cannot be made or opened), or kIo with EWOULDBLOCK when another
  // process still holds the lock at the end of the wait.
  static platform::Result<UpdateLock> Take(int wait_seconds);

  UpdateLock(UpdateLock&&) noexcept = default;
  UpdateLock& operator=(UpdateLock&&) noexcept = default;

 private:
  explicit UpdateLock(platform::FileDescriptor fd) : fd_(std::move(fd)) {}
  platform::FileDescriptor fd_;
};

// Whether error (of UpdateLock::Take) means that another process holds the lock.
bool HeldByAnother(const platform::Error& error);

}  // namespace faxbook
