// faxbook's own lock on the data file: the lock file opened (made when missing) and flocked.
#include "faxbook/update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "installed/fixed_paths.h"

namespace faxbook {
namespace {

// Pause between two tries while another process holds the lock.
constexpr useconds_t kRetryMicroseconds = 100000;

}  // namespace

std::string UpdateLock::Path() { return installed::SyncDirectoryPath() + "/faxbook-update.lock"; }

platform::Result<UpdateLock> UpdateLock::Take(int wait_seconds) {
  const std::string path = Path();
  // Opened without O_CREAT first: in a sticky directory the kernel may refuse O_CREAT on a file of
  // another user even when it exists.
  platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT) {
    fd = platform::FileDescriptor(open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664));
  }
  if (fd.get() < 0) return platform::SystemError("open", path, errno);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    if (cause == EINTR) continue;
    if (cause != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      return platform::SystemError("lock", path, cause);
    }
    usleep(kRetryMicroseconds);
  }
  return UpdateLock(std::move(fd));
}

bool HeldByAnother(const platform::Error& error) {
  return error.kind == platform::ErrorKind::kIo && error.error_number == EWOULDBLOCK && error.step == "lock";
}

}  // namespace faxbook
