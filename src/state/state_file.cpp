// The state file opened safely: an existing regular file with one link, read and rewritten through one
// descriptor.
#include "state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file_contents.h"
#include "platform/plist_reader.h"
#include "platform/plist_writer.h"

// Opens without following a link or creating, then checks kind, links and size on the descriptor
// itself, so nothing can be swapped in between.
std::optional<StateFile> StateFile::Open(const std::string& path, int* error_number) {
  int ignored = 0;
  int& cause = error_number != nullptr ? *error_number : ignored;
  cause = 0;
  // O_NONBLOCK keeps the open itself from waiting on a FIFO put in the file's place.
  platform::FileDescriptor fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    cause = errno;
    return std::nullopt;
  }

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    cause = errno;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > platform::kMaxPlistFileSize) return std::nullopt;

  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    cause = errno;
    return std::nullopt;
  }
  return StateFile(std::move(fd));
}

// Reads from offset 0 whatever was read or written through this descriptor before.
std::optional<platform::Dictionary> StateFile::ReadDictionary() {
  if (fd_.get() < 0) return std::nullopt;
  // The file may have grown since the open; the size cap holds for what is read.
  const std::optional<std::vector<uint8_t>> bytes =
      platform::ReadFromStart(fd_.get(), platform::kMaxPlistFileSize);
  if (!bytes) return std::nullopt;
  return platform::ParseDictionary(*bytes);
}

// Serializes first, so a dictionary without an XML form leaves the file as it was.
bool StateFile::WriteDictionary(const platform::Dictionary& dictionary) {
  errno = 0;
  if (fd_.get() < 0) {
    errno = EBADF;
    return false;
  }
  std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(dictionary));
  if (!xml) {
    errno = 0;
    return false;
  }
  if (ftruncate(fd_.get(), 0) != 0) return false;
  const bool written = platform::WriteAllAt(fd_.get(), *xml);
  const int write_cause = errno;
  const bool chmodded = fchmod(fd_.get(), 0666) == 0;
  if (!written) errno = write_cause;
  return written && chmodded;
}
