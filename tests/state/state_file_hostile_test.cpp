// Tests of the state-file operations against hostile files: links, FIFOs, huge, deep or broken content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/plist/plist_reader.h"
#include "state/command_filter_info.h"
#include "state/state_file.h"
#include "state_fixture.h"

namespace state {

namespace {

using state_test::StateFiles;
using testing_support::ReadFile;
using testing_support::WriteFile;

// A state file that every operation would act on if it read it: a cancel request and an entry.
constexpr char kValidState[] =
    "{'Cancel': 'Cancel', 'QueueArray': [{'QueueName': 'fax1', 'ABSetNumber': 1, 'DeleteLineInfo': [1, 2]}]}";

// What a path looked like: its kind, size, mode, modification time and (when small) its bytes.
struct Snapshot {
  bool exists = false;
  mode_t mode = 0;
  off_t size = 0;
  timespec mtime{};
  nlink_t links = 0;
  std::string bytes;

  // Takes the snapshot of path without following a link.
  static Snapshot Of(const std::string& path) {
    Snapshot s;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.links = st.st_nlink;
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 22)) s.bytes = ReadFile(path);
    return s;
  }
  bool operator==(const Snapshot& o) const {
    return exists == o.exists && mode == o.mode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && links == o.links && bytes == o.bytes;
  }
};

// The three operations' results, as bits of a child's exit status: 1 registration succeeded,
// 2 the list read gave lines, 4 the progress save reported a cancel request.
int RunOperations(const StateFileLocation& where) {
  int bits = 0;
  int32_t set = 0, lineMax = 0;
  if (registerJobToCommandFilterInfo("fax1", "37", &set, &lineMax, where) == 0) bits |= 1;
  if (!loadDeleteLineInfoFromCommandFilterInfo("fax1", where).empty()) bits |= 2;
  if (saveRatioCountToCommandFilterInfo("fax1", 1, 2, true, where)) bits |= 4;
  return bits;
}

// A plist document holding kValidState's entry with an unknown key nested depth arrays deep.
std::string DeeplyNested(int depth) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Cancel</key>"
      "<string>Cancel</string><key>QueueArray</key><array><dict><key>QueueName</key><string>fax1</string>"
      "<key>DeleteLineInfo</key><array><integer>1</integer></array><key>Deep</key>";
  xml.reserve(xml.size() + static_cast<size_t>(depth) * 15 + 64);
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  xml += "</dict></array></dict></plist>\n";
  return xml;
}

struct HostileCase {
  const char* name;
  // Sets up the state path in files and returns the paths whose state must not change.
  std::function<std::vector<std::string>(const StateFiles&)> setup;
};

TEST(HostileStateFile, EveryOperationFailsAndNothingChanges) {
  const HostileCase cases[] = {
      {"symbolic link to a valid file",
       [](const StateFiles& f) {
         state_test::WritePlist(f.Path("target.plist"), kValidState);
         EXPECT_EQ(symlink(f.Path("target.plist").c_str(), f.state().c_str()), 0);
         return std::vector<std::string>{f.state(), f.Path("target.plist")};
       }},
      {"dangling symbolic link",
       [](const StateFiles& f) {
         EXPECT_EQ(symlink(f.Path("nowhere.plist").c_str(), f.state().c_str()), 0);
         return std::vector<std::string>{f.state(), f.Path("nowhere.plist")};
       }},
      {"hard link",
       [](const StateFiles& f) {
         state_test::WritePlist(f.Path("other.plist"), kValidState);
         EXPECT_EQ(link(f.Path("other.plist").c_str(), f.state().c_str()), 0);
         return std::vector<std::string>{f.state(), f.Path("other.plist")};
       }},
      {"FIFO",
       [](const StateFiles& f) {
         EXPECT_EQ(mkfifo(f.state().c_str(), 0666), 0);
         return std::vector<std::string>{f.state()};
       }},
      {"directory",
       [](const StateFiles& f) {
         EXPECT_EQ(mkdir(f.state().c_str(), 0777), 0);
         return std::vector<std::string>{f.state()};
       }},
      {"over the size cap",
       [](const StateFiles& f) {
         // A valid document that white space after its end makes one byte too large.
         state_test::WritePlist(f.state(), kValidState);
         std::string xml = ReadFile(f.state());
         xml.resize(platform::kMaxPlistFileSize + 1, '\n');
         WriteFile(f.state(), xml);
         return std::vector<std::string>{f.state()};
       }},
      {"nested far too deep",
       [](const StateFiles& f) {
         WriteFile(f.state(), DeeplyNested(100000));
         return std::vector<std::string>{f.state()};
       }},
      {"top level an array",
       [](const StateFiles& f) {
         state_test::WritePlist(f.state(), std::string("[") + kValidState + "]");
         return std::vector<std::string>{f.state()};
       }},
      {"top level a string",
       [](const StateFiles& f) {
         state_test::WritePlist(f.state(), "'Cancel'", "binary");
         return std::vector<std::string>{f.state()};
       }},
      {"empty file",
       [](const StateFiles& f) {
         WriteFile(f.state(), std::string());
         return std::vector<std::string>{f.state()};
       }},
      {"garbage",
       [](const StateFiles& f) {
         std::string junk;
         for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) & 0xff);
         WriteFile(f.state(), junk);
         return std::vector<std::string>{f.state()};
       }},
      {"truncated XML",
       [](const StateFiles& f) {
         state_test::WritePlist(f.state(), kValidState);
         std::string xml = ReadFile(f.state());
         WriteFile(f.state(), xml.substr(0, xml.size() - 20));
         return std::vector<std::string>{f.state()};
       }},
      {"broken binary",
       [](const StateFiles& f) {
         state_test::WritePlist(f.state(), kValidState, "binary");
         std::string bin = ReadFile(f.state());
         bin[bin.size() - 3] = '\x7f';  // the offset table's place
         WriteFile(f.state(), bin);
         return std::vector<std::string>{f.state()};
       }},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    StateFiles files;
    std::vector<std::string> watched = c.setup(files);
    std::vector<Snapshot> before;
    for (const std::string& path : watched) before.push_back(Snapshot::Of(path));

    // In a child, so that an operation that hangs fails the case instead of stopping the suite.
    int bits = state_test::RunInChild([&files] { return RunOperations(files.where()); }, 30);
    EXPECT_EQ(bits, 0) << "1: registered, 2: lines read, 4: cancel seen; -1: hung or crashed";
    for (size_t i = 0; i < watched.size(); ++i) {
      EXPECT_TRUE(Snapshot::Of(watched[i]) == before[i]) << watched[i] << " changed";
    }
  }
}

