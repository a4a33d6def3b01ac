// The state file opened safely: an existing regular file with one link, read and rewritten through one
// descriptor.
#include "state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file_contents.h"
#include "platform/plist_reader.h"
#include "platform/plist_writer.h"

// Opens path without following a link or creating it, and keeps it only if it is a regular file
// with one link and no more than the largest readable property-list size; nullopt otherwise.
std::optional<StateFile> StateFile::Open(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO put in the file's place.
  platform::FileDescriptor fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > platform::kMaxPlistFileSize) return std::nullopt;

  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return StateFile(std::move(fd));
}

// Reads the whole file from its start (at most the largest readable size) and parses it; returns
// its top-level dictionary, or nullopt when it is too large, unreadable, not a plist or not a dictionary.
std::optional<platform::Dictionary> StateFile::ReadDictionary() {
  if (fd_.get() < 0) return std::nullopt;
  // The file may have grown since the open; the size cap holds for what is read.
  const std::optional<std::vector<uint8_t>> bytes =
      platform::ReadFromStart(fd_.get(), platform::kMaxPlistFileSize);
  if (!bytes) return std::nullopt;
  return platform::ParseDictionary(*bytes);
}

// Serializes dictionary first and, only when that works, truncates the file, writes the XML from
// offset 0 and sets the bits to 0666; returns whether the XML was written whole and the bits set.
bool StateFile::WriteDictionary(const platform::Dictionary& dictionary) {
  if (fd_.get() < 0) return false;
  std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(dictionary));
  if (!xml) return false;
  if (ftruncate(fd_.get(), 0) != 0) return false;
  const bool written = platform::WriteAllAt(fd_.get(), *xml);
  const bool chmodded = fchmod(fd_.get(), 0666) == 0;
  return written && chmodded;
}
