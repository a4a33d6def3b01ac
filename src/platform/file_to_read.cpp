// Opening a regular file to read it whole, with the refusals every whole-file reader shares.
#include "platform/file_to_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {

// The descriptor's fstat, not the path's, decides whether the file is regular and small enough.
Result<FileToRead> OpenFileToRead(const std::string& path, size_t max_size) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return SystemError("open", path, errno);

  struct stat info {};
  if (fstat(file.get(), &info) != 0) return SystemError("examine", path, errno);
  if (!S_ISREG(info.st_mode)) return NotRegularFileError("read", path, info.st_mode);
  if (info.st_size < 0 || static_cast<uintmax_t>(info.st_size) > max_size) {
    return TooLargeError("read", path, max_size);
  }
  return FileToRead{std::move(file), static_cast<size_t>(info.st_size)};
}

}  // namespace platform
