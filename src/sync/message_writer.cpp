// The filter's messages to standard error, written as whole lines in blocks of at most 4096 bytes.
#include "sync/message_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace book_sync {

// Writes what is still pending.
MessageWriter::~MessageWriter() { Flush(); }

// Adds one whole line to the block, writing the block first when the line does not fit; a line
// longer than the block goes out alone.
void MessageWriter::AppendLine(std::string_view line) {
  if (line.empty()) {
    return;
  }
  if (line.size() > kBlockSize - used_) {
    Flush();
  }
  if (line.size() > kBlockSize) {
    WriteAll(line.data(), line.size());
    return;
  }
  std::memcpy(block_ + used_, line.data(), line.size());
  used_ += line.size();
}

// Writes the pending lines and empties the block.
void MessageWriter::Flush() {
  if (used_ == 0) {
    return;
  }
  WriteAll(block_, used_);
  used_ = 0;
}

// Writes all of bytes, retrying EINTR, waiting on EAGAIN and continuing partial writes; any other
// error drops the rest.
void MessageWriter::WriteAll(const char* bytes, size_t size) const {
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiter{fd_, POLLOUT, 0};
      if (poll(&waiter, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return;
  }
}

}  // namespace book_sync
