// The state file changed by someone else while the filter waits for the lock between two of its
// operations: deleted, truncated, replaced by another property list (with a cancel request, in the
// binary encoding), or by a link, a FIFO or a directory. The filter must end normally, follow
// the message rules, never create the file, never write through a link, and lose nothing of what
// the replacement holds. Also: the filter killed at each call of its state-file rewrite, and a
// state file it may read but not write.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "robustness/robustness_harness.h"
#include "support/python.h"

namespace robustness {
namespace {

using testing_support::ProcessResult;

// The binary property-list form of an XML one, made by plistlib.
std::string BinaryForm(const std::string& xml, const testing_support::TempDir& scratch) {
  const std::string path = scratch.Path("binary.plist");
  testing_support::WriteFile(path, xml);
  ProcessResult run = testing_support::RunPlistOracle("redump", {path, path, "binary"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return testing_support::ReadFile(path);
}

class StateFileFaults : public RobustnessTest {
 protected:
  // A run of the filter under strace that kills it with SIGKILL at the system call call names
  // ("pwrite64:when=2": the second pwrite64), the filter's argv[0] kept.
  static ErrSetup KilledAtCall(const std::string& call) {
    std::string injection = call;
    injection.insert(injection.find(':'), ":signal=KILL");
    ErrSetup setup;
    setup.run_under = {"/usr/bin/strace",
                       "-f",
                       "-qq",
                       "-o",
                       "/dev/null",
                       "-e",
                       "inject=" + injection,
                       "--",
                       "/bin/bash",
                       "-c",
                       "exec -a \"$0\" \"$@\""};
    return setup;
  }
};

TEST_F(StateFileFaults, ChangedWhileTheFilterWaitsForTheLock) {
  const std::string original =
      StateXml("\t\t\t<key>DeleteLineInfo</key><array><integer>1</integer></array>\n");
  const std::string data = DataFile(80, 150000);
  const std::string replacement =
      StateXml("\t\t\t<key>LineMaxCount</key><integer>4</integer>\n", "\t<key>Fresh</key><true/>\n");
  const std::string with_cancel = StateXml("", "\t<key>Cancel</key><string>CANCEL</string>\n");
  const std::string victim = scratch_.Path("victim.plist");

  enum class After { kGone, kSameBytes, kReplacement, kVictimUntouched };
  struct Case {
    const char* what;
    std::function<void()> change;
    After after;
    std::string expected;  // the bytes (kSameBytes) or the reference of the oracle (kReplacement)
    bool committed;
  };
  const std::string path = StatePath();
  const Case cases[] = {
      {"deleted", [&] { unlink(path.c_str()); }, After::kGone, "", true},
      {"truncated to nothing", [&] { EXPECT_EQ(truncate(path.c_str(), 0), 0); }, After::kSameBytes, "", true},
      {"truncated halfway", [&] { PutFile(path, original.substr(0, original.size() / 2), 0666); },
       After::kSameBytes, original.substr(0, original.size() / 2), true},
      {"replaced by another state file",
       [&] {
         unlink(path.c_str());
         PutFile(path, replacement, 0644);
       },
       After::kReplacement, replacement, true},
      {"replaced by a binary one with a cancel request",
       [&] {
         unlink(path.c_str());
         PutFile(path, BinaryForm(with_cancel, scratch_), 0600);
       },
       After::kReplacement, with_cancel, false},
      {"replaced by a symbolic link",
       [&] {
         PutFile(victim, original, 0666);
         unlink(path.c_str());
         EXPECT_EQ(symlink(victim.c_str(), path.c_str()), 0);
       },
       After::kVictimUntouched, original, true},
      {"replaced by a hard link",
       [&] {
         PutFile(victim, original, 0666);
         unlink(path.c_str());
         EXPECT_EQ(link(victim.c_str(), path.c_str()), 0);
       },
       After::kVictimUntouched, original, true},
      {"replaced by a FIFO",
       [&] {
         unlink(path.c_str());
         EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
       },
       After::kGone, "", true},
      {"replaced by a directory",
       [&] {
         unlink(path.c_str());
         EXPECT_EQ(mkdir(path.c_str(), 0777), 0);
       },
       After::kGone, "", true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(original, data);
    std::unique_ptr<FilterProcess> filter = Start(SmallPipe());
    // Blocked on the full pipe in the data-line pass: registration and the stale-line read are done.
    ASSERT_TRUE(filter->WaitBlockedWriting());
    {
      HeldLock lock(LockPath());
      // A second passes, so the next data line whose index is a multiple of 10 brings a progress
      // save, which then waits for this lock; the file changes only once the filter waits.
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      filter->StartDraining();
      ASSERT_TRUE(filter->WaitSleeping());
      c.change();
    }
    const FilterProcess::End end = filter->Wait();
    const Messages messages = ParseMessages(end.err);
    ExpectCleanEnd(end, messages, c.what);
    EXPECT_EQ(messages.committed, c.committed);
    if (c.committed) {
      EXPECT_EQ(CarriedPayload(messages), PayloadOf(data));
    }

    struct stat info {};
    switch (c.after) {
      case After::kGone:
        if (lstat(path.c_str(), &info) == 0) {
          EXPECT_FALSE(S_ISREG(info.st_mode)) << "the filter made a state file";
        }
        break;
      case After::kSameBytes:
        EXPECT_EQ(ReadFileIfPresent(path), c.expected);
        break;
      case After::kReplacement: {
        const StateCheck state = State(c.expected, "yes");
        EXPECT_TRUE(state.ok) << state.report;
        EXPECT_EQ(ReadFileIfPresent(path).value_or("").rfind("<?xml", 0), 0u) << "not rewritten as XML";
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666u);
        break;
      }
      case After::kVictimUntouched:
        EXPECT_EQ(ReadFileIfPresent(victim), c.expected) << "written through a link";
        break;
    }
  }
}

// The filter killed at a call of its in-place rewrite (strace delivers SIGKILL as the call is
// entered, so the call itself never runs): whatever moment it is, the file reads as a property
// list with everything of the companion's. The entry holds a long value of the filter's own, so the
// progress save at the end shrinks the file and the rewrite ends with a cut.
TEST_F(StateFileFaults, KilledAtEachCallOfTheRewrite) {
  const std::string original =
      StateXml("\t\t\t<key>RatioCount</key><string>" + std::string(3000, '7') + "</string>\n");
  const std::string data = DataFile(80, 20000);
  const char* const calls[] = {"pwrite64:when=1",  "pwrite64:when=2", "fallocate:when=1", "fallocate:when=2",
                               "ftruncate:when=1", "fchmod:when=1",   "fchmod:when=2"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    Prepare(original, data);
    std::unique_ptr<FilterProcess> filter = Start(KilledAtCall(call));
    filter->StartDraining();
    const FilterProcess::End end = filter->Wait();
    if (end.term_signal == 0) {
      // The run had fewer such calls: it ended as usual.
      ExpectCleanEnd(end, ParseMessages(end.err), call);
    } else {
      EXPECT_EQ(end.term_signal, SIGKILL);
    }
    const StateCheck state = State(original, "any");
    EXPECT_TRUE(state.ok) << state.report;
  }
}

// The same for the progress saves of a stale-line pass, which after the first one rewrite only what
// changed: the saves at 50 and 100 blanked lines (a longer count: the document from its first
// changed byte on, padded, then cut) and at 150 (the same length: the changed digits alone).
// Registration and the first save are the first two pwrite64 calls.
TEST_F(StateFileFaults, KilledAtEachCallOfAPartialRewrite) {
  std::string stale =
      "\t\t\t<key>ABSetNumber</key><integer>0</integer><key>LineMaxCount</key><integer>200</integer>"
      "\n\t\t\t<key>DeleteLineInfo</key><array>";
  for (int i = 0; i < 200; ++i) stale += "<integer>" + std::to_string(i) + "</integer>";
  stale += "</array>\n";
  const std::string original = StateXml(stale);
  const std::string data = DataFile(80, 100);
  const char* const calls[] = {"pwrite64:when=3",  "pwrite64:when=4",  "pwrite64:when=5",
                               "fallocate:when=3", "fallocate:when=5", "fchmod:when=4"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    Prepare(original, data);
    HoldOldLines(0, 200);
    std::unique_ptr<FilterProcess> filter = Start(KilledAtCall(call));
    filter->StartDraining();
    const FilterProcess::End end = filter->Wait();
    EXPECT_EQ(end.term_signal, SIGKILL) << "the run had fewer such calls";
    const StateCheck state = State(original, "any");
    EXPECT_TRUE(state.ok) << state.report;
  }
}

// A state file of another user's that the filter may read but not write (0644): the sync runs to
// its commit with the file untouched, and a cancel request in it still ends the sync.
TEST_F(StateFileFaults, ReadOnlyStateFileOfAnotherUser) {
  const passwd* lp = getpwnam("lp");
  if (getuid() != 0 || lp == nullptr) GTEST_SKIP() << "running the filter as user lp needs root";
  const std::string data = DataFile(80, 150000);
  const std::string plain = StateXml();
  const std::string with_cancel = StateXml("", "\t<key>Cancel</key><string>Cancel</string>\n");
  struct Case {
    const char* what;
    const std::string& state;
    bool committed;
  };
  const Case cases[] = {{"no cancel request", plain, true}, {"a cancel request", with_cancel, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.state, data);
    chmod(StatePath().c_str(), 0644);
    ErrSetup setup = SmallPipe();
    setup.run_as = lp->pw_uid;
    std::unique_ptr<FilterProcess> filter = Start(setup);
    // Blocked in its data lines, so the registration went through; a second passes, so a progress
    // save comes once it goes on.
    ASSERT_TRUE(filter->WaitBlockedWriting());
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    filter->StartDraining();
    const FilterProcess::End end = filter->Wait();
    const Messages messages = ParseMessages(end.err);
    ExpectCleanEnd(end, messages, c.what);
    EXPECT_FALSE(messages.data.empty()) << "the sync ended before its data lines";
    EXPECT_EQ(messages.committed, c.committed);
    if (c.committed) {
      EXPECT_EQ(CarriedPayload(messages), PayloadOf(data));
    }
    EXPECT_EQ(ReadFileIfPresent(StatePath()), c.state) << "a read-only state file was changed";
  }
}

}  // namespace
}  // namespace robustness
