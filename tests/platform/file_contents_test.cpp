// Tests of the whole-file helpers on real files: the exact-content check a cached write relies on.
#include "platform/file_contents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

namespace {

TEST(HoldsExactly, TellsTheSameBytesFromAnyOtherContent) {
  testing_support::TempDir dir;
  const std::string path = dir.Path("file");
  // Longer than one read chunk, so that a difference in a later chunk counts.
  std::string bytes(200 * 1024, 'a');
  for (size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<char>('0' + i % 10);
  std::string last_byte = bytes;
  last_byte.back() = 'b';

  struct Case {
    const char* name;
    std::string in_file;
    std::string expected;
    bool holds;
  };
  const Case cases[] = {
      {"the same bytes", bytes, bytes, true},
      {"both empty", "", "", true},
      {"the last byte of a later chunk differs", bytes, last_byte, false},
      {"the file is shorter", bytes.substr(0, bytes.size() - 1), bytes, false},
      {"the file is longer", bytes + "x", bytes, false},
      {"the file is empty", "", bytes, false},
  };
  for (const Case& c : cases) {
    testing_support::WriteFile(path, c.in_file);
    platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    EXPECT_EQ(platform::HoldsExactly(fd.get(), c.expected), c.holds) << c.name;
    EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 0) << c.name << ": the file offset moved";
  }
}

}  // namespace
