// Tests of reading the contacts from standard input: a pipe read whole, the cap, and a terminal
// refused (a pseudo-terminal's slave side stands for one).
#include "contact_import/standard_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contact_import/source_file.h"
#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A pipe with text (less than a pipe holds) written into it and its writing end closed: the
// reading end.
platform::FileDescriptor PipeOf(const std::string& text) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return platform::FileDescriptor(-1);
  platform::FileDescriptor reading(ends[0]);
  const platform::FileDescriptor writing(ends[1]);
  if (write(writing.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return platform::FileDescriptor(-1);
  }
  return reading;
}

TEST(ReadContactsInput, ReadsWholeWithinTheCap) {
  const platform::FileDescriptor small = PipeOf("BEGIN:VCARD\r\n");
  ASSERT_GE(small.get(), 0);
  const platform::Result<std::string> read = tools::ReadContactsInput(small.get(), 13);
  ASSERT_TRUE(read) << platform::Describe(read.error());
  EXPECT_EQ(*read, "BEGIN:VCARD\r\n");

  // More than a pipe holds: a file given as standard input ("< big.csv").
  const TempDir dir;
  WriteFile(dir.Path("big.csv"), std::string(3u << 20, 'x'));
  const platform::FileDescriptor large(open(dir.Path("big.csv").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(large.get(), 0);
  const platform::Result<std::string> over = tools::ReadContactsInput(large.get(), 2u << 20);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, platform::ErrorKind::kTooLarge);
  EXPECT_EQ(tools::SourceFileErrorText(over.error()),
            "standard input is larger than 2 MiB, more than a contacts file may hold");
}

// A descriptor open for writing only cannot be read: the failed read keeps its errno.
TEST(ReadContactsInput, KeepsTheCauseOfAFailedRead) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const platform::FileDescriptor reading(ends[0]);
  const platform::FileDescriptor writing(ends[1]);
  const platform::Result<std::string> read = tools::ReadContactsInput(writing.get(), 1u << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().error_number, EBADF);
  EXPECT_EQ(platform::Describe(read.error()),
            std::string("cannot read standard input: ") + std::strerror(EBADF));
}

// A file given as standard input is refused by its size before a byte is read (a sparse file one
// byte over the cap of 1 GiB); a pipe is refused once it has given more than the cap.
TEST(ReadContactsInput, RefusesMoreThanTheCapWithItsSize) {
  const TempDir dir;
  const std::string huge = dir.Path("huge.vcf");
  {
    const platform::FileDescriptor fd(open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(tools::kMaxSourceFileBytes) + 1), 0);
  }
  const platform::FileDescriptor file(open(huge.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);
  const platform::Result<std::string> file_read =
      tools::ReadContactsInput(file.get(), tools::kMaxSourceFileBytes);
  ASSERT_FALSE(file_read);
  EXPECT_EQ(tools::SourceFileErrorText(file_read.error()),
            "standard input is larger than 1 GiB, more than a contacts file may hold");
  EXPECT_EQ(lseek(file.get(), 0, SEEK_CUR), 0) << "read before the size refused it";

  const platform::FileDescriptor pipe = PipeOf(std::string(4096, '\n'));
  ASSERT_GE(pipe.get(), 0);
  const platform::Result<std::string> pipe_read = tools::ReadContactsInput(pipe.get(), 4095);
  ASSERT_FALSE(pipe_read);
  EXPECT_EQ(tools::SourceFileErrorText(pipe_read.error()),
            "standard input is larger than 4095 bytes, more than a contacts file may hold");
}

TEST(ReadContactsInput, RefusesATerminal) {
  const platform::FileDescriptor master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(grantpt(master.get()), 0);
  ASSERT_EQ(unlockpt(master.get()), 0);
  const char* name = ptsname(master.get());
  ASSERT_NE(name, nullptr);
  const platform::FileDescriptor terminal(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(terminal.get(), 0);
  const platform::Result<std::string> read = tools::ReadContactsInput(terminal.get(), 1u << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(platform::Describe(read.error()),
            "standard input is a terminal; give the contacts through a pipe or a redirection "
            "(faxbook prepare - --format csv < contacts.csv)");
}

}  // namespace
