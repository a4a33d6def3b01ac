// Whole files in memory: reading a file or an open descriptor whole (with a size cap) and writing a
// buffer whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file's whole content, or nullopt when it is missing, unreadable, not a regular file or
// larger than max_size bytes. Reads through one descriptor and never follows past max_size.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_size);

// The content of the open regular file fd from offset 0 to its end, read without moving the file
// offset; nullopt on a read error or when it holds more than max_size bytes. size_hint, when
// known, reserves the buffer at once.
std::optional<std::vector<uint8_t>> ReadFromStart(int fd, size_t max_size, size_t size_hint = 0);

// Whether the open regular file fd holds exactly expected, from offset 0 to its end; read in chunks
// without moving the file offset, so it costs no buffer of the file's size. False on a read error.
bool HoldsExactly(int fd, std::string_view expected);

// Writes all of bytes to fd from offset onward, retrying interrupted writes and continuing partial
// ones; false when a write fails (errno tells why, unless a write made no progress).
bool WriteAllAt(int fd, std::string_view bytes, off_t offset = 0);

}  // namespace platform
