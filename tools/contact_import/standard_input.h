// The contacts given on standard input ("faxbook prepare -"): read whole within a cap, never
// from a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tools {

// The bytes of the file descriptor fd (standard input) to its end, or nullopt with a reason in
// *error when it is a terminal (nobody types a contacts file), cannot be read (with the system's
// reason), or holds more than max_bytes ("standard input holds more than 1 GiB, more than a
// contacts file may hold"): a regular file is refused by its size before anything is read and
// read into a buffer of that size, a pipe is read until it passes max_bytes.
std::optional<std::string> ReadContactsInput(int fd, size_t max_bytes, std::string* error);

}  // namespace tools
