// Shared pieces of the state-room tests: a scratch lock and state file, python3's plistlib as the
// independent property-list oracle, and child processes that hold the lock or run code.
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

namespace state_test {

// The oracle: "write PATH xml|binary EXPR" stores a Python value with plistlib; "check PATH BEFORE
// EXPR" loads PATH as d (and BEFORE, when not "-", as b) and exits 1 unless EXPR is true.
// same() compares by kind and bits (so -0.0, 1 and True differ); a UID compares equal to the
// CF$UID dictionary that the XML form carries.
inline constexpr char kOracle[] = R"PY(
import datetime, plistlib, struct, sys

def canon(v):
    if isinstance(v, bool): return ('bool', v)
    if isinstance(v, int): return ('int', v)
    if isinstance(v, float): return ('real', struct.pack('>d', v))
    if isinstance(v, str): return ('str', v)
    if isinstance(v, (bytes, bytearray)): return ('data', bytes(v))
    if isinstance(v, datetime.datetime): return ('date', v.isoformat())
    if isinstance(v, plistlib.UID): return canon({'CF$UID': v.data})
    if isinstance(v, list): return ('array', tuple(canon(x) for x in v))
    if isinstance(v, dict): return ('dict', tuple(sorted((k, canon(x)) for k, x in v.items())))
    raise TypeError(type(v))

def same(x, y): return canon(x) == canon(y)

OWNED = ('JobID', 'pid', 'LineIndex', 'RatioCount', 'LastReply')

def without(d, keys): return {k: v for k, v in d.items() if k not in keys}

def first(d, name):
    for i, e in enumerate(d['QueueArray']):
        if isinstance(e, dict) and e.get('QueueName') == name: return i
    raise KeyError(name)

def others_same(b, d, index):
    """Everything but the owned keys of QueueArray[index] is as before."""
    if not same(without(b, ['QueueArray']), without(d, ['QueueArray'])): return False
    qb, qd = b['QueueArray'], d['QueueArray']
    if len(qb) != len(qd): return False
    for i, (x, y) in enumerate(zip(qb, qd)):
        if i == index:
            if not same(without(x, OWNED), without(y, OWNED)): return False
        elif not same(x, y): return False
    return True

def is_int(v): return isinstance(v, int) and not isinstance(v, bool)

def nested(depth):
    v = 'bottom'
    for i in range(depth): v = [v] if i % 2 else {'level%d' % i: v}
    return v

def exotic(with_uid):
    x = {
        'date': datetime.datetime(1999, 12, 31, 23, 59, 59),
        'early': datetime.datetime(999, 5, 6, 7, 8, 9),
        'late': datetime.datetime(2100, 2, 28, 0, 0, 1),
        'data': bytes(range(256)), 'nodata': b'',
        'pi': 3.141592653589793, 'tiny': 5e-324, 'negzero': -0.0, 'huge': 1.7976931348623157e308,
        'third': 1 / 3, 'whole': 2.0, 'inf': float('inf'), 'ninf': float('-inf'),
        'u64max': 2**64 - 1, 'above_i64': 2**63, 'i64min': -2**63, 'i64max': 2**63 - 1, 'minus1': -1, 'zero': 0,
        'yes': True, 'no': False,
        'unicode': 'Gr\u00fc\u00dfe \u65e5\u672c\u8a9e \U0001F600 \u00e9',
        'markup': 'tab\there\nline\r\nCR\r & <amp> "q" \'a\' ]]> &amp;',
        'spaces': '   ', 'padded': '  x  ', 'empty': '',
        'nested': [[[{'deep': [1, {'x': [b'\x00\xff', -0.0, 'y']}]}]]],
        'noarray': [], 'nodict': {},
        'tower': nested(60),
        '\u952e': 'unicode key', '': 'empty key', 'k&<>': 'markup key',
    }
    x['uid'] = plistlib.UID(2**40 + 3) if with_uid else {'CF$UID': 2**40 + 3}
    return x

cmd = sys.argv[1]
if cmd == 'write':
    fmt = plistlib.FMT_BINARY if sys.argv[3] == 'binary' else plistlib.FMT_XML
    with open(sys.argv[2], 'wb') as f:
        plistlib.dump(eval(sys.argv[4]), f, fmt=fmt, sort_keys=False)
elif cmd == 'check':
    with open(sys.argv[2], 'rb') as f: raw = f.read()
    d = plistlib.loads(raw)
    if sys.argv[3] != '-':
        with open(sys.argv[3], 'rb') as f: b = plistlib.load(f)
    if not eval(sys.argv[4]):
        sys.stderr.write('check failed: %s\nfile: %r\n' % (sys.argv[4], d))
        sys.exit(1)
)PY";

// Runs the oracle with args; the test fails when python3 does.
inline testing_support::ProcessResult Oracle(const std::vector<std::string>& args) {
  return testing_support::RunPython(kOracle, args);
}

// Writes the Python value expr to path with plistlib, as "xml" or "binary".
inline void WritePlist(const std::string& path, const std::string& expr, const std::string& format = "xml") {
  testing_support::ProcessResult result = Oracle({"write", path, format, expr});
  ASSERT_EQ(result.exit_status, 0) << "plistlib could not write " << expr << ": " << result.err;
}

// Whether the Python expression check holds for the plist at path (d) and the one at before (b).
inline ::testing::AssertionResult PlistHolds(const std::string& path, const std::string& check,
                                             const std::string& before = "-") {
  testing_support::ProcessResult result = Oracle({"check", path, before, check});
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
