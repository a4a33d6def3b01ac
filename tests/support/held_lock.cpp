// Holding a lock file's exclusive flock in the test process.
#include "support/held_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

// Opens the file and takes the flock on that descriptor, so the lock lasts as long as fd_ stays
// open. With wait false, a failed flock only leaves held_ false and adds no test failure.
HeldLock::HeldLock(const std::string& path, bool wait) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_.get() < 0) {
    ADD_FAILURE() << "cannot open the lock file " << path << ": " << std::strerror(errno);
    return;
  }
  held_ = flock(fd_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
  if (!held_ && wait) ADD_FAILURE() << "cannot lock " << path << ": " << std::strerror(errno);
}

void HeldLock::Release() {
  fd_.Close();
  held_ = false;
}

}  // namespace testing_support
