// The state file's lock not to be had: the lock file missing, unreadable for the filter's user, or
// the lock held by another process for the whole sync or from just after the registration. Each
// operation then gives up after its bounded wait; the filter ends normally and writes nothing it
// should not.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "robustness/robustness_harness.h"

namespace robustness {
namespace {

class LockFaults : public RobustnessTest {};

// Without the lock the registration fails: no message at all, and the state file stays as it was.
TEST_F(LockFaults, RegistrationGivesUpQuietlyWithoutTheLock) {
  const std::string state = StateXml();
  const passwd* lp = getpwnam("lp");
  struct Case {
    const char* what;
    std::function<void()> before;
    std::optional<uid_t> run_as;
    bool hold_lock;
  };
  const Case cases[] = {
      {"lock file missing", [] { unlink(LockPath().c_str()); }, std::nullopt, false},
      {"lock held by another process throughout", [] {}, std::nullopt, true},
      {"lock file unreadable for the filter's user", [] { chmod(LockPath().c_str(), 0600); },
       lp != nullptr ? std::optional<uid_t>(lp->pw_uid) : std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.run_as && getuid() != 0) continue;  // only root can start the filter as another user
    Prepare(state, DataFile(80, 1000));
    c.before();
    std::optional<HeldLock> lock;
    if (c.hold_lock) lock.emplace(LockPath());
    ErrSetup setup;
    setup.run_as = c.run_as;
    const FilterProcess::End end = Start(setup)->Wait();
    lock.reset();
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(end.term_signal, 0);
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(ReadFileIfPresent(StatePath()), state);
    PutFile(LockPath(), "", 0644);
  }
}

// The lock held from just after the registration to the end: the stale-line read and the progress
// saves give up, so nothing is blanked and the state file keeps the registration only; the set is
// still written and committed.
TEST_F(LockFaults, LockHeldAfterTheRegistrationUntilTheEnd) {
  const std::string state = StateXml(
      "\t\t\t<key>ABSetNumber</key><integer>0</integer><key>LineMaxCount</key><integer>9</integer>\n"
      "\t\t\t<key>DeleteLineInfo</key><array><integer>5</integer><integer>6</integer></array>\n");
  const std::string data = DataFile(80, 200);  // 5 data lines
  Prepare(state, data);
  HoldOldLines(0, 9);  // lines 5 and 6 would be blanked if the list were read
  std::unique_ptr<FilterProcess> filter = Start(SmallPipe(/*prefilled=*/true));
  // Blocked writing its status line: the registration is done, the stale-line read is next.
  ASSERT_TRUE(filter->WaitBlockedWriting());
  const std::string registered = ReadFileIfPresent(StatePath()).value_or("");
  HeldLock lock(LockPath());
  filter->StartDraining();
  const FilterProcess::End end = filter->Wait();
  lock.Release();

  const Messages messages = ParseMessages(end.err);
  ExpectCleanEnd(end, messages, "lock held after registration");
  EXPECT_TRUE(messages.committed);
  EXPECT_EQ(messages.blanked, 0) << "stale lines blanked without the list";
  EXPECT_EQ(CarriedPayload(messages), PayloadOf(data));
  EXPECT_EQ(ReadFileIfPresent(StatePath()), registered) << "written without the lock";
  StateCheck check = State(state, "any");
  EXPECT_TRUE(check.ok) << check.report;
  EXPECT_EQ(check.owned["JobID"], "42");
  EXPECT_EQ(check.owned.count("LastReply"), 0u);
}

}  // namespace
}  // namespace robustness
