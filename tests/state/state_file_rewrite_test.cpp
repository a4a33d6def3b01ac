// Tests of the state file's open checks and in-place rewrite against faults: a full file system, a
// rewrite too large to read back, a hard link taken away between the open and the checks, and a
// file the process may read but not write.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/plist/plist_reader.h"
#include "state/command_filter_info.h"
#include "state/state_file.h"
#include "state_fixture.h"

namespace state {

namespace {

using state_test::PlistHolds;
using state_test::RunInChild;
using state_test::StateFiles;
using state_test::WritePlist;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The state file's dictionary as read through a fresh open, or nullopt.
std::optional<platform::Dictionary> ReadBack(const std::string& path) {
  platform::Result<StateFile> file = StateFile::Open(path);
  if (!file) return std::nullopt;
  platform::Result<platform::Dictionary> top = file->ReadDictionary();
  if (!top) return std::nullopt;
  return std::move(*top);
}

// A tmpfs of the given size mounted on a fresh directory, unmounted when the owner ends.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) : where_(dir_.Path("fs")) {
    testing_support::MakeDirectories(where_);
    const std::string options = "size=" + size;
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  std::string Path(const std::string& name) const { return where_ + "/" + name; }

  // Fills the file system to its last byte with a file of its own; returns whether it is full.
  bool Fill() const {
    const int fd = open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    size_t piece = block.size();
    while (piece > 0) {
      if (write(fd, block.data(), piece) < 0) {
        if (errno != ENOSPC) break;
        piece /= 2;  // the last pages may be taken in smaller writes
      }
    }
    close(fd);
    return piece == 0;
  }

 private:
  testing_support::TempDir dir_;
  std::string where_;
  bool mounted_ = false;
  std::string error_;
};

TEST(StateFileRewrite, FullFileSystemLeavesTheFileWholeAndAShrinkingRewriteStillWorks) {
  if (getuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const SmallFileSystem fs("1m");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.error();
  const std::string path = fs.Path("commandFilter.xml");
  // About 100 KB of the companion's, so the rewrite below needs pages the full disk has not got.
  WritePlist(path,
             "{'Companion': 'x' * 100000, 'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 1, "
             "'Mine': [1, 2, 3]}]}");
  const std::string before = ReadFile(path);
  ASSERT_TRUE(fs.Fill());

  platform::Result<StateFile> file = StateFile::Open(path);
  ASSERT_TRUE(file);
  platform::Result<platform::Dictionary> top = file->ReadDictionary();
  ASSERT_TRUE(top);
  platform::Dictionary larger = *top;
  larger.Set("Grown", platform::Value(std::string(16384, 'g')));
  errno = 0;
  EXPECT_FALSE(file->WriteDictionary(larger));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ReadFile(path), before) << "a failed rewrite changed the file";

  // Taking the companion's big key away needs no new page: written in place, then cut.
  platform::Dictionary smaller = *top;
  smaller.Set("Companion", platform::Value("short"));
  ASSERT_TRUE(file->WriteDictionary(smaller)) << std::strerror(errno);
  EXPECT_TRUE(PlistHolds(path, "d['Companion'] == 'short' and d['QueueArray'][0]['Mine'] == [1, 2, 3]"));
  EXPECT_LT(ReadFile(path).size(), 1000u);
}

// Every moment of the rewrite leaves a readable document: the new one padded with white space to
// the old length is what lies in the file between the write and the cut.
TEST(StateFileRewrite, ThePaddedDocumentReadsAsTheNewOne) {
  StateFiles f;
  WritePlist(f.state(), "{'Companion': 'y' * 5000, 'QueueArray': [{'QueueName': 'fax1'}]}");
  const size_t old_size = ReadFile(f.state()).size();
  platform::Result<StateFile> file = StateFile::Open(f.state());
  ASSERT_TRUE(file);
  platform::Dictionary top = *file->ReadDictionary();
  top.Set("Companion", platform::Value("z"));
  ASSERT_TRUE(file->WriteDictionary(top));
  std::string padded = ReadFile(f.state());
  ASSERT_LT(padded.size(), old_size);
  padded.resize(old_size, '\n');
  WriteFile(f.state(), padded);
  EXPECT_TRUE(PlistHolds(f.state(), "d['Companion'] == 'z'"));
  std::optional<platform::Dictionary> ours = ReadBack(f.state());
  ASSERT_TRUE(ours);
  EXPECT_EQ(*ours, top);
}

// A value nested 500 deep whose many leaves each carry 500 tabs of indentation: about 760 MB of
// XML from a few dozen MB in memory.
platform::Value IndentationBomb() {
  platform::Value value(platform::Array(1500000, platform::Value(true)));
  for (int i = 0; i < 500; ++i) {
    platform::Array around;
    around.push_back(std::move(value));  // a braced list would copy the whole tree each time
    value = platform::Value(std::move(around));
  }
  return value;
}

TEST(StateFileRewrite, RewriteLargerThanTheReadCapLeavesTheFileAndStaysInBoundedMemory) {
  StateFiles f;
  WritePlist(f.state(), "{'QueueArray': [{'QueueName': 'fax1'}]}");
  const std::string before = ReadFile(f.state());
  const std::string path = f.state();
  const int status = RunInChild(
      [&path] {
        platform::Result<StateFile> file = StateFile::Open(path);
        if (!file) return 10;
        platform::Result<platform::Dictionary> top = file->ReadDictionary();
        if (!top) return 11;
        top->Set("Bomb", IndentationBomb());
#if !defined(__SANITIZE_ADDRESS__)
        // What the process has now, and room for a document at the cap (with a string's doubling)
        // but not for the whole one.
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (400u << 20);
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) return 12;
#endif
        errno = 0;
        try {
          if (file->WriteDictionary(*top)) return 13;
        } catch (const std::bad_alloc&) {
          return 14;
        }
        return errno == EFBIG ? 0 : 15;
      },
      120);
  EXPECT_EQ(status, 0) << "10..12: set-up; 13: written; 14: out of memory; 15: another errno";
  EXPECT_EQ(ReadFile(f.state()), before);
}

