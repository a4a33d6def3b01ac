// Reading a whole regular file into memory through one descriptor, refusing anything over a cap.
#include "platform/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_descriptor.h"
#include "platform/huge_pages.h"

namespace platform {

// Opens path read-only (non-blocking, so a FIFO cannot stall the open), checks that it is a
// regular file no larger than max_size and reads it to its end; returns the bytes or nullopt.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_size) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::nullopt;

  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<uintmax_t>(info.st_size) > max_size) return std::nullopt;

  // The size is only a hint: the file may grow or shrink while it is read.
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  AdviseHugePages(bytes.data(), bytes.capacity());
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > max_size - bytes.size()) return std::nullopt;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

}  // namespace platform
