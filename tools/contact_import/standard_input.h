// The contacts given on standard input ("faxbook prepare -"): read whole within a cap, never
// from a terminal.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace tools {

// The bytes of the file descriptor fd (standard input) to its end, or the Error, whose path is
// "standard input": kMalformed when it is a terminal (nobody types a contacts file; Describe
// says how to give one instead), the failed read's (platform::SystemError, with its errno), or
// kTooLarge (platform::TooLargeError) when it holds more than max_bytes: a regular file is refused
// by its size before anything is read and read into a buffer of that size, a pipe is read until
// it passes max_bytes.
platform::Result<std::string> ReadContactsInput(int fd, size_t max_bytes);

}  // namespace tools
