// Reading and accepting the address-book data file: header fields, SyncTime and payload.
#include "sync/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/file_contents.h"
#include "platform/file_descriptor.h"

namespace book_sync {

namespace {

// The unsigned big-endian 32-bit number at the start of four bytes.
uint32_t BigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// The unsigned big-endian 32-bit number at offset of bytes.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  return BigEndian32(bytes.data() + offset);
}

// The longest payload whose Base64 text fits kMaxDataLines data lines at line_size, and never more
// than the codec encodes. Whole groups only: a text of n characters is at most n / 4 groups of 3 bytes.
size_t LargestSendablePayload(uint32_t line_size) {
  const uint64_t characters = uint64_t{kMaxDataLines} * (line_size - 1 - kDataLineHeaderLength);
  const uint64_t largest = characters / 4 * 3;
  return largest < kMaxPayloadSize ? static_cast<size_t>(largest) : kMaxPayloadSize;
}

// The refusal of the data file's content: kind with detail, worded to follow its path.
platform::Error ContentError(platform::ErrorKind kind, std::string detail) {
  return platform::MakeError(kind, "read", std::string(), std::move(detail));
}

// The refusal of a file of size bytes too short to hold a header and a payload.
platform::Error TooShort(uintmax_t size) {
  return ContentError(platform::ErrorKind::kMalformed,
                      "is " + std::to_string(size) + " bytes long, shorter than its " +
                          std::to_string(kDataFileHeaderSize) + "-byte header and a payload");
}

// The refusal of a header's LineSize.
platform::Error LineSizeOutOfRange(uint32_t line_size) {
  return ContentError(platform::ErrorKind::kOutOfRange, "has the LineSize " + std::to_string(line_size) +
                                                            ", outside " + std::to_string(kMinLineSize) +
                                                            ".." + std::to_string(kMaxLineSize));
}

// Opens the data file at path and checks what it is, as the state file is checked: no link
// followed (O_NOFOLLOW), no wait on a FIFO (O_NONBLOCK), a regular file of one link, and the path
// still naming that very file after the descriptor's fstat (so a link swapped in between the open
// and the check is seen). The descriptor, with its fstat in info, or why it is refused.
platform::Result<platform::FileDescriptor> OpenDataFile(const std::string& path, struct stat* info) {
  platform::FileDescriptor file(
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return platform::SystemError("open", path, errno);
  if (fstat(file.get(), info) != 0) return platform::SystemError("examine", path, errno);
  if (!S_ISREG(info->st_mode)) return platform::NotRegularFileError("open", path, info->st_mode);
  if (info->st_nlink != 1) return platform::MakeError(platform::ErrorKind::kHardLinked, "open", path);
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || named.st_dev != info->st_dev || named.st_ino != info->st_ino ||
      !S_ISREG(named.st_mode) || named.st_nlink != 1) {
    return platform::MakeError(platform::ErrorKind::kReplaced, "open", path);
  }
  return file;
}

// The data file at path, checked by OpenDataFile and by its size before any byte is read;
// sendable adds the data-line limit of the header's LineSize.
platform::Result<AddressBookData> ReadChecked(const std::string& path, bool sendable) {
  const auto refuse = [&path](platform::Error error) {
    error.path = path;
    return error;
  };
  struct stat info {};
  platform::Result<platform::FileDescriptor> file = OpenDataFile(path, &info);
  if (!file) return std::move(file).error();
  const auto size = static_cast<uintmax_t>(std::max<off_t>(info.st_size, 0));
  if (size < kDataFileHeaderSize + 1) return refuse(TooShort(size));
  if (size - kDataFileHeaderSize > kMaxPayloadSize) {
    return platform::TooLargeError("read", path, kDataFileHeaderSize + kMaxPayloadSize);
  }

  size_t largest_payload = kMaxPayloadSize;
  if (sendable) {
    uint8_t line_size_field[4];
    ssize_t got = -1;
    do {
      got = pread(file->get(), line_size_field, sizeof line_size_field, kLineSizeOffset);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return platform::SystemError("read", path, errno);
    if (got != static_cast<ssize_t>(sizeof line_size_field)) return refuse(TooShort(size));
    const uint32_t line_size = BigEndian32(line_size_field);
    if (line_size < kMinLineSize || line_size > kMaxLineSize) return refuse(LineSizeOutOfRange(line_size));
    largest_payload = LargestSendablePayload(line_size);
    if (size - kDataFileHeaderSize > largest_payload) {
      return refuse(ContentError(platform::ErrorKind::kTooLarge,
                                 platform::SizeText(kDataFileHeaderSize + largest_payload) +
                                     ", the most whose data lines at its LineSize a sync can send"));
    }
  }
  // The file may still change while it is read; the cap holds for what is read.
  platform::Result<std::vector<uint8_t>> contents =
      platform::ReadFromStart(file->get(), kDataFileHeaderSize + largest_payload, static_cast<size_t>(size));
  if (!contents) return refuse(std::move(contents).error());
  platform::Result<AddressBookData> data = AddressBookData::FromBytes(std::move(*contents));
  if (!data) return refuse(std::move(data).error());
  return data;
}

}  // namespace

// The accepted data file of contents, or why its length, SyncTime or LineSize is unusable.
platform::Result<AddressBookData> AddressBookData::FromBytes(std::vector<uint8_t> contents) {
  if (contents.size() < kDataFileHeaderSize + 1) return TooShort(contents.size());
  if (contents.size() - kDataFileHeaderSize > kMaxPayloadSize) {
    return platform::TooLargeError("read", std::string(), kDataFileHeaderSize + kMaxPayloadSize);
  }

  // SyncTime ends at a NUL inside the header; the search never goes past its last byte.
  const uint8_t* sync_time = contents.data() + kSyncTimeOffset;
  const void* nul = std::memchr(sync_time, 0, kDataFileHeaderSize - kSyncTimeOffset);
  if (nul == nullptr) {
    return ContentError(
        platform::ErrorKind::kMalformed,
        "has no NUL ending its SyncTime within the " + std::to_string(kDataFileHeaderSize) + "-byte header");
  }

  const uint32_t line_size = BigEndian32(contents, kLineSizeOffset);
  if (line_size < kMinLineSize || line_size > kMaxLineSize) return LineSizeOutOfRange(line_size);

  AddressBookData data;
  data.version_ = BigEndian32(contents, kVersionOffset);
  data.uncompress_ = BigEndian32(contents, kUncompressOffset);
  data.line_size_ = line_size;
  data.sync_time_length_ = static_cast<size_t>(static_cast<const uint8_t*>(nul) - sync_time);
  data.contents_ = std::move(contents);
  return data;
}

// The data file at path, checked and read whole (header and the largest payload at most).
platform::Result<AddressBookData> AddressBookData::ReadFile(const std::string& path) {
  return ReadChecked(path, false);
}

// The data file at path, refused unread when it cannot be sent whole.
platform::Result<AddressBookData> AddressBookData::ReadSendableFile(const std::string& path) {
  return ReadChecked(path, true);
}

// The SyncTime text: the header's bytes from offset 32 up to its NUL.
std::string_view AddressBookData::sync_time() const {
  return std::string_view(reinterpret_cast<const char*>(contents_.data() + kSyncTimeOffset),
                          sync_time_length_);
}

// The payload: every byte after the header.
std::span<const uint8_t> AddressBookData::payload() const {
  return std::span<const uint8_t>(contents_).subspan(kDataFileHeaderSize);
}

}  // namespace book_sync
