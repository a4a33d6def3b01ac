// Tests of the filter as a real process: argument counts, where the command file comes from, which
// directive counts, the exact output, exit status 0 on every path, and the signal set-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installed/fixed_paths.h"
#include "state/command_filter_lock.h"
#include "support/held_lock.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace entry {

namespace {

using testing_support::BackgroundProcess;
using testing_support::HeldLock;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::SignalBit;
using testing_support::SignalMask;
using testing_support::TempDir;
using testing_support::WaitCatchingSignal;
using testing_support::WaitInSyscall;
using testing_support::WriteFile;

const std::string kFilter = std::string(TEST_BINARY_DIR) + "/commandFilter";
// A queue that no state file knows, so a sync that starts ends at its registration.
constexpr char kQueue[] = "entry-test-queue-without-entry";

// The options of a filter start by the scheduler: queue name as argv[0], its language setting.
ProcessOptions FilterOptions(std::optional<std::string> stdin_bytes) {
  ProcessOptions options;
  options.argv0 = kQueue;
  options.env["LANG"] = "en.UTF-8";
  options.stdin_bytes = std::move(stdin_bytes);
  return options;
}

// Arguments 1 to 5 of a filter start, then the extra ones.
std::vector<std::string> FilterArgs(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"42", "user", "title", "1", "job-options"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Expects the quiet, successful end of a filter run with stdout holding exactly out.
void ExpectEnded(const ProcessResult& result, const std::string& out, const std::string& what) {
  EXPECT_EQ(result.term_signal, 0) << what;
  EXPECT_EQ(result.exit_status, 0) << what;
  EXPECT_EQ(result.out, out) << what;
  EXPECT_EQ(result.err, "") << what;
}

class EntryProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info {};
    ASSERT_EQ(stat(kFilter.c_str(), &info), 0) << "the filter is not built at " << kFilter;
  }
  // Runs the filter with seven arguments, the command file holding content.
  ProcessResult RunWithFile(const std::string& content) {
    std::string path = dir_.Path("command-" + std::to_string(++files_));
    WriteFile(path, content);
    return RunProcess(kFilter, FilterArgs({path}), FilterOptions(std::nullopt));
  }
  TempDir dir_;
  int files_ = 0;
};

TEST_F(EntryProcessTest, DirectivesOfTheCommandFile) {
  struct Case {
    const char* what;
    std::string content;
    std::string out;
  };
  const Case cases[] = {
      {"version", "DummyVersion_CommandFiler_Dummy\n", "171\n"},
      {"version without newline", "DummyVersion_CommandFiler_Dummy", "171\n"},
      {"scheduler's header line", "#CUPS-COMMAND\nDummyVersion_CommandFiler_Dummy\n", "171\n"},
      {"blank lines and comments first",
       "\n   \n# comment\n\t# indented comment\n\n  DummyVersion_CommandFiler_Dummy\n", "171\n"},
      {"value after the directive", "DummyVersion_CommandFiler_Dummy some words\n", "171\n"},
      {"only the first directive counts", "DummyVersion_CommandFiler_Dummy\nSyncContacts\n", "171\n"},
      {"version second", "Nothing\nDummyVersion_CommandFiler_Dummy\n", ""},
      {"sync first, version second", "SyncContacts\nDummyVersion_CommandFiler_Dummy\n", ""},
      {"other case", "dummyversion_commandfiler_dummy\n", ""},
      {"characters joined", "DummyVersion_CommandFiler_DummyX\n", ""},
      {"prefix only", "DummyVersion_CommandFiler\n", ""},
      {"commented out", "# DummyVersion_CommandFiler_Dummy\n", ""},
      {"empty file", "", ""},
      {"blank lines only", "\n\n  \n", ""},
      {"unknown directive", "PrintSelfTestPage\n", ""},
  };
  for (const Case& c : cases) ExpectEnded(RunWithFile(c.content), c.out, c.what);
}

