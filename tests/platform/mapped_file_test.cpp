// Tests of the mapped whole file on real files: the same refusals in the same words as the
// whole-file reader, the bytes in place, and the mapping's end with its owner.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file_contents.h"
#include "support/temp_dir.h"

namespace {

using platform::ErrorKind;
using platform::MappedFile;

// Whether the page holding address is mapped into this process (msync refuses memory that is not).
bool IsMapped(const char* address) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* const start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1));
  return msync(start, page, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Each file that the whole-file reader refuses is refused by the mapping with the same kind, errno,
// step and sentence; a FIFO is refused without waiting for a writer.
TEST(MappedFile, RefusesWhatTheWholeFileReaderRefusesInItsWords) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path("big"), std::string(5000, 'a'));
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(dir.Path("missing").c_str(), dir.Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.Path("to-directory").c_str()), 0);
  struct Case {
    std::string path;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {dir.Path("missing"), ErrorKind::kNotFound,
       "cannot open " + dir.Path("missing") + ": No such file or directory"},
      {dir.Path("dangling"), ErrorKind::kNotFound,
       "cannot open " + dir.Path("dangling") + ": No such file or directory"},
      {dir.Path("missing/file"), ErrorKind::kNotFound,
       "cannot open " + dir.Path("missing/file") + ": No such file or directory"},
      {dir.Path("big/file"), ErrorKind::kIo, "cannot open " + dir.Path("big/file") + ": Not a directory"},
      {dir.path(), ErrorKind::kNotRegularFile, dir.path() + " is not a regular file but a directory"},
      {dir.Path("to-directory"), ErrorKind::kNotRegularFile,
       dir.Path("to-directory") + " is not a regular file but a directory"},
      {dir.Path("fifo"), ErrorKind::kNotRegularFile, dir.Path("fifo") + " is not a regular file but a FIFO"},
      {"/dev/null", ErrorKind::kNotRegularFile, "/dev/null is not a regular file but a device"},
      {dir.Path("big"), ErrorKind::kTooLarge, dir.Path("big") + " is larger than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::Result<MappedFile> mapped = MappedFile::Open(c.path, 4096);
    ASSERT_FALSE(mapped.has_value());
    EXPECT_EQ(mapped.error().kind, c.kind);
    EXPECT_EQ(platform::Describe(mapped.error()), c.message);
    const platform::Result<std::string> read = platform::ReadWholeTextFile(c.path, 4096);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(mapped.error().kind, read.error().kind);
    EXPECT_EQ(mapped.error().error_number, read.error().error_number);
    EXPECT_EQ(mapped.error().step, read.error().step);
    EXPECT_EQ(mapped.error().path, read.error().path);
    EXPECT_EQ(mapped.error().detail, read.error().detail);
  }
}

// The view holds the file's bytes, whatever they are, up to the cap itself; an empty file gives an
// empty view; a link to a file is followed, as the whole-file reader follows it.
TEST(MappedFile, ViewsTheWholeFile) {
  testing_support::TempDir dir;
  std::string bytes(3 * 4096 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  testing_support::WriteFile(dir.Path("file"), bytes);
  testing_support::WriteFile(dir.Path("empty"), "");
  ASSERT_EQ(symlink("file", dir.Path("link").c_str()), 0);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"file", bytes}, {"link", bytes}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Result<MappedFile> mapped = MappedFile::Open(dir.Path(c.name), c.content.size());
    ASSERT_TRUE(mapped.has_value()) << platform::Describe(mapped.error());
    EXPECT_EQ(mapped->text(), c.content);
    const platform::Result<std::string> read =
        platform::ReadWholeTextFile(dir.Path(c.name), c.content.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(mapped->text(), *read);
  }
}

// The mapping lives as long as its owner, goes along with a move and ends with the last owner or
// when another mapping is moved over it.
TEST(MappedFile, IsUnmappedByItsLastOwner) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Path("one"), std::string(10000, '1'));
  testing_support::WriteFile(dir.Path("two"), std::string(10000, '2'));
  const char* first = nullptr;
  {
    platform::Result<MappedFile> opened = MappedFile::Open(dir.Path("one"), 10000);
    ASSERT_TRUE(opened.has_value());
    MappedFile one = std::move(*opened);
    first = one.text().data();
    EXPECT_TRUE(opened->text().empty()) << "the moved-from owner still views the file";
    EXPECT_EQ(one.text(), std::string(10000, '1'));
    ASSERT_TRUE(IsMapped(first));

    platform::Result<MappedFile> other = MappedFile::Open(dir.Path("two"), 10000);
    ASSERT_TRUE(other.has_value());
    const char* second = other->text().data();
    one = std::move(*other);
    EXPECT_FALSE(IsMapped(first)) << "the mapping moved over is not unmapped";
    EXPECT_EQ(one.text().data(), second);
    EXPECT_EQ(one.text(), std::string(10000, '2'));
    first = second;
  }
  EXPECT_FALSE(IsMapped(first)) << "the last owner's end does not unmap the file";
}

}  // namespace
