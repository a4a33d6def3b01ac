// Address-book data files for tests, built byte by byte, also with headers the filter refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// The header fields of a data file. Any values go, also ones the reader refuses.
struct DataFileHeader {
  uint32_t version = 1;
  uint32_t uncompress = 2;
  uint32_t line_size = 80;
  // Written at its offset with NULs after it; a text that reaches the header's end is cut there and
  // leaves the header without a NUL.
  std::string sync_time = "2024-05-01 10:20:30";
  // The bytes between LineSize and SyncTime, which no reader looks at.
  char gap_byte = '\0';
};

// A data file: the 256-byte header (big-endian numbers, the SyncTime text) followed by payload.
std::string DataFileBytes(const DataFileHeader& header, std::string_view payload);

}  // namespace testing_support
