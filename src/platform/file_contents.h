// Whole files in memory: reading a file or an open descriptor whole (with a size cap) and writing a
// buffer whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

// The file's whole content, or the error that names the path and its cause: the open's errno (step
// "open": missing, permission, ...), kNotRegularFile (a directory, a FIFO or a device, which is
// never waited on), kTooLarge when fstat tells more than max_size bytes (nothing read) or the file
// grows past it while it is read, a read's errno (step "read"). Reads through one descriptor and
// never past max_size.
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_size);
// The same, as text (for readers that take the bytes as a string).
Result<std::string> ReadWholeTextFile(const std::string& path, size_t max_size);

// The content of the open regular file fd from offset 0 to its end, read without moving the file
// offset; the error (without a path, which the caller knows) is a read's errno (step "read") or
// kTooLarge when it holds more than max_size bytes. size_hint, when known, reserves the buffer at
// once.
Result<std::vector<uint8_t>> ReadFromStart(int fd, size_t max_size, size_t size_hint = 0);

// Whether the open regular file fd holds exactly expected, from offset 0 to its end; read in chunks
// without moving the file offset, so it costs no buffer of the file's size. False on a read error.
bool HoldsExactly(int fd, std::string_view expected);

// Writes all of bytes to fd from offset onward, retrying interrupted writes and continuing partial
// ones; false when a write fails (errno tells why, unless a write made no progress).
bool WriteAllAt(int fd, std::string_view bytes, off_t offset = 0);

}  // namespace platform
