// An owned file descriptor, closed when its owner ends.
#pragma once

#include <unistd.h>

namespace platform {

class FileDescriptor {
 public:
  // Takes ownership of fd (a negative one owns nothing).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // Closes the descriptor.
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Takes over other's descriptor.
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  // Closes the own descriptor and takes over other's.
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.release();
    }
    return *this;
  }

  // The descriptor, still owned.
  int get() const { return fd_; }
  // Gives up ownership; returns the descriptor.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false when close reports an error (a write that failed late, for one).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace platform
