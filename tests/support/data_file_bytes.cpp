// Building address-book data files for tests.
#include "support/data_file_bytes.h"

#include <algorithm>

#include "sync/data_file.h"

namespace testing_support {
namespace {

// Stores value big-endian in the four bytes at offset of bytes.
void PutBigEndian32(std::string& bytes, size_t offset, uint32_t value) {
  // The first pass shifts by 24, so the most significant byte goes first: 80 is stored as 00 00 00
  // 50. The caller must have sized bytes to at least offset + 4.
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

std::string DataFileBytes(const DataFileHeader& header, std::string_view payload) {
  std::string bytes(book_sync::kDataFileHeaderSize, '\0');
  PutBigEndian32(bytes, book_sync::kVersionOffset, header.version);
  PutBigEndian32(bytes, book_sync::kUncompressOffset, header.uncompress);
  PutBigEndian32(bytes, book_sync::kLineSizeOffset, header.line_size);
  // The gap begins right after the four LineSize bytes.
  std::fill(bytes.begin() + book_sync::kLineSizeOffset + 4, bytes.begin() + book_sync::kSyncTimeOffset,
            header.gap_byte);
  const size_t room = book_sync::kDataFileHeaderSize - book_sync::kSyncTimeOffset;
  // Takes out as many bytes as it puts in, so the header keeps its size and payload starts right
  // behind it.
  bytes.replace(book_sync::kSyncTimeOffset, std::min(header.sync_time.size(), room), header.sync_time, 0,
                room);
  bytes.append(payload);
  return bytes;
}

}  // namespace testing_support
