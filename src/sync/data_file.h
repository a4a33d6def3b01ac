// The address-book data file: a 256-byte header (big-endian Version, Uncompress, LineSize; the
// SyncTime text at offset 32, NUL-ended within the header) and the payload from offset 256 on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "sync/ppd_format.h"  // the LineSize range, kMinLineSize..kMaxLineSize

namespace book_sync {

inline constexpr size_t kDataFileHeaderSize = 256;
// Where the header's fields lie.
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kUncompressOffset = 4;
inline constexpr size_t kLineSizeOffset = 8;
inline constexpr size_t kSyncTimeOffset = 32;
// Longest payload that can be encoded (the Base64 encoding limit).
inline constexpr size_t kMaxPayloadSize = 1610612733;

// A data file that was accepted. It owns the file's bytes; sync_time and payload point into them.
class AddressBookData {
 public:
  AddressBookData(const AddressBookData&) = delete;
  AddressBookData& operator=(const AddressBookData&) = delete;
  AddressBookData(AddressBookData&&) noexcept = default;
  AddressBookData& operator=(AddressBookData&&) noexcept = default;

  // Accepts the file's bytes, or refuses the data file (an Error without a path): kMalformed when
  // it is shorter than 257 bytes or has no NUL in bytes 32..255, kTooLarge for a payload over
  // kMaxPayloadSize, kOutOfRange for a LineSize outside kMinLineSize..kMaxLineSize.
  static platform::Result<AddressBookData> FromBytes(std::vector<uint8_t> contents);
  // Reads the file at path whole and accepts it as FromBytes does; the error names the path and
  // why it cannot be read or is not what it seems: the open's errno (kNotFound, kPermission, ...),
  // kSymbolicLink (a link is never followed), kNotRegularFile (a FIFO or device is never waited
  // on), kHardLinked (more than one link), kReplaced (the path no longer names the opened file once
  // it is checked). A file whose size (by fstat) is under 257 bytes (kMalformed) or over the header
  // plus kMaxPayloadSize (kTooLarge) is refused unread.
  static platform::Result<AddressBookData> ReadFile(const std::string& path);
  // ReadFile for a sync: also refuses unread a payload whose data lines at the header's LineSize
  // (DataLineCount of its Base64 length) would exceed kMaxDataLines (kTooLarge), and one that grows
  // past that while it is read. What it accepts, ReadFile accepts alike.
  static platform::Result<AddressBookData> ReadSendableFile(const std::string& path);

  uint32_t version() const { return version_; }
  uint32_t uncompress() const { return uncompress_; }
  uint32_t line_size() const { return line_size_; }
  std::string_view sync_time() const;
  std::span<const uint8_t> payload() const;

 private:
  AddressBookData() = default;
  std::vector<uint8_t> contents_;
  uint32_t version_ = 0;
  uint32_t uncompress_ = 0;
  uint32_t line_size_ = 0;
  size_t sync_time_length_ = 0;
};

}  // namespace book_sync
