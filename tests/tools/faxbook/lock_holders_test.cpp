// Tests of who holds a lock: the kernel's table read for one file, and a real holder found.
#include "faxbook/lock_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using faxbook::LockHolders;
using faxbook::LockHoldersIn;
using faxbook::LockHoldersText;

// Checks lock lookup at two levels. The first test hands LockHoldersIn written-out tables with a
// device and an inode, so each row's match or miss is fixed in advance. The second has a child
// process hold a real lock and asks LockHolders about the path before, during and after it, with
// LockHoldersText checked before and during. A pipe tells the parent when the lock is taken, so
// nothing depends on timing.
TEST(LockHoldersTest, TheTableIsReadForTheOneFile) {
  // The file is device 08:01 (8, 1), inode 5678.
  const dev_t device = makedev(8, 1);
  struct Case {
    const char* name;
    std::string table;
    // Compared as a vector, so order counts: pids 1234, 77, 1234 in the table must give {1234,
    // 77}, each once, at its first appearance.
    std::vector<pid_t> expected;
  };
  const std::vector<Case> cases = {
      {"an flock", "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF\n", {1234}},
      {"shared locks of two processes, one twice",
       "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF\n"
       "2: POSIX  ADVISORY  READ  77 08:01:5678 0 EOF\n"
       "3: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF\n",
       {1234, 77}},
      {"a waiter holds nothing",
       "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 99 08:01:5678 0 EOF\n",
       {1234}},
      {"other files: another inode, another minor, another major",
       "1: FLOCK  ADVISORY  WRITE 1 08:01:5679 0 EOF\n2: FLOCK  ADVISORY  WRITE 2 08:02:5678 0 EOF\n"
       "3: FLOCK  ADVISORY  WRITE 3 09:01:5678 0 EOF\n",
       {}},
      {"the device is hexadecimal", "1: FLOCK  ADVISORY  WRITE 5 fd:0a:5678 0 EOF\n", {}},
      {"an open-file-description lock has no pid", "1: OFDLCK ADVISORY  WRITE -1 08:01:5678 0 EOF\n", {}},
      {"unreadable lines are skipped",
       "garbage\n1: FLOCK ADVISORY WRITE x 08:01:5678 0 EOF\n\n1: FLOCK  ADVISORY  WRITE 8 08:01:5678 0 EOF",
       {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LockHoldersIn(c.table, device, 5678), c.expected);
  }
  // The line that gave nothing above matches here: fd:0a is major 253, minor 10, so the earlier
  // miss came from the device and not from parsing.
  EXPECT_EQ(LockHoldersIn("1: FLOCK  ADVISORY  WRITE 5 fd:0a:5678 0 EOF\n", makedev(0xfd, 0x0a), 5678),
            std::vector<pid_t>{5});
}

// A child process takes the lock and waits; the kernel's table names it, with its name.
TEST(LockHoldersTest, ARealHolderIsNamedWithItsCommand) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("lock");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(LockHolders(path).empty());
  EXPECT_EQ(LockHoldersText(path), "");
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens the file anew because an flock belongs to the open file description: taken
  // through the inherited fd, it would survive the child in the parent's copy.
  if (child == 0) {
    // A read-only descriptor is enough for a lock.
    const int own = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || flock(own, LOCK_SH) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // With a write end still open here, the read below would block forever, not return 0, if the
  // child exits early.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(LockHolders(path), std::vector<pid_t>{child});
  const std::string text = LockHoldersText(path);
  EXPECT_EQ(text.rfind(": process " + std::to_string(child) + " (", 0), 0u) << text;
  kill(child, SIGKILL);
  int status = 0;
  // Once the child is reaped its descriptors are closed, and its lock is gone before the table is
  // read again.
  waitpid(child, &status, 0);
  EXPECT_TRUE(LockHolders(path).empty());
  close(fd);
}

}  // namespace
