// Reading a whole regular file into memory through one descriptor, refusing anything over a cap, and
// writing a buffer whole.
#include "platform/file_contents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_to_read.h"
#include "platform/huge_pages.h"

namespace platform {

namespace {

// Reads fd from offset 0 to its end into bytes (a vector of bytes or a string) with pread in 64 KiB
// chunks; the size hint is only a hint, since the file may grow or shrink while it is read. The
// buffer is advised huge pages: the sync's read of its data file was measured with them.
template <typename Bytes>
Result<Bytes> ReadAll(int fd, const std::string& path, size_t max_size, size_t size_hint) {
  Bytes bytes;
  bytes.reserve(size_hint < max_size ? size_hint : max_size);
  AdviseHugePages(bytes.data(), bytes.capacity());
  char chunk[65536];
  for (;;) {
    const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > max_size - bytes.size()) return TooLargeError("read", path, max_size);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

template <typename Bytes>
Result<Bytes> ReadWhole(const std::string& path, size_t max_size) {
  Result<FileToRead> opened = OpenFileToRead(path, max_size);
  if (!opened) return std::move(opened).error();
  return ReadAll<Bytes>(opened->file.get(), path, max_size, opened->size);
}

}  // namespace

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_size) {
  return ReadWhole<std::vector<uint8_t>>(path, max_size);
}

Result<std::string> ReadWholeTextFile(const std::string& path, size_t max_size) {
  return ReadWhole<std::string>(path, max_size);
}

Result<std::vector<uint8_t>> ReadFromStart(int fd, size_t max_size, size_t size_hint) {
  return ReadAll<std::vector<uint8_t>>(fd, std::string(), max_size, size_hint);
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
