// The error type's one wording, and the causes the whole-file reader keeps.
#include "platform/error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_contents.h"
#include "support/temp_dir.h"

namespace {

using platform::Describe;
using platform::Error;
using platform::ErrorKind;

// Checks how failures are told: first the sentence Describe makes from an error's kind, step,
// path, errno and detail, then the errors the whole-file readers give for real files. The first
// test builds its errors by hand and touches no file; the second makes a missing file, a
// directory, a FIFO and a file over the cap fail in a temporary directory. Both compare whole
// sentences, so a change in wording shows up here.
TEST(ErrorText, EachKindIsWordedOnceWithItsPathAndStep) {
  // The member what names the file's role and goes before the path; an empty one leaves the path
  // to stand alone.
  struct Case {
    Error error;
    const char* what;
    std::string expected;
  };
  // A system error reads "cannot", the step, the path and the C library's text for the errno,
  // except ELOOP, which has a sentence of its own. With an empty path the role stands alone,
  // without a stray space. Of a mode such as S_IFIFO | 0644 only the file type is worded. A limit
  // of 64 << 20 = 67108864 bytes is given as 64 MiB, while 4096 stays in bytes.
  const Case cases[] = {
      {platform::SystemError("open", "/x/y", EACCES), "", "cannot open /x/y: Permission denied"},
      {platform::SystemError("open", "/x/y", ENOENT), "the data file",
       "cannot open the data file /x/y: No such file or directory"},
      {platform::SystemError("read", "/x/y", EIO), "", "cannot read /x/y: Input/output error"},
      {platform::SystemError("open", "/x/y", ELOOP), "the state file",
       "the state file /x/y is a symbolic link, which is not followed"},
      {platform::NotRegularFileError("read", "/x/y", S_IFIFO | 0644), "",
       "/x/y is not a regular file but a FIFO"},
      {platform::NotRegularFileError("read", "/x/y", S_IFDIR | 0755), "",
       "/x/y is not a regular file but a directory"},
      {platform::MakeError(ErrorKind::kHardLinked, "open", "/x/y"), "",
       "/x/y has more than one name (a hard link), so it is not used"},
      {platform::MakeError(ErrorKind::kReplaced, "open", "/x/y"), "",
       "/x/y was replaced by another file while it was opened, so it is not used"},
      {platform::TooLargeError("read", "/x/y", size_t{64} << 20), "", "/x/y is larger than 64 MiB"},
      {platform::TooLargeError("read", "/x/y", 4096), "", "/x/y is larger than 4096 bytes"},
      {platform::MakeError(ErrorKind::kMalformed, "read", "/x/y", "is empty"), "the state file",
       "the state file /x/y is empty"},
      {platform::MakeError(ErrorKind::kOutOfRange, "read", "/x/y", "has the LineSize 5, outside 17..259"), "",
       "/x/y has the LineSize 5, outside 17..259"},
      {platform::MakeError(ErrorKind::kNotPropertyList, "read", "/x/y", "bad trailer sizes"),
       "the contacts file", "the contacts file /x/y is not a property list: bad trailer sizes"},
      {platform::MakeError(ErrorKind::kNotPropertyList, "read", "", "bad trailer sizes"), "the payload",
       "the payload is not a property list: bad trailer sizes"},
      {platform::MakeError(ErrorKind::kNotPrivate, "open", "/x/y",
                           "can be read or written by other users (mode 0644)"),
       "the password file", "the password file /x/y can be read or written by other users (mode 0644)"},
      {platform::MakeError(ErrorKind::kNotPrivate, "use", "/x/y", "belongs to another user"), "",
       "/x/y belongs to another user"},
      {platform::MakeError(ErrorKind::kNotPrivate, "read", "/x/y"), "the cache file",
       "the cache file /x/y is not private to this user"},
      {platform::MakeError(ErrorKind::kMalformed, "parse", "", "the URL names no host"), "",
       "the URL names no host"},
      {platform::SystemError("create a temporary file in", "/x", EACCES), "",
       "cannot create a temporary file in /x: Permission denied"},
      {platform::SystemError("decompress the book", "", ENOMEM), "",
       "cannot decompress the book: Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(c.error, c.what), c.expected);
  }
  // The kind is derived from the errno. EPERM counts as a permission failure, although its text
  // differs from that of EACCES.
  EXPECT_EQ(platform::SystemError("open", "/x", ENOENT).kind, ErrorKind::kNotFound);
  EXPECT_EQ(platform::SystemError("open", "/x", EPERM).kind, ErrorKind::kPermission);
  // CauseText gives the reason without step or path: the system's text for an errno, or the detail
  // when the error carries one, as in the next check.
  EXPECT_EQ(platform::CauseText(platform::SystemError("open", "/x", EACCES)), "Permission denied");
  EXPECT_EQ(platform::CauseText(
                platform::MakeError(ErrorKind::kNotPrivate, "use", "/x", "belongs to another user")),
            "belongs to another user");
}

// Each cause of a file that cannot be read whole, with the kind, errno and step kept.
TEST(ReadWholeFile, KeepsTheCause) {
  testing_support::TempDir dir;
  // 5000 bytes are over the cap of 4096 used in the loop and exactly at the cap of the last read.
  testing_support::WriteFile(dir.Path("big"), std::string(5000, 'a'));
  // Nobody opens the FIFO for writing, so a reader that opened it in blocking mode would hang here
  // instead of failing.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    ErrorKind kind;
    // Zero where the reader itself refuses the file, since no system call failed.
    int error_number;
    const char* step;
    std::string message;
  };
  // Only the missing file fails at the step open. The others exist and are turned down at read,
  // once their type or size is known.
  const Case cases[] = {
      {dir.Path("missing"), ErrorKind::kNotFound, ENOENT, "open",
       "cannot open " + dir.Path("missing") + ": No such file or directory"},
      {dir.path(), ErrorKind::kNotRegularFile, 0, "read",
       dir.path() + " is not a regular file but a directory"},
      {dir.Path("fifo"), ErrorKind::kNotRegularFile, 0, "read",
       dir.Path("fifo") + " is not a regular file but a FIFO"},
      {dir.Path("big"), ErrorKind::kTooLarge, 0, "read", dir.Path("big") + " is larger than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::Result<std::vector<uint8_t>> read = platform::ReadWholeFile(c.path, 4096);
    // The checks below read error(), which is there only when the result holds no value.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().error_number, c.error_number);
    EXPECT_EQ(read.error().path, c.path);
    EXPECT_EQ(read.error().step, c.step);
    EXPECT_EQ(Describe(read.error()), c.message);
    // The text reader is the same reader.
    const platform::Result<std::string> text = platform::ReadWholeTextFile(c.path, 4096);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(Describe(text.error()), c.message);
  }
  // The cap is inclusive: 5000 bytes under a cap of 5000 are read whole, and the content is
  // compared to show that nothing was cut off.
  const platform::Result<std::string> whole = platform::ReadWholeTextFile(dir.Path("big"), 5000);
  ASSERT_TRUE(whole.has_value()) << Describe(whole.error());
  EXPECT_EQ(*whole, std::string(5000, 'a'));
}

}  // namespace
