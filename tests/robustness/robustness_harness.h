// The harness of the fault-injection tests: the real filter binary with its staged fixed paths, a
// standard error pipe the test controls (its size, bytes already in it, when it is read), the
// state file's lock held by the test, and checks of what the filter leaves behind.
//
// The filter's fixed paths (state file, data file, lock file) are shared by every test of this
// build, so each test saves them at its start and puts them back at its end. The queue's PPD comes
// from CUPS_SERVERROOT/ppd/QUEUE.ppd: with CUPS_SERVER naming a socket that does not exist, the
// CUPS library links that file without connecting.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/convert_base64.h"
#include "installed/fixed_paths.h"
#include "support/data_file_bytes.h"
#include "support/held_lock.h"
#include "support/message_rules.h"
#include "support/process.h"
#include "support/python.h"
#include "support/temp_dir.h"
#include "sync/data_file.h"

namespace robustness {

inline const std::string kFilter = std::string(TEST_BINARY_DIR) + "/commandFilter";
inline constexpr char kQueue[] = "robust-fax";

using testing_support::HeldLock;
using testing_support::ReadFileIfPresent;

// ---------------------------------------------------------------------------------------------
// Files

// Replaces path with bytes (written in place when it exists) and sets its mode.
inline void PutFile(const std::string& path, const std::string& bytes, mode_t mode) {
  testing_support::WriteFile(path, bytes);
  chmod(path.c_str(), mode);
}

// A data file: big-endian Version 1, Uncompress 0 and line_size, SyncTime "2024-05-01 10:00",
// then payload_size bytes of a pattern that depends on seed.
inline std::string DataFile(uint32_t line_size, size_t payload_size, uint32_t seed = 1) {
  std::string payload;
  payload.reserve(payload_size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < payload_size; ++i) {
    x = x * 1103515245u + 12345u;
    payload.push_back(static_cast<char>(x >> 16));
  }
  return testing_support::DataFileBytes(
      {.uncompress = 0, .line_size = line_size, .sync_time = "2024-05-01 10:00"}, payload);
}

// The payload of a data file made by DataFile.
inline std::string PayloadOf(const std::string& data_file) { return data_file.substr(kDataFileHeaderSize); }

// A state file (XML) with a key of the companion's at the top, another queue's entry and the
// queue's entry with companion keys; entry_extra and top_extra are spliced into the entry and the
// top-level dictionary.
inline std::string StateXml(const std::string& entry_extra = "", const std::string& top_extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CompanionVersion</key><string>4.2 &amp; more</string>\n"
         "\t<key>Written</key><date>2024-05-01T10:00:00Z</date>\n" +
         top_extra +
         "\t<key>QueueArray</key>\n\t<array>\n"
         "\t\t<dict><key>QueueName</key><string>other-fax</string><key>JobID</key><integer>9</integer>"
         "<key>LineIndex</key><string>3</string></dict>\n"
         "\t\t<dict>\n\t\t\t<key>QueueName</key><string>robust-fax</string>\n"
         "\t\t\t<key>Companion</key><dict><key>blob</key><data>AAEC/w==</data><key>n</key><real>2.5</real></"
         "dict>\n" +
         entry_extra + "\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
}

// ---------------------------------------------------------------------------------------------
// The property-list oracle (python3's plistlib)

// check AFTER REFERENCE QUEUE LAST: AFTER must be a property list whose every key but the five the
// filter owns in QUEUE's first entry equals REFERENCE's; LAST is "yes" (LastReply must be set),
// "no" (no owned key may differ from REFERENCE) or "any". Prints the queue's entry as key=value
// lines of the owned keys. Exit 1 with a reason on any mismatch.
inline constexpr char kOracle[] = R"PY(
import plistlib, sys
after_path, reference_path, queue, last = sys.argv[1:5]
OWNED = ('JobID', 'pid', 'LineIndex', 'RatioCount', 'LastReply')
def load(path):
    with open(path, 'rb') as f:
        return plistlib.load(f)
def index(d):
    for i, e in enumerate(d.get('QueueArray', [])):
        if isinstance(e, dict) and e.get('QueueName') == queue:
            return i
    return -1
def strip(d, i):
    d = dict(d)
    if i >= 0:
        qa = list(d['QueueArray'])
        qa[i] = {k: v for k, v in qa[i].items() if k not in OWNED}
        d['QueueArray'] = qa
    return d
try:
    after = load(after_path)
except Exception as e:
    sys.exit('not a property list: %r' % e)
reference = load(reference_path)
i = index(reference)
if index(after) != i:
    sys.exit('the queue entry moved')
if strip(after, i) != strip(reference, i):
    sys.exit('keys of the companion changed:\n%r\n%r' % (strip(after, i), strip(reference, i)))
entry = after['QueueArray'][i] if i >= 0 else {}
if last == 'yes' and entry.get('LastReply') != 'LastReply':
    sys.exit('no end mark: %r' % entry)
if last == 'no' and any(entry.get(k) != reference['QueueArray'][i].get(k) for k in OWNED):
    sys.exit('owned keys changed: %r' % entry)
for k in OWNED:
    if k in entry:
        print('%s=%s' % (k, entry[k]))
)PY";

