// The state file opened safely: an existing regular file with one link, read and rewritten through one
// descriptor.
#include "state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file_contents.h"
#include "platform/plist/plist_reader.h"
#include "platform/plist/plist_writer.h"

namespace state {

namespace {

// Whether a refused read-write open may still allow reading: the refusal concerns writing only.
bool RefusesWritingOnly(int cause) {
  return cause == EACCES || cause == EPERM || cause == EROFS || cause == ETXTBSY;
}

// Whether the checked descriptor's file is the one the path names now, with that one name.
bool PathStillNames(const std::string& path, const struct stat& opened) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
         named.st_nlink == 1;
}

}  // namespace

// Opens without following a link or creating, then checks kind, links and size on the descriptor
// itself. A hard link can still be taken away between the open and the fstat (leaving a victim
// elsewhere with one link), so the path is looked at again afterwards: it must name the same file,
// still with one link, as the scheduler's own file opener checks.
platform::Result<StateFile> StateFile::Open(const std::string& path,
                                            const std::function<void()>& after_open) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO put in the file's place.
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int write_error = 0;
  platform::FileDescriptor fd(open(path.c_str(), O_RDWR | kFlags));
  if (fd.get() < 0 && RefusesWritingOnly(errno)) {
    write_error = errno;
    fd = platform::FileDescriptor(open(path.c_str(), O_RDONLY | kFlags));
  }
  if (fd.get() < 0) return platform::SystemError("open", path, errno);
  if (after_open) after_open();

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return platform::SystemError("examine", path, errno);
  if (!S_ISREG(st.st_mode)) return platform::NotRegularFileError("open", path, st.st_mode);
  if (st.st_nlink != 1) return platform::MakeError(platform::ErrorKind::kHardLinked, "open", path);
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > platform::kMaxPlistFileSize) {
    return platform::TooLargeError("read", path, platform::kMaxPlistFileSize);
  }
  if (!PathStillNames(path, st)) return platform::MakeError(platform::ErrorKind::kReplaced, "open", path);

  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return platform::SystemError("open", path, errno);
  }
  return StateFile(path, std::move(fd), write_error, st.st_uid, st.st_mode);
}

// Reads from offset 0 whatever was read or written through this descriptor before.
platform::Result<platform::Dictionary> StateFile::ReadDictionary() {
  if (fd_.get() < 0) return platform::SystemError("read", path_, EBADF);
  // The file may have grown since the open; the size cap holds for what is read.
  platform::Result<std::vector<uint8_t>> bytes =
      platform::ReadFromStart(fd_.get(), platform::kMaxPlistFileSize);
  if (!bytes) {
    bytes.error().path = path_;
    return std::move(bytes).error();
  }
  if (bytes->empty()) {
    return platform::MakeError(platform::ErrorKind::kMalformed, "read", path_, "is empty");
  }
  platform::Result<platform::Dictionary> top = platform::ParseDictionary(*bytes);
  if (!top) top.error().path = path_;
  return top;
}

bool StateFile::HoldsExactly(std::string_view bytes) const {
  return fd_.get() >= 0 && platform::HoldsExactly(fd_.get(), bytes);
}

bool StateFile::CanWrite() {
  errno = 0;
  written_whole_ = false;
  if (fd_.get() < 0) {
    errno = EBADF;
    return false;
  }
  if (!writable()) {
    errno = write_error_;
    return false;
  }
  return true;
}

// The reservation uses FALLOC_FL_KEEP_SIZE, so the file's length and bytes stay as they are until
// the write; a file system without fallocate goes on unreserved. The padding is bounded by the
// read cap: a file grown past it since it was read is unreadable anyway.
bool StateFile::WriteFrom(std::string& document, size_t from, size_t old_size) {
  const size_t length = document.size();
  const size_t padded = std::max(length, std::min(old_size, platform::kMaxPlistFileSize));
  from = std::min(from, padded);
  if (padded > from &&
      fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                static_cast<off_t>(padded - from)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return false;
  }
  document.resize(padded, '\n');
  const bool wrote =
      platform::WriteAllAt(fd_.get(), std::string_view(document).substr(from), static_cast<off_t>(from));
  document.resize(length);
  if (!wrote) return false;
  if (old_size > length && ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) return false;
  return true;
}

bool StateFile::SetMode0666() {
  if (fchmod(fd_.get(), 0666) == 0) return true;
  const int chmod_cause = errno;
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0 || (st.st_mode & 07777) != 0666) {
    errno = chmod_cause;
    return false;
  }
  return true;
}

// Serializes first (stopping at the read cap, so that nothing is written that no reader would
// take), so a dictionary without an XML form leaves the file as it was.
bool StateFile::WriteDictionary(const platform::Dictionary& dictionary, std::string* written,
                                platform::XmlValueMarks* marks) {
  if (!CanWrite()) return false;
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0) return false;
  const size_t old_size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));

  // The old size is the likely new one: reserved at once, the document is built without regrowth.
  platform::XmlWriteFailure why = platform::XmlWriteFailure::kNone;
  std::optional<std::string> xml =
      platform::WriteXmlPropertyList(dictionary, platform::kMaxPlistFileSize, old_size, &why, marks);
  if (!xml) {
    errno = why == platform::XmlWriteFailure::kTooLarge ? EFBIG : 0;
    return false;
  }
  if (!WriteFrom(*xml, 0, old_size)) return false;
  written_whole_ = true;
  if (!SetMode0666()) return false;
  if (written != nullptr) *written = std::move(*xml);
  errno = 0;
  return true;
}

bool StateFile::WriteChanges(std::string& document, std::span<const ByteRange> changed) {
  if (!CanWrite()) return false;
  if (document.size() > platform::kMaxPlistFileSize) {
    errno = EFBIG;
    return false;
  }
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0) return false;
  const size_t old_size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  if (document.size() == old_size) {
    for (const ByteRange& range : changed) {
      if (range.length == 0) continue;
      if (fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(range.offset),
                    static_cast<off_t>(range.length)) != 0 &&
          errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
      }
      if (!platform::WriteAllAt(fd_.get(), std::string_view(document).substr(range.offset, range.length),
                                static_cast<off_t>(range.offset))) {
        return false;
      }
    }
  } else {
    const size_t from = changed.empty() ? std::min(document.size(), old_size) : changed.front().offset;
    if (!WriteFrom(document, from, old_size)) return false;
  }
  written_whole_ = true;
  if (!SetMode0666()) return false;
  errno = 0;
  return true;
}

}  // namespace state
