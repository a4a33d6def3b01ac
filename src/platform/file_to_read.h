// A regular file opened to be read whole: the open and the checks that every whole-file reader
// shares, so that each refuses the same files in the same words.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"
#include "platform/file_descriptor.h"

namespace platform {

// An open regular file and the size its fstat told.
struct FileToRead {
  FileDescriptor file;
  size_t size = 0;
};

// The regular file at path opened for reading (O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, so
// that a FIFO is never waited on; links are followed), or the Error that names the path: the
// open's errno (step "open": missing, permission, ...), the fstat's (step "examine"),
// kNotRegularFile (step "read": a directory, a FIFO, a device, a socket) or kTooLarge (step
// "read") when the descriptor's fstat tells more than max_size bytes.
Result<FileToRead> OpenFileToRead(const std::string& path, size_t max_size);

}  // namespace platform
