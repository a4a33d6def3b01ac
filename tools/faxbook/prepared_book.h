// The address book that "faxbook prepare" left in the data file, as the next sync will carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace faxbook {

struct PreparedBook {
  std::string path;  // the data file
  uint64_t payload_bytes = 0;
  uint32_t version = 0;         // the payload's Version
  uint64_t document_bytes = 0;  // the document's length, decoded and checked against Uncompress
  uint32_t line_size = 0;
  int64_t base64_length = 0;  // characters the data lines carry (the set's Size)
  int64_t data_lines = 0;     // data lines the sync writes (the set's LineCount)
  std::string sync_time;
};

// Reads the data file at its fixed path as the filter would accept it and decodes its payload;
// nullopt with a reason in *error when it is missing, the filter would refuse it (the reason names
// why: a link, not a regular file, unreadable, too short, a LineSize out of range, ...), or its
// payload does not decode to a document of Uncompress bytes.
std::optional<PreparedBook> ReadPreparedBook(std::string* error);

}  // namespace faxbook
