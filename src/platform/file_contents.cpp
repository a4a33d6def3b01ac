// Reading a whole regular file into memory through one descriptor, refusing anything over a cap, and
// writing a buffer whole.
#include "platform/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/huge_pages.h"

namespace platform {

// The open is non-blocking, so that a FIFO cannot stall it; the descriptor's fstat, not the
// path's, decides whether the file is regular and small enough.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_size) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::nullopt;

  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<uintmax_t>(info.st_size) > max_size) return std::nullopt;
  return ReadFromStart(file.get(), max_size, static_cast<size_t>(info.st_size));
}

// Reads with pread in 64 KiB chunks from offset 0 until the end; the size hint is only a hint,
// since the file may grow or shrink while it is read.
std::optional<std::vector<uint8_t>> ReadFromStart(int fd, size_t max_size, size_t size_hint) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_hint < max_size ? size_hint : max_size);
  AdviseHugePages(bytes.data(), bytes.capacity());
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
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

// The length first, so a file of another length is told apart without reading it; then chunk by
// chunk, and one read past the end to see that it ends there (it may have changed since the fstat).
bool HoldsExactly(int fd, std::string_view expected) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < 0 || static_cast<uint64_t>(info.st_size) != expected.size()) {
    return false;
  }
  char chunk[65536];
  size_t done = 0;
  for (;;) {
    const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return done == expected.size();
    const auto length = static_cast<size_t>(got);
    if (length > expected.size() - done || std::memcmp(chunk, expected.data() + done, length) != 0) {
      return false;
    }
    done += length;
  }
}

// Writes with pwrite from offset on; a write that makes no progress counts as a failure.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace platform
