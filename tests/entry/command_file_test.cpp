// Tests of reading the first directive of a command file, on real files and standard input.
#include "entry/command_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace entry {

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Blank lines and lines starting with # are skipped, also when indented. The name then runs to the
// next blank, # or line end, and its spelling is not checked here.
TEST(ReadFirstDirectiveTest, NameOfTheFirstDirectiveLine) {
  struct Case {
    std::string content;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"SyncContacts\n", "SyncContacts"},
      {"#CUPS-COMMAND\nSyncContacts\n", "SyncContacts"},
      {"\n\n# a comment\n   \n\t# another\n  SyncContacts  \n", "SyncContacts"},
      {"SyncContacts now please\n", "SyncContacts"},
      {"SyncContacts# trailing comment\n", "SyncContacts"},
      {"DummyVersion_CommandFiler_Dummy\nSyncContacts\n", "DummyVersion_CommandFiler_Dummy"},
      {"SyncContacts", "SyncContacts"},
      {"syncContactsX\n", "syncContactsX"},
      {"", std::nullopt},
      {"\n\n   \n", std::nullopt},
      {"# only comments\n#SyncContacts\n", std::nullopt},
  };
  TempDir dir;
  std::string path = dir.Path("command");
  for (const Case& c : cases) {
    WriteFile(path, c.content);
    EXPECT_EQ(ReadFirstDirective(path.c_str()), c.expected) << "\"" << c.content << "\"";
  }
  // A file that cannot be opened gives the same result as one without a directive.
  EXPECT_EQ(ReadFirstDirective(dir.Path("missing").c_str()), std::nullopt);
}

// Only an upper limit is checked, so the exact length of the cut name stays open.
TEST(ReadFirstDirectiveTest, LongLinesStayWithinTheBuffer) {
  TempDir dir;
  std::string path = dir.Path("command");
  WriteFile(path, std::string(5000, 'S') + "\nSyncContacts\n");
  std::optional<std::string> directive = ReadFirstDirective(path.c_str());
  ASSERT_TRUE(directive.has_value());
  EXPECT_LE(directive->size(), 1022u);
  // Text from the next line would show up here, since "SyncContacts" holds other letters than S.
  EXPECT_EQ(directive->find_first_not_of('S'), std::string::npos);
}

// A null path selects descriptor 0, which the test points at a file for the one call.
TEST(ReadFirstDirectiveTest, ReadsStandardInputWithoutPath) {
  TempDir dir;
  std::string path = dir.Path("stdin");
  WriteFile(path, "# job\nDummyVersion_CommandFiler_Dummy extra\n");
  // This copy is the only way back to the original standard input once dup2 has replaced it.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  int file = open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  ASSERT_EQ(dup2(file, 0), 0);
  // Descriptor 0 keeps the file open.
  close(file);
  std::optional<std::string> directive = ReadFirstDirective(nullptr);
  // Restored before the check, so later tests in this process get their own standard input.
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(directive, "DummyVersion_CommandFiler_Dummy");
}

}  // namespace

}  // namespace entry
