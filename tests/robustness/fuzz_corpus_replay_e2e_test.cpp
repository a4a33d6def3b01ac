// The data files of the sync job's fuzz corpus (fuzz/corpus/sync_job: seeds and kept regression
// inputs) run through the real filter binary: every one ends normally with well-formed messages,
// and a committed set carries the payload.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robustness/robustness_harness.h"

namespace robustness {
namespace {

class FuzzCorpusReplay : public RobustnessTest {};

TEST_F(FuzzCorpusReplay, SyncJobInputsThroughTheFilter) {
  const std::string folder = std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/sync_job";
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty()) << "no corpus in " << folder;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string input = testing_support::ReadFile(folder + "/" + name);
    if (input.size() < 3) continue;
    // Byte 0 holds the fuzz target's flags, bytes 1-2 the length of a strings table; the rest is
    // the data file.
    const size_t strings_size = std::min<size_t>(
        (static_cast<size_t>(static_cast<uint8_t>(input[1])) << 8) | static_cast<uint8_t>(input[2]),
        input.size() - 3);
    const std::string data = input.substr(3 + strings_size);
    Prepare(StateXml(), data);
    const FilterProcess::End end = Start()->Wait();
    const Messages messages = ParseMessages(end.err);
    ExpectCleanEnd(end, messages, name);
    if (messages.committed) {
      EXPECT_EQ(CarriedPayload(messages), PayloadOf(data));
    }
    StateCheck check = State(StateXml(), "yes");
    EXPECT_TRUE(check.ok) << check.report;
  }
}

}  // namespace
}  // namespace robustness
