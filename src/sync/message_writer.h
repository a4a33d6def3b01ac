// The one path of the filter's messages to standard error: whole lines in blocks of at most 4096 bytes.
//
// The scheduler reads the filter's standard error through a pipe that it shares with the other
// filters and the backend of the job. A write(2) of at most PIPE_BUF (4096) bytes to a pipe is
// atomic, so lines are gathered in a 4096-byte block and written only as whole lines: a line is
// never split across two writes, and no write is longer than 4096 bytes, except that a line longer
// than the block goes out alone in one write. Interrupted writes are retried and partial writes
// continued; a write that fails (a closed pipe, for instance, with SIGPIPE ignored) drops what was
// pending and is otherwise ignored, so the job carries on.
#pragma once

#include <cstddef>
#include <string_view>

namespace book_sync {

class MessageWriter {
 public:
  // Size of the block and the most that one write(2) carries.
  static constexpr size_t kBlockSize = 4096;

  // A writer to fd, which it does not own.
  explicit MessageWriter(int fd) : fd_(fd) {}
  // Writes what is still pending.
  ~MessageWriter();
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  // Adds one whole line (its newline included) to the block; writes the block first when the
  // line does not fit behind what is pending.
  void AppendLine(std::string_view line);
  // Writes the pending lines in one write(2) and empties the block.
  void Flush();

  // Bytes waiting in the block.
  size_t pending() const { return used_; }

 private:
  // Writes all of bytes with write(2), retrying EINTR and continuing partial writes; gives up
  // quietly on any other error.
  void WriteAll(const char* bytes, size_t size) const;

  int fd_;
  size_t used_ = 0;
  char block_[kBlockSize];
};

}  // namespace book_sync
