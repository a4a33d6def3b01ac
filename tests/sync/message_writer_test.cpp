// Tests of the message writer on real descriptors: write boundaries, closed pipes, interrupted writes.
#include "sync/message_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace book_sync {

namespace {

// The writes that reached the other end of a sequenced-packet socket pair, one string per write(2).
class WriteRecorder {
 public:
  WriteRecorder() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0); }
  ~WriteRecorder() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[0]; }
  // The writes received so far, without waiting for more.
  std::vector<std::string> Take() {
    std::vector<std::string> writes;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = recv(fds_[1], buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (got < 0) break;
      writes.emplace_back(buffer.data(), static_cast<size_t>(got));
    }
    return writes;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A line of length bytes, newline included, made of the letter c.
std::string Line(size_t length, char c) { return std::string(length - 1, c) + "\n"; }

TEST(MessageWriterTest, WritesWholeLinesInBlocksOfAtMost4096Bytes) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < 400; ++i) lines.push_back(Line(1 + (i * 37) % 300, static_cast<char>('a' + i % 26)));
  lines.insert(lines.begin() + 100, Line(4096, 'X'));  // exactly one block
  lines.insert(lines.begin() + 200, Line(5000, 'Y'));  // longer than a block
  lines.insert(lines.begin() + 201, Line(4095, 'Z'));

  WriteRecorder recorder;
  {
    MessageWriter writer(recorder.fd());
    for (const std::string& line : lines) writer.AppendLine(line);
    writer.Flush();
  }
  const std::vector<std::string> writes = recorder.Take();

  // Each write is a run of whole lines, in order, of at most 4096 bytes unless it is one long line.
  size_t next_line = 0;
  for (const std::string& write : writes) {
    size_t offset = 0;
    size_t count = 0;
    while (offset < write.size()) {
      ASSERT_LT(next_line, lines.size());
      ASSERT_EQ(write.compare(offset, lines[next_line].size(), lines[next_line]), 0) << "line " << next_line;
      offset += lines[next_line].size();
      ++next_line;
      ++count;
    }
    if (write.size() > MessageWriter::kBlockSize) {
      EXPECT_EQ(count, 1u) << "a long line shares its write";
    }
  }
  EXPECT_EQ(next_line, lines.size());
  // Lines are gathered: far fewer writes than lines.
  EXPECT_LT(writes.size(), lines.size() / 10);
}

TEST(MessageWriterTest, WritesNothingBeforeAFlushUntilTheBlockIsFull) {
  WriteRecorder recorder;
  MessageWriter writer(recorder.fd());
  writer.AppendLine(Line(4000, 'a'));
  writer.AppendLine(Line(96, 'b'));
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_EQ(writer.pending(), 4096u);
  writer.AppendLine(Line(1, 'c'));  // does not fit: the full block goes out first
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{Line(4000, 'a') + Line(96, 'b')}));
  writer.Flush();
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{Line(1, 'c')}));
  writer.Flush();
  EXPECT_TRUE(recorder.Take().empty());
}

TEST(MessageWriterTest, TheDestructorWritesWhatIsPending) {
  WriteRecorder recorder;
  { MessageWriter(recorder.fd()).AppendLine("INFO: done\n"); }
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"INFO: done\n"}));
}

// With SIGPIPE ignored, writes to a pipe without a reader fail and the writer carries on.
TEST(MessageWriterTest, AClosedPipeIsIgnored) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  {
    MessageWriter writer(fds[1]);
    writer.AppendLine(Line(100, 'a'));
    writer.Flush();
    EXPECT_EQ(writer.pending(), 0u);
    for (int i = 0; i < 100; ++i) writer.AppendLine(Line(200, 'b'));
    writer.AppendLine(Line(9000, 'c'));
  }
  close(fds[1]);
  std::signal(SIGPIPE, previous);

  // A descriptor that is not open at all is ignored the same way.
  MessageWriter closed(-1);
  closed.AppendLine("x\n");
  closed.Flush();
  EXPECT_EQ(closed.pending(), 0u);
}

std::atomic<int> g_interruptions{0};
// Counts an interruption and does nothing else.
void CountInterruption(int) { g_interruptions.fetch_add(1); }

// The system call that thread tid is blocked in (from /proc), or -1 when it is running.
long BlockedSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  in >> first;
  if (first.empty() || first == "running") return -1;
  return std::stol(first);
}

// A write blocked on a full pipe and interrupted by a signal without SA_RESTART is tried again.
TEST(MessageWriterTest, AnInterruptedWriteIsRetried) {
  struct sigaction action {};
  action.sa_handler = CountInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Fill the pipe so that the next write blocks.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string filled;
  const std::string chunk(512, 'f');
  while (write(fds[1], chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) filled += chunk;
  fcntl(fds[1], F_SETFL, 0);

  std::atomic<pid_t> writer_tid{0};
  const std::string message = Line(300, 'm');
  std::thread writer_thread([&] {
    writer_tid = static_cast<pid_t>(syscall(SYS_gettid));
    MessageWriter writer(fds[1]);
    writer.AppendLine(message);
    writer.Flush();
  });
  const pthread_t handle = writer_thread.native_handle();
  while (writer_tid.load() == 0) std::this_thread::yield();

  // Interrupt the blocked write twice, each time only once the thread is blocked in write again.
  // The waits are bounded so that a writer that gave up shows as a failure, not a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto wait_until = [&deadline](const std::function<bool()>& done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  bool blocked_again = true;
  for (int round = 1; round <= 2 && blocked_again; ++round) {
    blocked_again = wait_until([&] { return BlockedSyscall(writer_tid) == SYS_write; });
    if (!blocked_again) break;
    const int before = g_interruptions.load();
    pthread_kill(handle, SIGUSR1);
    wait_until([&] { return g_interruptions.load() != before; });
  }
  if (blocked_again) blocked_again = wait_until([&] { return BlockedSyscall(writer_tid) == SYS_write; });

  // Drain the pipe: the message must still arrive after the filling.
  std::string received;
  std::vector<char> buffer(4096);
  std::thread drain([&] {
    for (;;) {
      const ssize_t got = read(fds[0], buffer.data(), buffer.size());
      if (got <= 0) break;
      received.append(buffer.data(), static_cast<size_t>(got));
    }
  });
  writer_thread.join();
  close(fds[1]);
  drain.join();
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(blocked_again) << "the writer did not go back to its write after an interruption";
  EXPECT_EQ(g_interruptions.load(), 2);
  EXPECT_EQ(received, filled + message);
}

}  // namespace

}  // namespace book_sync
