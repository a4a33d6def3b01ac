// Tests of the cross-process lock against other real processes that flock the same file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include "state/command_filter_lock.h"
#include "state_fixture.h"

namespace state {

namespace {

using state_test::LockHolder;
using state_test::MonotonicSeconds;
using state_test::RunInChild;
using state_test::StateFiles;

// The number of descriptors this process has open.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  // Each entry of /proc/self/fd is one open descriptor, and the dot entries are skipped. With 0, 1
  // and 2 open the loop counts 4, since opendir adds its own, and the result is 3.
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// Whether another process can take the flock on path at once (LOCK_NB).
bool OtherProcessCanLock(const std::string& path) {
  return RunInChild([&path] {
           // The child opens the path itself: an inherited descriptor would share the parent's
           // open file description, and flock would then succeed on a lock already held. A failed
           // open returns 2 and so counts as not lockable.
           int fd = open(path.c_str(), O_RDONLY);
           if (fd < 0) return 2;
           return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
         }) == 0;
}

TEST(CommandFilterLock, FreeLockIsTakenAtOnceAndShutsOutOtherProcesses) {
  StateFiles files;
  double start = MonotonicSeconds();
  int32_t handle = CommandFilterTryLock(10, files.lock());
  double elapsed = MonotonicSeconds() - start;
  ASSERT_GE(handle, 0);
  EXPECT_LT(elapsed, 0.09) << "a free lock must not wait (one retry sleeps 100 ms)";

  // Without close-on-exec a program started while the lock is held would inherit the descriptor
  // and could keep the flock after this process closes its own.
  int fd_flags = fcntl(handle, F_GETFD);
  EXPECT_TRUE(fd_flags >= 0 && (fd_flags & FD_CLOEXEC)) << "the lock descriptor must be close-on-exec";
  int status_flags = fcntl(handle, F_GETFL);
  EXPECT_EQ(status_flags & O_ACCMODE, O_RDONLY);

  EXPECT_FALSE(OtherProcessCanLock(files.lock())) << "the lock must be a flock other processes see";
  CommandFilterUnlock(handle);
  EXPECT_TRUE(OtherProcessCanLock(files.lock())) << "unlock must release the flock";
}

TEST(CommandFilterLock, ZeroOrNegativeTimeoutTriesOnceWhenHeldElsewhere) {
  StateFiles files;
  LockHolder holder(files.lock(), -1);
  // INT32_MIN is there for the deadline arithmetic: a wrapped value could turn into a long wait.
  for (int32_t timeout : {0, -5, INT32_MIN}) {
    double start = MonotonicSeconds();
    int32_t handle = CommandFilterTryLock(timeout, files.lock());
    double elapsed = MonotonicSeconds() - start;
    EXPECT_LT(handle, 0) << "timeout " << timeout;
    EXPECT_LT(elapsed, 0.09) << "timeout " << timeout << " must mean one try and no 100 ms sleep";
    CommandFilterUnlock(handle);
  }
}

TEST(CommandFilterLock, LockReleasedDuringTheWaitIsTakenSoonAfter) {
  StateFiles files;
  // The release comes after 2.5 s, well inside the 10 s timeout, so the call first goes through
  // about 25 refused tries at 100 ms intervals.
  LockHolder holder(files.lock(), 2.5);
  double start = MonotonicSeconds();
  int32_t handle = CommandFilterTryLock(10, files.lock());
  // Read before asking the holder, so the time that asking takes is not counted as delay.
  double taken = MonotonicSeconds();
  double released = holder.ReleaseTime();
  ASSERT_GE(handle, 0);
  ASSERT_GT(released, 0);
  EXPECT_GT(released - start, 2.0) << "the holder released too early for the test to mean anything";
  EXPECT_GE(taken, released);
  EXPECT_LT(taken - released, 0.4) << "the retry interval is 100 ms";
  CommandFilterUnlock(handle);
}

TEST(CommandFilterLock, LockHeldPastTheTimeoutGivesNegativeAfterTheDeadline) {
  StateFiles files;
  LockHolder holder(files.lock(), -1);
  // Counted once the holder exists, so descriptors it may use are in both counts. A 1 s wait at
  // 100 ms intervals makes about ten tries, and one leaked by each would show clearly.
  int before = OpenDescriptorCount();
  double start = MonotonicSeconds();
  int32_t handle = CommandFilterTryLock(1, files.lock());
  double elapsed = MonotonicSeconds() - start;
  EXPECT_EQ(handle, -1);
  EXPECT_GE(elapsed, 1.0) << "gave up before the deadline";
  EXPECT_LT(elapsed, 1.6) << "the last try comes at most about one interval after the deadline";
  EXPECT_EQ(OpenDescriptorCount(), before) << "refused tries must leave no descriptor open";
}

TEST(CommandFilterLock, MissingLockFileIsRetriedForTheWholeTimeoutAndNeverCreated) {
  StateFiles files;
  std::string missing = files.Path("no-such-lock");
  int before = OpenDescriptorCount();
  double start = MonotonicSeconds();
  int32_t handle = CommandFilterTryLock(1, missing);
  double elapsed = MonotonicSeconds() - start;
  EXPECT_EQ(handle, -1);
  EXPECT_GE(elapsed, 1.0);
  EXPECT_LT(elapsed, 1.6);
  EXPECT_FALSE(state_test::Exists(missing)) << "the lock file must never be created";
  EXPECT_EQ(OpenDescriptorCount(), before);

  // A lock file that appears during the wait is used from then on.
  std::thread creator([&missing] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testing_support::WriteFile(missing, std::string());
  });
  handle = CommandFilterTryLock(5, missing);
  // Joined before the checks, as the thread uses missing by reference and destroying a joinable
  // std::thread ends the program.
  creator.join();
  EXPECT_GE(handle, 0);
  CommandFilterUnlock(handle);
}

TEST(CommandFilterLock, NotReentrantAndFreeAgainAfterUnlock) {
  StateFiles files;
  int32_t first = CommandFilterTryLock(0, files.lock());
  ASSERT_GE(first, 0);
  int before = OpenDescriptorCount();
  // flock treats separate open file descriptions as rivals even within one process, so a try that
  // opens the file anew is refused here.
  EXPECT_LT(CommandFilterTryLock(0, files.lock()), 0) << "a second try in the same process must fail";
  EXPECT_EQ(OpenDescriptorCount(), before) << "the refused try must close its descriptor";

  CommandFilterUnlock(first);
  CommandFilterUnlock(-1);  // ignored
  int32_t again = CommandFilterTryLock(0, files.lock());
  EXPECT_GE(again, 0) << "after unlock a new try succeeds at once";
  CommandFilterUnlock(again);

  // And in another process, with this one's handle released.
  int child = RunInChild([&files] {
    int32_t handle = CommandFilterTryLock(0, files.lock());
    return handle >= 0 ? 0 : 1;
  });
  EXPECT_EQ(child, 0);
}

TEST(CommandFilterLock, GuardHoldsForItsScope) {
  StateFiles files;
  {
    CommandFilterLockGuard guard(0, files.lock());
    ASSERT_TRUE(guard.held());
    EXPECT_FALSE(OtherProcessCanLock(files.lock()));
  }
  EXPECT_TRUE(OtherProcessCanLock(files.lock()));
  // Started only after the first guard's scope has ended, otherwise the holder could not get the
  // lock.
  LockHolder holder(files.lock(), -1);
  CommandFilterLockGuard refused(0, files.lock());
  EXPECT_FALSE(refused.held());
}

// Counts the SIGALRMs that reach the test process.
volatile sig_atomic_t g_alarms = 0;
// Does nothing but update a volatile sig_atomic_t, which is allowed in a signal handler.
void CountAlarm(int) { g_alarms = g_alarms + 1; }

TEST(CommandFilterLock, SignalsDuringTheWaitDoNotEndIt) {
  StateFiles files;
  LockHolder holder(files.lock(), -1);

  struct sigaction action {};
  action.sa_handler = CountAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: every sleep is cut short
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  g_alarms = 0;
  // Interval and first delay are both 30 ms, which gives about 33 signals in the 1 s wait and
  // interrupts the 100 ms sleeps; asking for more than 10 leaves room for a slow machine.
  itimerval every_30ms{{0, 30000}, {0, 30000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_30ms, nullptr), 0);

  double start = MonotonicSeconds();
  int32_t handle = CommandFilterTryLock(1, files.lock());
  double elapsed = MonotonicSeconds() - start;

  // The timer has to be off before the old handler returns: under the default action a late
  // SIGALRM would end the test process.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_EQ(handle, -1);
  EXPECT_GT(g_alarms, 10) << "the signals did not arrive during the wait";
  EXPECT_GE(elapsed, 1.0) << "a signal ended the wait early";
  EXPECT_LT(elapsed, 1.6);
}

}  // namespace

}  // namespace state