// "SyncContacts" reaches the sync job, which ends at its registration here (no state file entry
// for the queue) without a word; the same word in another form never reaches it.
TEST_F(EntryProcessTest, SyncContactsDirectiveEndsQuietly) {
  const char* contents[] = {"SyncContacts\n", "SyncContacts now with words\n", "synccontacts\n",
                            "SyncContactsX\n", "SYNCCONTACTS\n"};
  for (const char* content : contents) ExpectEnded(RunWithFile(content), "", content);
}

// The first thing the sync job does is take the state file's lock. While the test holds that lock,
// a "SyncContacts" filter is seen sleeping in the lock's retry loop; released, it ends quietly.
TEST_F(EntryProcessTest, SyncContactsReachesTheSyncJob) {
  const std::string lock_path = installed::LockFilePath();
  HeldLock lock(lock_path);
  ASSERT_TRUE(lock.held()) << "no staged lock file at " << lock_path << " (build target stage)";

  std::string path = dir_.Path("command");
  WriteFile(path, "SyncContacts and some words\n");
  BackgroundProcess filter(kFilter, FilterArgs({path}), FilterOptions(std::nullopt));
  ASSERT_GT(filter.pid(), 0);
  const bool waited_for_lock = WaitInSyscall(filter.pid(), {SYS_nanosleep, SYS_clock_nanosleep}, -1, 60);
  lock.Release();
  EXPECT_TRUE(waited_for_lock) << "the filter never waited for the state file's lock";
  ExpectEnded(filter.Wait(), "", "sync after the lock was released");
}

// Dispatch compares the whole directive, case and all. With the state file's lock held here, the
// exact directive shows up waiting for the lock (its first step), while every near miss ends
// without waiting: well before the filter's own lock wait would run out, so one that waited would
// be killed and fail. Both probes are bounded waits for a state, not measurements.
TEST_F(EntryProcessTest, OnlyTheExactDirectiveWaitsForTheLock) {
  const std::string lock_path = installed::LockFilePath();
  const char* exact[] = {"SyncContacts\n", "#CUPS-COMMAND\n# comment\n\n  SyncContacts\twords\n"};
  for (const char* content : exact) {
    HeldLock lock(lock_path);
    ASSERT_TRUE(lock.held()) << "no staged lock file at " << lock_path << " (build target stage)";
    const std::string path = dir_.Path("command-" + std::to_string(++files_));
    WriteFile(path, content);
    BackgroundProcess filter(kFilter, FilterArgs({path}), FilterOptions(std::nullopt));
    ASSERT_GT(filter.pid(), 0);
    const bool waited_for_lock = WaitInSyscall(filter.pid(), {SYS_nanosleep, SYS_clock_nanosleep}, -1, 60);
    lock.Release();
    EXPECT_TRUE(waited_for_lock) << "never waited for the lock: " << content;
    ExpectEnded(filter.Wait(), "", content);
  }

  HeldLock lock(lock_path);
  ASSERT_TRUE(lock.held()) << "no staged lock file at " << lock_path << " (build target stage)";
  const char* near_misses[] = {"synccontacts\n",  "SYNCCONTACTS\n",  "SyncContactsX\n",
                               "SyncContact\n",   "syncContacts\n",  "Sync\n",
                               "xSyncContacts\n", "SyncContacts_\n", "SyncContacts.\n"};
  for (const char* content : near_misses) {
    const std::string path = dir_.Path("command-" + std::to_string(++files_));
    WriteFile(path, content);
    ProcessOptions options = FilterOptions(std::nullopt);
    options.timeout_seconds = state::kLockTimeoutSeconds / 2.0;
    ExpectEnded(RunProcess(kFilter, FilterArgs({path}), options), "", content);
  }
}

