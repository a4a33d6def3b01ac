// Shared pieces of the state-room tests: a scratch lock and state file, the plistlib oracle's writing
// and checking of property lists, and child processes that hold the lock or run code.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "state/command_filter_info.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"

namespace state {

namespace state_test {

// Writes the Python value expr to path with plistlib, as "xml" or "binary", keys in the order given.
inline void WritePlist(const std::string& path, const std::string& expr, const std::string& format = "xml") {
  testing_support::ProcessResult result = testing_support::RunPlistOracle("write", {path, format, expr});
  ASSERT_EQ(result.exit_status, 0) << "plistlib could not write " << expr << ": " << result.err;
}

// Whether the Python expression check holds for the plist at path (d) and the one at before (b);
// the oracle's expression scope (same(), others_same(), ...) is in tests/support/plist_oracle.py.
inline ::testing::AssertionResult PlistHolds(const std::string& path, const std::string& check,
                                             const std::string& before = "-") {
  testing_support::ProcessResult result = testing_support::RunPlistOracle("check", {path, before, check});
  if (result.exit_status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.err;
}

// The permission bits (with set-id and sticky bits) of path, or -1 when it cannot be stat'ed.
inline int ModeBits(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Whether path exists (without following a link).
inline bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A scratch directory with an empty lock file and the path of a state file (not yet created).
class StateFiles {
 public:
  StateFiles() {
    where_.lock_file = dir_.Path("commandFilterKey1.plist");
    where_.state_file = dir_.Path("commandFilter.xml");
    testing_support::WriteFile(where_.lock_file, std::string());
  }
  const StateFileLocation& where() const { return where_; }
  const std::string& state() const { return where_.state_file; }
  const std::string& lock() const { return where_.lock_file; }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

 private:
  testing_support::TempDir dir_;
  StateFileLocation where_;
};

// Seconds on the monotonic clock, comparable between processes.
inline double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Writes all of the bytes to fd, retrying short writes.
inline void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads exactly size bytes from fd; returns whether they all came.
inline bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Another process that takes the exclusive flock on a file and holds it: for hold_seconds, then
// releases it and reports the monotonic time of the release; or, with a negative hold, until
// the holder is destroyed (the process is then killed).
class LockHolder {
 public:
  LockHolder(const std::string& path, double hold_seconds) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
      char ready = 'L';
      WriteAll(fds[1], &ready, 1);
      if (hold_seconds < 0) {
        for (;;) pause();
      }
      usleep(static_cast<useconds_t>(hold_seconds * 1e6));
      close(fd);
      double released = MonotonicSeconds();
      WriteAll(fds[1], &released, sizeof released);
      _exit(0);
    }
    close(fds[1]);
    pipe_ = fds[0];
    char ready = 0;
    EXPECT_TRUE(ReadAll(pipe_, &ready, 1) && ready == 'L') << "the holder did not take the lock";
  }
  ~LockHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Waits for the release and returns its monotonic time; -1 when the holder did not report one.
  double ReleaseTime() {
    double released = -1;
    if (!ReadAll(pipe_, &released, sizeof released)) return -1;
    return released;
  }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

// Runs body in a child process and returns its exit status (-1 when killed). A child that has not
// ended after timeout_seconds is killed, so a hang shows as -1 instead of stopping the suite.
inline int RunInChild(const std::function<int()>& body, double timeout_seconds = 20) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  if (pid < 0) return -2;
  double deadline = MonotonicSeconds() + timeout_seconds;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (MonotonicSeconds() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace state_test

}  // namespace state
