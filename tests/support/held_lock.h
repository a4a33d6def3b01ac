// The state file's lock held by the test process itself: an exclusive flock on a lock file.
#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace testing_support {

class HeldLock {
 public:
  // Takes the exclusive lock on the file at path, waiting for it, or with wait false only when it is
  // free now. The test fails when the file cannot be opened or (while waiting) locked.
  explicit HeldLock(const std::string& path, bool wait = true);
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // Whether the lock is held.
  bool held() const { return held_; }
  // Lets the lock go now (once); the destructor does the same.
  void Release();

 private:
  platform::FileDescriptor fd_;
  bool held_ = false;
};

}  // namespace testing_support