TEST_F(EntryProcessTest, SixArgumentsReadStandardInput) {
  ExpectEnded(RunProcess(kFilter, FilterArgs(), FilterOptions("DummyVersion_CommandFiler_Dummy\n")), "171\n",
              "version on stdin");
  ExpectEnded(RunProcess(kFilter, FilterArgs(), FilterOptions("# c\n\nDummyVersion_CommandFiler_Dummy x\n")),
              "171\n", "comments on stdin");
  ExpectEnded(RunProcess(kFilter, FilterArgs(), FilterOptions("Other\n")), "", "other directive on stdin");
  ExpectEnded(RunProcess(kFilter, FilterArgs(), FilterOptions(std::nullopt)), "", "stdin is /dev/null");
}

TEST_F(EntryProcessTest, SevenArgumentsReadTheNamedFileOnly) {
  std::string path = dir_.Path("command");
  WriteFile(path, "Other\n");
  // The version directive on standard input is not looked at when a file is named.
  ExpectEnded(RunProcess(kFilter, FilterArgs({path}), FilterOptions("DummyVersion_CommandFiler_Dummy\n")), "",
              "file wins over stdin");
  ExpectEnded(RunProcess(kFilter, FilterArgs({dir_.Path("missing")}), FilterOptions(std::nullopt)), "",
              "missing command file");
  ExpectEnded(RunProcess(kFilter, FilterArgs({dir_.path()}), FilterOptions(std::nullopt)), "",
              "a directory as command file");
}

TEST_F(EntryProcessTest, OtherArgumentCountsDoNothing) {
  std::string path = dir_.Path("command");
  WriteFile(path, "DummyVersion_CommandFiler_Dummy\n");
  const std::string version = "DummyVersion_CommandFiler_Dummy\n";
  ExpectEnded(RunProcess(kFilter, {}, FilterOptions(version)), "", "one argument");
  ExpectEnded(RunProcess(kFilter, {"42", "user", "title", "1"}, FilterOptions(version)), "",
              "five arguments");
  ExpectEnded(RunProcess(kFilter, FilterArgs({path, "extra"}), FilterOptions(version)), "",
              "eight arguments");
  ExpectEnded(RunProcess(kFilter, FilterArgs({path, "extra", "more"}), FilterOptions(version)), "",
              "nine arguments");
}

// While the filter waits to open its command file (a FIFO), it catches SIGTERM and ignores
// SIGPIPE; a SIGTERM then does not end it, and the directive that arrives afterwards still runs.
TEST_F(EntryProcessTest, SigtermIsCaughtAndTheDispatchGoesOn) {
  std::string fifo = dir_.Path("command.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  BackgroundProcess filter(kFilter, FilterArgs({fifo}), FilterOptions(std::nullopt));
  ASSERT_GT(filter.pid(), 0);

  // Wait (bounded) until the handler is installed; it is set before the file is opened.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ASSERT_TRUE(WaitCatchingSignal(filter.pid(), SIGTERM, 60)) << "the filter never caught SIGTERM";
  std::optional<uint64_t> ignored = SignalMask(filter.pid(), "SigIgn");
  ASSERT_TRUE(ignored.has_value());
  EXPECT_TRUE(*ignored & SignalBit(SIGPIPE));
  EXPECT_FALSE(*ignored & SignalBit(SIGTERM));

  filter.Signal(SIGTERM);

  // Open the FIFO's writing end once the filter holds its reading end (bounded wait).
  int writer = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0 || errno != ENXIO) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(writer, 0) << "the filter never opened its command file";
  const std::string directive = "DummyVersion_CommandFiler_Dummy\n";
  EXPECT_EQ(write(writer, directive.data(), directive.size()), static_cast<ssize_t>(directive.size()));
  close(writer);

  ExpectEnded(filter.Wait(), "171\n", "after SIGTERM");
}

// A closed standard output does not end the filter by SIGPIPE.
TEST_F(EntryProcessTest, ClosedStandardOutputIsNoSignal) {
  std::string path = dir_.Path("command");
  WriteFile(path, "DummyVersion_CommandFiler_Dummy\n");
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  close(out_pipe[0]);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    signal(SIGPIPE, SIG_DFL);
    std::vector<std::string> args = FilterArgs({path});
    std::vector<char*> argv = {const_cast<char*>(kQueue)};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(kFilter.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

}  // namespace entry
