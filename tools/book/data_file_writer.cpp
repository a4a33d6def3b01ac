// The address-book data file as the companion tool writes it: header, payload and safe replacement.
#include "book/data_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file_contents.h"
#include "platform/file_descriptor.h"
#include "sync/data_file.h"
#include "sync/ppd_text.h"

namespace tools {
namespace {

// A data file the filter would refuse: detail is the whole sentence.
platform::Error Refused(platform::ErrorKind kind, std::string detail) {
  return platform::MakeError(kind, "build", "", std::move(detail));
}

// Writes value big-endian into the four bytes at out.
void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// The directory part of path ("." when it has none, "/" for a file at the root).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Owner of a temporary file: closes its descriptor and removes it unless it was handed over.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Removes the file unless it was kept; the descriptor closes with its owner.
  ~TemporaryFile() {
    if (!kept_) unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes the descriptor; false with errno set when close reports a failed write.
  bool Close() { return fd_.Close(); }
  // The file now lives under another name and must not be removed.
  void Keep() { kept_ = true; }

 private:
  platform::FileDescriptor fd_;
  std::string path_;
  bool kept_ = false;
};

}  // namespace

std::string FormatSyncTime(std::time_t moment) {
  std::tm parts{};
  if (gmtime_r(&moment, &parts) == nullptr) return "1970-01-01T00:00:00Z";
  char text[64];
  size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

DataFileHeader HeaderForPayload(const EncodedPayload& payload, uint32_t line_size) {
  DataFileHeader header;
  header.version = payload.version;
  header.uncompress = payload.uncompress;
  header.line_size = line_size;
  header.sync_time = FormatSyncTime(std::time(nullptr));
  return header;
}

platform::Result<std::vector<uint8_t>> BuildDataFile(const DataFileHeader& header,
                                                     std::span<const uint8_t> payload) {
  using platform::ErrorKind;
  if (payload.empty()) return Refused(ErrorKind::kMalformed, "the payload is empty");
  if (payload.size() > book_sync::kMaxPayloadSize) {
    return Refused(ErrorKind::kOutOfRange,
                   "the payload of " + std::to_string(payload.size()) + " bytes is larger than the " +
                       std::to_string(book_sync::kMaxPayloadSize) + " bytes that can be encoded");
  }
  if (header.line_size < book_sync::kMinLineSize || header.line_size > book_sync::kMaxLineSize) {
    return Refused(ErrorKind::kOutOfRange, "LineSize " + std::to_string(header.line_size) + " is outside " +
                                               std::to_string(book_sync::kMinLineSize) + ".." +
                                               std::to_string(book_sync::kMaxLineSize));
  }
  if (header.sync_time.size() > kMaxSyncTimeLength) {
    return Refused(ErrorKind::kOutOfRange,
                   "the SyncTime text is longer than " + std::to_string(kMaxSyncTimeLength) + " bytes");
  }
  // The filter copies SyncTime into the PPD as it stands: it must need no escaping on the way.
  std::optional<std::string> transported = book_sync::PpdTextTransportForm(header.sync_time);
  if (!transported || *transported != header.sync_time) {
    return Refused(ErrorKind::kMalformed,
                   "the SyncTime text holds white space, quotes, backslashes or control bytes");
  }

  std::vector<uint8_t> bytes(book_sync::kDataFileHeaderSize + payload.size(), 0);
  PutBigEndian32(bytes.data() + book_sync::kVersionOffset, header.version);
  PutBigEndian32(bytes.data() + book_sync::kUncompressOffset, header.uncompress);
  PutBigEndian32(bytes.data() + book_sync::kLineSizeOffset, header.line_size);
  std::memcpy(bytes.data() + book_sync::kSyncTimeOffset, header.sync_time.data(), header.sync_time.size());
  std::memcpy(bytes.data() + book_sync::kDataFileHeaderSize, payload.data(), payload.size());
  return bytes;
}

platform::Status WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
  using platform::SystemError;
  if (path.empty() || path.back() == '/') {
    return platform::MakeError(platform::ErrorKind::kMalformed, "write", "",
                               "\"" + path + "\" does not name a file");
  }
  const std::string directory = DirectoryOf(path);
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return SystemError("reach the directory", directory, errno);
  if (!S_ISDIR(info.st_mode)) {
    return platform::MakeError(platform::ErrorKind::kMalformed, "write", directory, "is not a directory");
  }

  std::string pattern = path + ".XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("create a temporary file in", directory, errno);
  TemporaryFile temporary(fd, pattern);

  if (!platform::WriteAllAt(temporary.fd(),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    return SystemError("write", temporary.path(), errno);
  }
  if (fchmod(temporary.fd(), mode) != 0) return SystemError("set the mode of", temporary.path(), errno);
  if (fsync(temporary.fd()) != 0) return SystemError("flush", temporary.path(), errno);
  if (!temporary.Close()) return SystemError("write", temporary.path(), errno);
  if (rename(temporary.path().c_str(), path.c_str()) != 0) return SystemError("replace", path, errno);
  temporary.Keep();

  // Make the rename itself durable; a failure here no longer loses the file.
  const platform::FileDescriptor directory_fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd.get() >= 0) fsync(directory_fd.get());
  return platform::Done();
}

}  // namespace tools
