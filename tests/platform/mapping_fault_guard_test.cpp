// Tests of the guard over a mapped file's reading, with real mappings shortened by ftruncate: a
// fault inside the guarded mapping ends the process with its line and status 1, any other SIGBUS
// still kills it, and the earlier SIGBUS action is back when the guard ends.
#include "platform/mapping_fault_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/file_descriptor.h"
#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace {

using platform::MappedFile;
using platform::MappingFaultGuard;

constexpr size_t kFileSize = size_t{4} * 4096;

// A file of kFileSize bytes at path, mapped.
MappedFile MapFreshFile(const std::string& path) {
  testing_support::WriteFile(path, std::string(kFileSize, 'x'));
  platform::Result<MappedFile> mapped = MappedFile::Open(path, kFileSize);
  if (!mapped) ADD_FAILURE() << platform::Describe(mapped.error());
  return std::move(*mapped);
}

// Shortens the file at path to one page, as another process would while it is read.
void Shorten(const std::string& path) {
  const platform::FileDescriptor file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0 || ftruncate(file.get(), 4096) != 0) ADD_FAILURE() << "cannot shorten " << path;
}

// Reads the byte at offset of the mapping, as a parser would.
char Touch(const MappedFile& file, size_t offset) {
  const volatile char* bytes = file.text().data();
  return bytes[offset];
}

const char kLine[] = "faxbook: the contacts file was cut short while it was read; nothing was changed";

// A read past the new end of the guarded file writes the line and exits with status 1; the bytes
// that are still in the file read as before.
TEST(MappingFaultGuardDeathTest, EndsWithItsLineWhenTheGuardedFileIsCutShort) {
  testing_support::TempDir dir;
  EXPECT_EXIT(
      {
        const MappedFile file = MapFreshFile(dir.Path("contacts"));
        const MappingFaultGuard guard(file.text(), kLine);
        Shorten(dir.Path("contacts"));
        if (Touch(file, 100) != 'x') _exit(2);
        Touch(file, kFileSize - 1);
        _exit(3);
      },
      testing::ExitedWithCode(1), std::string("^") + kLine + "\n$");
}

// A SIGBUS that is not a fault inside the guarded mapping takes its usual course: a fault in
// another mapping that was cut short, and a SIGBUS sent to the process, kill it.
TEST(MappingFaultGuardDeathTest, LetsAnyOtherBusErrorKill) {
  testing_support::TempDir dir;
  EXPECT_EXIT(
      {
        const MappedFile guarded = MapFreshFile(dir.Path("contacts"));
        const MappedFile other = MapFreshFile(dir.Path("other"));
        const MappingFaultGuard guard(guarded.text(), kLine);
        Shorten(dir.Path("other"));
        Touch(other, kFileSize - 1);
        _exit(3);
      },
      testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(
      {
        const MappedFile guarded = MapFreshFile(dir.Path("contacts"));
        const MappingFaultGuard guard(guarded.text(), kLine);
        static_cast<void>(raise(SIGBUS));
        _exit(3);
      },
      testing::KilledBySignal(SIGBUS), "");
}

void EarlierHandler(int /*signal_number*/) {}

// The guard's end puts back the action that was there before it, and a fault in the mapping after
// that is no longer turned into the line.
TEST(MappingFaultGuardDeathTest, RestoresTheEarlierAction) {
  testing_support::TempDir dir;
  struct sigaction earlier {};
  earlier.sa_handler = EarlierHandler;
  sigemptyset(&earlier.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGBUS, &earlier, &before), 0);
  {
    const MappedFile file = MapFreshFile(dir.Path("contacts"));
    const MappingFaultGuard guard(file.text(), kLine);
    struct sigaction during {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, EarlierHandler);
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGBUS, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, EarlierHandler);

  EXPECT_EXIT(
      {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &default_action, nullptr);
        const MappedFile file = MapFreshFile(dir.Path("contacts"));
        { const MappingFaultGuard guard(file.text(), kLine); }
        Shorten(dir.Path("contacts"));
        Touch(file, kFileSize - 1);
        _exit(3);
      },
      testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
