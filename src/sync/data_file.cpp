// Reading and accepting the address-book data file: header fields, SyncTime and payload.
#include "sync/data_file.h"

#include <cstring>
#include <utility>

#include "platform/file_contents.h"

namespace {

// The unsigned big-endian 32-bit number at offset of bytes.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
         (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

}  // namespace

// The accepted data file of contents, or nullopt when its length, SyncTime or LineSize is unusable.
std::optional<AddressBookData> AddressBookData::FromBytes(std::vector<uint8_t> contents) {
  if (contents.size() < kDataFileHeaderSize + 1) return std::nullopt;
  if (contents.size() - kDataFileHeaderSize > kMaxPayloadSize) return std::nullopt;

  // SyncTime ends at a NUL inside the header; the search never goes past its last byte.
  const uint8_t* sync_time = contents.data() + kSyncTimeOffset;
  const void* nul = std::memchr(sync_time, 0, kDataFileHeaderSize - kSyncTimeOffset);
  if (nul == nullptr) return std::nullopt;

  const uint32_t line_size = BigEndian32(contents, kLineSizeOffset);
  if (line_size < kMinLineSize || line_size > kMaxLineSize) return std::nullopt;

  AddressBookData data;
  data.version_ = BigEndian32(contents, kVersionOffset);
  data.uncompress_ = BigEndian32(contents, kUncompressOffset);
  data.line_size_ = line_size;
  data.sync_time_length_ = static_cast<size_t>(static_cast<const uint8_t*>(nul) - sync_time);
  data.contents_ = std::move(contents);
  return data;
}

// The data file at path, read whole (header and the largest payload at most) and accepted.
std::optional<AddressBookData> AddressBookData::ReadFile(const std::string& path) {
  auto contents = platform::ReadWholeFile(path, kDataFileHeaderSize + kMaxPayloadSize);
  if (!contents) return std::nullopt;
  return FromBytes(std::move(*contents));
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
