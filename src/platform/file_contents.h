// Reading a whole file into memory (dataWithContentsOfFile:), with a size cap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The file's whole content, or nullopt when it is missing, unreadable, not a regular file or
// larger than max_size bytes. Reads through one descriptor and never follows past max_size.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_size);

}  // namespace platform
