// A contacts source file read whole: open without blocking, fstat, then read to the end within the cap.
#include "common/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_descriptor.h"

namespace tools {
namespace {

// A byte count for messages: whole MiB as such, else in bytes.
std::string SizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The open is non-blocking so that a FIFO cannot stall it; the descriptor's fstat decides whether
// the file is regular and small enough, and the reading stops at the cap should the file grow.
std::optional<std::string> ReadSourceFile(const std::string& path, size_t max_bytes, std::string* error) {
  const platform::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    *error = "cannot examine " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + " is not a regular file";
    return std::nullopt;
  }
  const std::string too_large =
      path + " is larger than " + SizeText(max_bytes) + ", more than a contacts file may hold";
  if (info.st_size < 0 || static_cast<uintmax_t>(info.st_size) > max_bytes) {
    *error = too_large;
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > max_bytes - bytes.size()) {
      *error = too_large;
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace tools