// The path is changed from the seam between the open and the checks: the descriptor's file must
// still be the one the path names, with one link.
TEST(StateFileRewrite, HardLinkTakenAwayBetweenOpenAndCheckIsRefused) {
  StateFiles f;
  const std::string victim = f.Path("elsewhere/victim.plist");
  testing_support::MakeDirectories(f.Path("elsewhere"));
  struct Case {
    const char* what;
    std::function<void()> change;  // run between the open and the checks
  };
  const std::string path = f.state();
  const Case cases[] = {
      {"the link removed", [&] { unlink(path.c_str()); }},
      {"the link replaced by a file of its own",
       [&] {
         unlink(path.c_str());
         WriteFile(path, ReadFile(victim));
       }},
      {"the link replaced by a symbolic link to the victim",
       [&] {
         unlink(path.c_str());
         EXPECT_EQ(symlink(victim.c_str(), path.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    WritePlist(victim, "{'QueueArray': [{'QueueName': 'fax1'}], 'Victim': True}");
    chmod(victim.c_str(), 0600);
    ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
    const std::string before = ReadFile(victim);

    platform::Result<StateFile> file = StateFile::Open(path, c.change);
    EXPECT_FALSE(file.has_value()) << "the victim was opened as the state file";
    const int cause = file ? -1 : file.error().error_number;
    EXPECT_EQ(cause, 0);
    if (file) file->WriteDictionary(platform::Dictionary());
    EXPECT_EQ(ReadFile(victim), before);
    EXPECT_EQ(state_test::ModeBits(victim), 0600);
  }
}

// The uid and gid of the user "nobody", or nullopt.
std::optional<std::pair<uid_t, gid_t>> Nobody() {
  const passwd* user = getpwnam("nobody");
  if (user == nullptr) return std::nullopt;
  return std::make_pair(user->pw_uid, user->pw_gid);
}

// Runs body as user nobody in a child process; its exit status.
int RunAsNobody(const std::function<int()>& body) {
  const std::optional<std::pair<uid_t, gid_t>> nobody = Nobody();
  return RunInChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(nobody->second) != 0 || setuid(nobody->first) != 0) return 99;
    return body();
  });
}

TEST(StateFileRewrite, ReadOnlyFileIsReadTheWritesAreSkippedAndACancelIsSeen) {
  if (getuid() != 0 || !Nobody()) GTEST_SKIP() << "running as another user needs root and a user nobody";
  StateFiles f;
  WritePlist(f.state(),
             "{'Cancel': 'CANCEL', 'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 1, 'LineMaxCount': 7, "
             "'DeleteLineInfo': [4, 5]}]}");
  chmod(f.state().c_str(), 0644);  // root's, as a companion running as its own user makes it
  const std::string before = ReadFile(f.state());
  const StateFileLocation where = f.where();

  // Each operation's result, as a bit: 1 registration gave set 1 and 7 lines, 2 the stale lines
  // came, 4 the progress save saw the cancel request, 8 a rewrite was refused with EACCES.
  const int results = RunAsNobody([&where] {
    int bits = 0;
    int32_t set = -1, line_max = -1;
    if (registerJobToCommandFilterInfo("fax1", "37", &set, &line_max, where) == 0 && set == 1 &&
        line_max == 7) {
      bits |= 1;
    }
    if (loadDeleteLineInfoFromCommandFilterInfo("fax1", where) == std::vector<int32_t>{4, 5}) bits |= 2;
    if (saveRatioCountToCommandFilterInfo("fax1", 3, 4, false, where)) bits |= 4;
    platform::Result<StateFile> file = StateFile::Open(where.state_file);
    if (file && !file->writable() && !file->WriteDictionary(platform::Dictionary()) && errno == EACCES) {
      bits |= 8;
    }
    return bits;
  });
  EXPECT_EQ(results, 15);
  EXPECT_EQ(ReadFile(f.state()), before);
}

// A file that is 0666 already but not the process's own: the write goes through, the refused
// fchmod is no failure. One that is not 0666 and cannot be made so is a failed write, though the
// document was written whole (written_whole), as a reader finds.
TEST(StateFileRewrite, RefusedChmodFailsOnlyWhenTheBitsAreNot0666) {
  if (getuid() != 0 || !Nobody()) GTEST_SKIP() << "running as another user needs root and a user nobody";
  StateFiles f;
  WritePlist(f.state(), "{'QueueArray': [{'QueueName': 'fax1'}]}");
  const std::string path = f.state();
  const auto rewrite = [&path] {
    platform::Result<StateFile> file = StateFile::Open(path);
    if (!file || !file->writable()) return 2;
    platform::Dictionary top = *file->ReadDictionary();
    top.Set("Written", platform::Value(true));
    if (file->WriteDictionary(top)) return file->written_whole() ? 0 : 4;
    return errno == EPERM ? (file->written_whole() ? 1 : 5) : 3;
  };
  chmod(path.c_str(), 0666);
  EXPECT_EQ(RunAsNobody(rewrite), 0);
  EXPECT_TRUE(PlistHolds(path, "d['Written'] is True"));
  EXPECT_EQ(state_test::ModeBits(path), 0666);

  WritePlist(path, "{'QueueArray': [{'QueueName': 'fax1'}]}");
  chmod(path.c_str(), 0646);  // others may write, but the bits are not the shared ones
  EXPECT_EQ(RunAsNobody(rewrite), 1);
  EXPECT_TRUE(PlistHolds(path, "d['Written'] is True"));
  EXPECT_EQ(state_test::ModeBits(path), 0646);
}

}  // namespace

}  // namespace state