TEST(HostileStateFile, ValueThatXmlCannotHoldLeavesTheFileAsItWas) {
  // Binary property lists can hold control characters and NUL that XML 1.0 cannot.
  for (const char* value : {"'bell\\x07'", "'nul\\x00inside'"}) {
    SCOPED_TRACE(value);
    StateFiles files;
    state_test::WritePlist(
        files.state(),
        std::string("{'Cancel': 'Cancel', 'Unknown': ") + value + ", 'QueueArray': [{'QueueName': 'fax1'}]}",
        "binary");
    chmod(files.state().c_str(), 0600);
    Snapshot before = Snapshot::Of(files.state());
    int32_t set = 0, lineMax = 0;
    // A failed write does not change the results.
    EXPECT_EQ(registerJobToCommandFilterInfo("fax1", "37", &set, &lineMax, files.where()), 0);
    EXPECT_TRUE(saveRatioCountToCommandFilterInfo("fax1", 1, 2, true, files.where()));
    EXPECT_TRUE(Snapshot::Of(files.state()) == before) << "the file must not be truncated or changed";
  }
}

TEST(StateFile, OpensOnlyAnExistingRegularFileAndReadsThroughItsDescriptor) {
  StateFiles files;
  EXPECT_FALSE(StateFile::Open(files.state()).has_value()) << "a missing file must not be created";
  EXPECT_FALSE(state_test::Exists(files.state()));

  state_test::WritePlist(files.state(), "{'a': 1}", "binary");
  platform::Result<StateFile> file = StateFile::Open(files.state());
  ASSERT_TRUE(file.has_value());
  // The open file stays the one that was checked even when the path is replaced afterwards.
  ASSERT_EQ(rename(files.state().c_str(), files.Path("moved.plist").c_str()), 0);
  state_test::WritePlist(files.state(), "{'b': 2}");
  platform::Result<platform::Dictionary> read = file->ReadDictionary();
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->Find("a"), nullptr);

  platform::Dictionary written;
  written.Set("c", platform::Value("three"));
  EXPECT_TRUE(file->WriteDictionary(written));
  EXPECT_TRUE(state_test::PlistHolds(files.Path("moved.plist"), "d == {'c': 'three'}"));
  EXPECT_TRUE(state_test::PlistHolds(files.state(), "d == {'b': 2}"));
  EXPECT_EQ(state_test::ModeBits(files.Path("moved.plist")), 0666);

  // A shorter rewrite leaves no tail of the longer content behind.
  platform::Dictionary shorter;
  EXPECT_TRUE(file->WriteDictionary(shorter));
  EXPECT_TRUE(state_test::PlistHolds(files.Path("moved.plist"), "d == {}"));
}

}  // namespace

}  // namespace state
