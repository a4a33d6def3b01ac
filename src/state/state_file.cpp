// The state file opened safely: an existing regular file with one link, read and rewritten through one
// descriptor.
#include "state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/plist_reader.h"
#include "platform/plist_writer.h"

namespace {

// Writes all of bytes at offset 0 onward; returns whether every byte was written.
bool WriteAllAt(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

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
  return StateFile(fd.release());
}

// Takes over other's descriptor.
StateFile::StateFile(StateFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closes the own descriptor and takes over other's.
StateFile& StateFile::operator=(StateFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closes the descriptor.
StateFile::~StateFile() {
  if (fd_ >= 0) close(fd_);
}

// Reads the whole file from its start (at most the largest readable size) and parses it; returns
// its top-level dictionary, or nullopt when it is too large, unreadable, not a plist or not a dictionary.
std::optional<platform::Dictionary> StateFile::ReadDictionary() {
  if (fd_ < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk(65536);
  for (;;) {
    ssize_t n = pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The file may have grown since the open; the size cap holds for what is read.
    if (bytes.size() + static_cast<size_t>(n) > platform::kMaxPlistFileSize) return std::nullopt;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }

  std::optional<platform::Value> value = platform::ParsePropertyList(std::span<const uint8_t>(bytes));
  if (!value) return std::nullopt;
  platform::Dictionary* dictionary = value->AsDictionary();
  if (dictionary == nullptr) return std::nullopt;
  return std::move(*dictionary);
}

// Serializes dictionary first and, only when that works, truncates the file, writes the XML from
// offset 0 and sets the bits to 0666; returns whether the XML was written whole and the bits set.
bool StateFile::WriteDictionary(const platform::Dictionary& dictionary) {
  if (fd_ < 0) return false;
  std::optional<std::string> xml = platform::WriteXmlPropertyList(platform::Value(dictionary));
  if (!xml) return false;
  if (ftruncate(fd_, 0) != 0) return false;
  bool written = WriteAllAt(fd_, *xml);
  bool chmodded = fchmod(fd_, 0666) == 0;
  return written && chmodded;
}
