// The fault-injection tests' harness: the filter as a process, the staged files and the oracle.
#include "robustness/robustness_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "codec/convert_base64.h"
#include "installed/fixed_paths.h"
#include "support/python.h"
#include "sync/data_file.h"

namespace robustness {

namespace {

// The filter this build made, as the stage target copies it under FILTER_ROOT: the tests run it
// as user lp too, who may not reach the build tree (a clone under a private directory).
const std::string kFilter = std::string(TEST_STAGED_FILTER).empty()
                                ? std::string(TEST_BINARY_DIR) + "/commandFilter"
                                : std::string(TEST_STAGED_FILTER);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files

void PutFile(const std::string& path, const std::string& bytes, mode_t mode) {
  testing_support::WriteFile(path, bytes);
  // A separate chmod, because the mode given at creation is cut by the umask and an existing file
  // keeps the mode it had.
  chmod(path.c_str(), mode);
}

std::string DataFile(uint32_t line_size, size_t payload_size, uint32_t seed) {
  std::string payload;
  payload.reserve(payload_size);
  // The payload depends on nothing but seed and size, so a test can make the same bytes again. The
  // multiplier is odd, so different seeds start from different states, and unsigned overflow
  // simply wraps.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < payload_size; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    // With seed 0, x starts at 1 and becomes 1103527590, whose first byte is 0xC6.
    payload.push_back(static_cast<char>(x >> 16));
  }
  return testing_support::DataFileBytes(
      {.uncompress = 0, .line_size = line_size, .sync_time = "2024-05-01 10:00"}, payload);
}

std::string PayloadOf(const std::string& data_file) {
  // data_file must be at least as long as the header, or substr throws; a file of just the header
  // gives "".
  return data_file.substr(book_sync::kDataFileHeaderSize);
}

std::string StateXml(const std::string& entry_extra, const std::string& top_extra) {
  // entry_extra lands inside the robust-fax entry and top_extra in the outermost dict, so each
  // must be whole key and value pairs. The other queue's entry, the nested Companion dict and the
  // escaped ampersand are surroundings that a comparison with the reference can check.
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
// The property-list oracle

StateCheck CheckState(const std::string& path, const std::string& reference, const std::string& last,
                      const testing_support::TempDir& scratch) {
  // The oracle takes paths, so the reference text is written out first; each call overwrites the
  // one before in the same scratch directory.
  const std::string reference_path = scratch.Path("reference.plist");
  testing_support::WriteFile(reference_path, reference);
  testing_support::ProcessResult run =
      testing_support::RunPlistOracle("state-check", {path, reference_path, kQueue, last});
  StateCheck check;
  check.ok = run.exit_status == 0;
  check.report = run.err + run.out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Split at the first '=', so "a=b=c" gives key a with value "b=c". Lines without one are left
    // out of owned but stay in the report, and owned is filled even when the check failed.
    if (equals != std::string::npos) check.owned[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return check;
}

// ---------------------------------------------------------------------------------------------
// The filter's messages

Messages ParseMessages(const std::string& err) { return testing_support::CheckFilterMessages(err); }

std::optional<std::string> CarriedPayload(const Messages& m) {
  const auto count = m.keywords.find("LineCount");
  if (count == m.keywords.end()) return std::nullopt;
  std::string base64;
  // Lines are numbered from 0 without gaps: a LineCount of 3 needs 0, 1 and 2, and a missing one
  // means that no whole payload was carried.
  for (int i = 0; i < std::stoi(count->second); ++i) {
    const auto line = m.data.find(i);
    if (line == m.data.end()) return std::nullopt;
    base64 += line->second;
  }
  // Size counts the base64 characters, not the decoded bytes: a payload of 3 bytes has Size 4. The
  // comparison is textual, so "04" would not match.
  if (m.keywords.count("Size") == 0 || std::to_string(base64.size()) != m.keywords.at("Size"))
    return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = codec::ConvertBase64::decode(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// ---------------------------------------------------------------------------------------------
// The filter as a process

ErrSetup SmallPipe(bool prefilled) {
  ErrSetup setup;
  // A pipe this small is full after 4096 bytes, so a filter whose messages nobody reads soon
  // blocks in write; prefilled makes it block at its first message.
  setup.pipe_size = 4096;
  setup.prefilled = prefilled;
  return setup;
}

FilterProcess::FilterProcess(const ErrSetup& setup, const std::string& command_file,
                             const std::string& server_root) {
  // With setup.closed no pipe is made and err_fd_ ends up as -1, which StartDraining, CloseReader
  // and the destructor take as nothing to read or close.
  int err_pipe[2] = {-1, -1};
  if (!setup.closed) {
    // Close-on-exec keeps both ends out of the filter and of other children. The copy that dup2
    // puts on descriptor 2 does not have the flag and survives execve.
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    // The size is set before Fill runs, so the filler fills the pipe at its final capacity.
    if (setup.pipe_size > 0) fcntl(err_pipe[1], F_SETPIPE_SZ, setup.pipe_size);
    if (setup.prefilled) prefill_ = Fill(err_pipe[1]);
  }
  // The environment is built from nothing, so the tester's own settings do not reach the filter,
  // apart from the sanitizer options and TMPDIR passed on below. CUPS_SERVER names a socket path
  // that keeps it from a running scheduler.
  std::vector<std::string> env_strings = {"CUPS_SERVER=/nonexistent/socket", "CUPS_SERVERROOT=" + server_root,
                                          "LANG=en.UTF-8", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> arg_strings = {kQueue, "42", "user", "title", "1", "", command_file};
  // The wrapper's words come first, then the queue name, then the filter's path and its arguments:
  // {W, A} gives W A, queue, filter, 42, user and so on. The wrapper thus gets both the name to
  // use as argv[0] and the program to run.
  if (!setup.run_under.empty()) {
    arg_strings.insert(arg_strings.begin() + 1, kFilter);
    arg_strings.insert(arg_strings.begin(), setup.run_under.begin(), setup.run_under.end());
  }
  // These arrays point into the strings above, which must not change from here on. They are built
  // before fork because the child of a process with several threads should not allocate memory.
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
    // The guard matters when open returned 0, 1 or 2 itself: closing it would then take away a
    // standard descriptor.
    if (null_fd > 2) close(null_fd);
    // Groups and gid are dropped before the uid, since a process that has given up root may no
    // longer change them. run_as serves as both uid and gid. Exit 126 tells this failure from a
    // failed execve, which gives 127.
    if (setup.run_as &&
        (setgroups(0, nullptr) != 0 || setgid(*setup.run_as) != 0 || setuid(*setup.run_as) != 0)) {
      _exit(126);
    }
    // An ignored signal stays ignored across execve, so the default is restored here whatever the
    // test runner had set.
    signal(SIGPIPE, SIG_DFL);
    execve(setup.run_under.empty() ? kFilter.c_str() : setup.run_under[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write end, or the drainer would never read end of file and joining
  // it would hang.
  if (!setup.closed) close(err_pipe[1]);
  err_fd_ = err_pipe[0];
}

FilterProcess::~FilterProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    // Wait reaps the killed child and joins the drainer, so the descriptor is closed only when no
    // thread reads from it any more.
    Wait(30);
  }
  StopDraining();
  if (err_fd_ >= 0) close(err_fd_);
}

pid_t FilterProcess::pid() const { return pid_; }

// A SIGTERM sent before the handler is in place would end the process by the default action, so
// tests wait here first.
bool FilterProcess::WaitCatchingSigterm() const { return testing_support::WaitCatchingSignal(pid_, SIGTERM); }

bool FilterProcess::WaitBlockedWriting() const {
  return testing_support::WaitInSyscall(pid_, {SYS_write}, 2);
}

bool FilterProcess::WaitSleeping() const {
  // Both calls are listed because the C library may sleep through either one. Neither works on a
  // descriptor, hence -1 where WaitBlockedWriting gives 2.
  return testing_support::WaitInSyscall(pid_, {SYS_nanosleep, SYS_clock_nanosleep}, -1);
}

void FilterProcess::StartDraining() {
  if (err_fd_ < 0 || drainer_.joinable()) return;
  drainer_ = std::thread([this] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(err_fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // 0 is end of file, which comes once every write end is closed, normally when the filter
      // ends.
      if (n <= 0) break;
      // The lock covers only the append, not the blocking read, so ErrSoFar can look in while the
      // filter is silent.
      std::lock_guard<std::mutex> hold(mutex_);
      err_.append(buffer, static_cast<size_t>(n));
    }
  });
}

std::string FilterProcess::ErrSoFar() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Drops the filler that Fill put in ahead of the filter's messages: with a prefill of 4096 and
  // 4196 bytes read, 100 remain. Until all the filler has been read the answer is "".
  return err_.size() >= prefill_ ? err_.substr(prefill_) : std::string();
}

void FilterProcess::CloseReader() {
  // Joining waits for end of file, so with a drainer running this returns only after the filter
  // has closed its standard error. To take the reader from a live filter, call this before
  // StartDraining.
  StopDraining();
  if (err_fd_ >= 0) close(err_fd_);
  // With -1 the destructor does not close the descriptor again, and the StartDraining in Wait does
  // nothing.
  err_fd_ = -1;
}

void FilterProcess::Signal(int number) const {
  // Once reaped, the pid may belong to another process, so no signal is sent to it.
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

FilterProcess::End FilterProcess::Wait(double timeout_seconds) {
  End end;
  if (pid_ <= 0) return end;
  // Reading starts before the wait, because a filter blocked on a full pipe would never end.
  StartDraining();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // deadline_passed_ limits this to one failure and one SIGKILL; the loop then goes on until
    // waitpid has reaped the child.
    if (!deadline_passed_ && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the filter did not end within " << timeout_seconds << " s; killed";
      kill(pid_, SIGKILL);
      deadline_passed_ = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  // The drainer reads what is left in the pipe up to end of file, so err is complete when it is
  // copied below.
  StopDraining();
  // Only one of the two fields tells the end: a normal exit leaves term_signal at 0, a death by
  // signal gives exit_status -1.
  end.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end.err = ErrSoFar();
  return end;
}

size_t FilterProcess::Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // Without O_NONBLOCK the write to the full pipe would block this process for good. The flags
  // belong to the open pipe that the child shares, so they are put back below; otherwise the
  // filter would get EAGAIN instead of blocking.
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

void FilterProcess::StopDraining() {
  if (drainer_.joinable()) drainer_.join();
}

// ---------------------------------------------------------------------------------------------
// The fixture: saves and restores the staged files, lays out the PPD and the command file.

void RobustnessTest::SetUp() {
  struct stat info {};
  ASSERT_EQ(stat(kFilter.c_str(), &info), 0)
      << "the filter is not built or not staged at " << kFilter << " (build the target `stage`)";
  ASSERT_EQ(stat(installed::LockFilePath().c_str(), &info), 0)
      << "no staged lock file at " << installed::LockFilePath() << " (build the target `stage`)";
  // An absent file is kept as an empty optional, and Restore then makes it absent again.
  saved_state_ = ReadFileIfPresent(StatePath());
  saved_data_ = ReadFileIfPresent(DataPath());
  saved_lock_ = ReadFileIfPresent(LockPath());
  testing_support::MakeDirectories(ServerRoot() + "/ppd");
  // The PPD is named after the queue and lies under the directory that the filter gets as
  // CUPS_SERVERROOT.
  testing_support::WriteFile(ServerRoot() + "/ppd/" + kQueue + ".ppd",
                             testing_support::ReadFile(std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd"));
  testing_support::WriteFile(CommandFile(), "#CUPS-COMMAND\nSyncContacts\n");
  chmod(CommandFile().c_str(), 0644);
}

void RobustnessTest::TearDown() {
  Restore(StatePath(), saved_state_, 0666);
  Restore(DataPath(), saved_data_, 0644);
  // The lock file is put back even when none was saved, as an empty file, because SetUp requires
  // it for the next test.
  Restore(LockPath(), saved_lock_ ? saved_lock_ : std::optional<std::string>(""), 0644);
}

std::string RobustnessTest::StatePath() { return installed::StateFilePath(); }
std::string RobustnessTest::DataPath() { return installed::DataFilePath(); }
std::string RobustnessTest::LockPath() { return installed::LockFilePath(); }
std::string RobustnessTest::ServerRoot() const { return scratch_.Path("etc"); }
std::string RobustnessTest::CommandFile() const { return scratch_.Path("job.command"); }

void RobustnessTest::Prepare(const std::string& state, const std::string& data) {
  // A test may have left a directory here, for which unlink fails with EISDIR; rmdir then removes
  // it if it is empty. Unlinking first also makes PutFile create a new file instead of writing
  // through a link.
  if (unlink(StatePath().c_str()) != 0 && errno == EISDIR) rmdir(StatePath().c_str());
  PutFile(StatePath(), state, 0666);
  PutFile(DataPath(), data, 0644);
}

void RobustnessTest::HoldOldLines(int set, int count) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string lines;
  for (int index = 0; index < count; ++index) {
    std::string name = "*TK" + std::to_string(set) + "DH";
    // Writes index as four digits in base 36, the places being 36 cubed, 36 squared, 36 and 1:
    // index 37 gives 0011. Names stay distinct up to 1679616 lines.
    for (const int place : {46656, 1296, 36, 1}) name += kDigits[index / place % 36];
    lines += name + ": QUJD\n";
  }
  std::string ppd = testing_support::ReadFile(std::string(TEST_SOURCE_DIR) + "/resources/fax.ppd");
  // The lines go in after the first one, because a PPD has to begin with its *PPD-Adobe line. The
  // text is read afresh from the resource, so a second call replaces the earlier lines instead of
  // adding to them.
  ppd.insert(ppd.find('\n') + 1, lines);
  testing_support::WriteFile(ServerRoot() + "/ppd/" + kQueue + ".ppd", ppd);
}

std::unique_ptr<FilterProcess> RobustnessTest::Start(const ErrSetup& setup) {
  return std::make_unique<FilterProcess>(setup, CommandFile(), ServerRoot());
}

StateCheck RobustnessTest::State(const std::string& reference, const std::string& last) const {
  return CheckState(StatePath(), reference, last, scratch_);
}

void RobustnessTest::Restore(const std::string& path, const std::optional<std::string>& content,
                             mode_t mode) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link left by a test counts as not regular, and a
  // file with a second hard link is refused as well; both are replaced below.
  const bool regular = lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
  // A file with unchanged content stays in place and only gets its mode back. Without saved
  // content the path is just removed.
  if (content && regular && ReadFileIfPresent(path) == content) {
    chmod(path.c_str(), mode);
    return;
  }
  if (unlink(path.c_str()) != 0 && errno == EISDIR) rmdir(path.c_str());
  if (content) PutFile(path, *content, mode);
}

void ExpectCleanEnd(const FilterProcess::End& end, const Messages& messages, const std::string& what) {
  EXPECT_EQ(end.term_signal, 0) << what;
  EXPECT_EQ(end.exit_status, 0) << what;
  // The messages are cut to 2000 characters so that a failure stays readable. A filter killed by a
  // signal fails both checks above, as its exit_status is -1.
  EXPECT_EQ(messages.problem, "") << what << "\n" << end.err.substr(0, 2000);
}

}  // namespace robustness
