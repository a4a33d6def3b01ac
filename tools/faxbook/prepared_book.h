// The address book that "faxbook prepare" left in the data file, as the next sync will carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace faxbook {

struct PreparedBook {
  std::string path;  // the data file
  uint64_t payload_bytes = 0;
  uint32_t line_size = 0;
  int64_t base64_length = 0;  // characters the data lines carry (the set's Size)
  int64_t data_lines = 0;     // data lines the sync writes (the set's LineCount)
  std::string sync_time;
};

// Reads the data file at its fixed path as the filter would accept it; nullopt with a reason in
// *error when it is missing or the filter would refuse it.
std::optional<PreparedBook> ReadPreparedBook(std::string* error);

}  // namespace faxbook