// What the oracle says of the state file: ok, and the owned keys of the queue's entry.
struct StateCheck {
  bool ok = false;
  std::string report;                        // the oracle's complaint when not ok
  std::map<std::string, std::string> owned;  // e.g. "LineIndex" -> "12"
};

// Runs the oracle on the state file at path against the reference text (see kOracle).
inline StateCheck CheckState(const std::string& path, const std::string& reference, const std::string& last,
                             const testing_support::TempDir& scratch) {
  const std::string reference_path = scratch.Path("reference.plist");
  testing_support::WriteFile(reference_path, reference);
  testing_support::ProcessResult run =
      testing_support::RunPython(kOracle, {path, reference_path, kQueue, last});
  StateCheck check;
  check.ok = run.exit_status == 0;
  check.report = run.err + run.out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) check.owned[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return check;
}

// ---------------------------------------------------------------------------------------------
// The filter's messages

// What the filter wrote on standard error, checked line by line (see CheckFilterMessages).
using Messages = testing_support::FilterMessages;

// Checks the filter's standard error by the message rules and gathers what its lines set.
inline Messages ParseMessages(const std::string& err) { return testing_support::CheckFilterMessages(err); }

// The bytes that data lines 0 .. LineCount - 1 carry, decoded; nullopt when one is missing.
inline std::optional<std::string> CarriedPayload(const Messages& m) {
  const auto count = m.keywords.find("LineCount");
  if (count == m.keywords.end()) return std::nullopt;
  std::string base64;
  for (int i = 0; i < std::stoi(count->second); ++i) {
    const auto line = m.data.find(i);
    if (line == m.data.end()) return std::nullopt;
    base64 += line->second;
  }
  if (m.keywords.count("Size") == 0 || std::to_string(base64.size()) != m.keywords.at("Size"))
    return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = ConvertBase64::decode(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// ---------------------------------------------------------------------------------------------
// The filter as a process

// How the filter's standard error is set up.
struct ErrSetup {
  bool closed = false;     // start the filter with descriptor 2 closed
  int pipe_size = 0;       // the pipe's capacity (F_SETPIPE_SZ) when above 0
  bool prefilled = false;  // the test fills the pipe before the start, so the first line blocks
  bool close_stdout = false;
  bool close_stdin = false;
  std::optional<uid_t> run_as;  // user (and group of the same number) to run the filter as
};

// A standard error pipe of one page (4096 bytes), optionally full before the filter starts.
inline ErrSetup SmallPipe(bool prefilled = false) {
  ErrSetup setup;
  setup.pipe_size = 4096;
  setup.prefilled = prefilled;
  return setup;
}

class FilterProcess {
 public:
  // Starts the filter for the queue with the command file at command_file, the PPD found under
  // server_root.
  FilterProcess(const ErrSetup& setup, const std::string& command_file, const std::string& server_root) {
    int err_pipe[2] = {-1, -1};
    if (!setup.closed) {
      if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
      }
      if (setup.pipe_size > 0) fcntl(err_pipe[1], F_SETPIPE_SZ, setup.pipe_size);
      if (setup.prefilled) prefill_ = Fill(err_pipe[1]);
    }
    std::vector<std::string> env_strings = {"CUPS_SERVER=/nonexistent/socket",
                                            "CUPS_SERVERROOT=" + server_root, "LANG=en.UTF-8",
                                            "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
      if (const char* value = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> arg_strings = {kQueue, "42", "user", "title", "1", "", command_file};
    std::vector<char*> envp, argv;
    for (auto& s : env_strings) envp.push_back(s.data());
    for (auto& s : arg_strings) argv.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      if (setup.closed) {
        close(2);
      } else {
        dup2(err_pipe[1], 2);
      }
      if (setup.close_stdout) close(1);
      if (setup.close_stdin) close(0);
      if (null_fd > 2) close(null_fd);
      if (setup.run_as &&
          (setgroups(0, nullptr) != 0 || setgid(*setup.run_as) != 0 || setuid(*setup.run_as) != 0)) {
        _exit(126);
      }
      signal(SIGPIPE, SIG_DFL);
      execve(kFilter.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (!setup.closed) close(err_pipe[1]);
    err_fd_ = err_pipe[0];
  }

  ~FilterProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait(30);
    }
    StopDraining();
    if (err_fd_ >= 0) close(err_fd_);
  }
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the process catches SIGTERM yet (its handler is installed); a bounded wait.
  bool WaitCatchingSigterm() const { return testing_support::WaitCatchingSignal(pid_, SIGTERM); }
  // Blocked writing to its standard error.
  bool WaitBlockedWriting() const { return testing_support::WaitInSyscall(pid_, {SYS_write}, 2); }
  // Sleeping between two tries of the lock.
  bool WaitSleeping() const {
    return testing_support::WaitInSyscall(pid_, {SYS_nanosleep, SYS_clock_nanosleep}, -1);
  }

  // Reads standard error from now on in the background, until it closes.
  void StartDraining() {
    if (err_fd_ < 0 || drainer_.joinable()) return;
    drainer_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(err_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(mutex_);
        err_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  // Everything read from standard error so far, without the test's own filling.
  std::string ErrSoFar() {
    std::lock_guard<std::mutex> hold(mutex_);
    return err_.size() >= prefill_ ? err_.substr(prefill_) : std::string();
  }
  // Closes the test's end of the standard error pipe: the reader is gone.
  void CloseReader() {
    StopDraining();
    if (err_fd_ >= 0) close(err_fd_);
    err_fd_ = -1;
  }
  void Signal(int number) const {
    if (pid_ > 0 && !reaped_) kill(pid_, number);
  }

  struct End {
    int exit_status = -1;  // -1 when ended by a signal
    int term_signal = 0;
    std::string err;  // standard error, without the test's filling
  };
  // Reads standard error to its end and reaps the process; kills it after timeout_seconds.
  End Wait(double timeout_seconds = 120) {
    End end;
    if (pid_ <= 0) return end;
    StartDraining();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (!deadline_passed_ && std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the filter did not end within " << timeout_seconds << " s; killed";
        kill(pid_, SIGKILL);
        deadline_passed_ = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    StopDraining();
    end.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.err = ErrSoFar();
    return end;
  }

 private:
  // Fills the pipe through fd until it holds no more; returns the bytes written.
  static size_t Fill(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'F');
    size_t total = 0;
    for (;;) {
      const ssize_t n = write(fd, filler.data(), filler.size());
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    fcntl(fd, F_SETFL, flags);
    return total;
  }

  // Waits for the background reader to finish (the pipe closes when the filter ends).
  void StopDraining() {
    if (drainer_.joinable()) drainer_.join();
  }

  pid_t pid_ = -1;
  int err_fd_ = -1;
  size_t prefill_ = 0;
  bool reaped_ = false;
  bool deadline_passed_ = false;
  std::thread drainer_;
  std::mutex mutex_;
  std::string err_;
};

// ---------------------------------------------------------------------------------------------
// The fixture: saves and restores the staged files, lays out the PPD and the command file.

class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info {};
    ASSERT_EQ(stat(kFilter.c_str(), &info), 0) << "the filter is not built at " << kFilter;
    ASSERT_EQ(stat(installed::LockFilePath().c_str(), &info), 0)
        << "no staged lock file at " << installed::LockFilePath() << " (build the target `stage`)";
    saved_state_ = ReadFileIfPresent(StatePath());
    saved_data_ = ReadFileIfPresent(DataPath());
    saved_lock_ = ReadFileIfPresent(LockPath());
    testing_support::MakeDirectories(ServerRoot() + "/ppd");
    testing_support::WriteFile(
        ServerRoot() + "/ppd/" + kQueue + ".ppd",
        testing_support::ReadFile(std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd"));
    testing_support::WriteFile(CommandFile(), "#CUPS-COMMAND\nSyncContacts\n");
    chmod(CommandFile().c_str(), 0644);
  }

  void TearDown() override {
    Restore(StatePath(), saved_state_, 0666);
    Restore(DataPath(), saved_data_, 0644);
    Restore(LockPath(), saved_lock_ ? saved_lock_ : std::optional<std::string>(""), 0644);
  }

  static std::string StatePath() { return installed::StateFilePath(); }
  static std::string DataPath() { return installed::DataFilePath(); }
  static std::string LockPath() { return installed::LockFilePath(); }
  std::string ServerRoot() const { return scratch_.Path("etc"); }
  std::string CommandFile() const { return scratch_.Path("job.command"); }

  // Lays out the state file and the data file of a run.
  void Prepare(const std::string& state, const std::string& data) {
    if (unlink(StatePath().c_str()) != 0 && errno == EISDIR) rmdir(StatePath().c_str());
    PutFile(StatePath(), state, 0666);
    PutFile(DataPath(), data, 0644);
  }

  // Starts the filter with the given standard error set-up.
  std::unique_ptr<FilterProcess> Start(const ErrSetup& setup = {}) {
    return std::make_unique<FilterProcess>(setup, CommandFile(), ServerRoot());
  }

  // The oracle's verdict on the state file against reference (see kOracle).
  StateCheck State(const std::string& reference, const std::string& last) const {
    return CheckState(StatePath(), reference, last, scratch_);
  }

  testing_support::TempDir scratch_;

 private:
  // Puts path back as it was: the same content and the mode given, or removed when it was absent.
  // A regular file that still holds that content is left in place (so is a lock file's inode).
  static void Restore(const std::string& path, const std::optional<std::string>& content, mode_t mode) {
    struct stat info {};
    const bool regular = lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    if (content && regular && ReadFileIfPresent(path) == content) {
      chmod(path.c_str(), mode);
      return;
    }
    if (unlink(path.c_str()) != 0 && errno == EISDIR) rmdir(path.c_str());
    if (content) PutFile(path, *content, mode);
  }

  std::optional<std::string> saved_state_;
  std::optional<std::string> saved_data_;
  std::optional<std::string> saved_lock_;
};

// Expects the ordinary end of a filter run (status 0, no signal) and well-formed messages.
inline void ExpectCleanEnd(const FilterProcess::End& end, const Messages& messages, const std::string& what) {
  EXPECT_EQ(end.term_signal, 0) << what;
  EXPECT_EQ(end.exit_status, 0) << what;
  EXPECT_EQ(messages.problem, "") << what << "\n" << end.err.substr(0, 2000);
}

}  // namespace robustness
