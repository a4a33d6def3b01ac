// The data file rewritten by the companion while the filter reads it: in place (truncated and
// written again, so a read may see a mix of two versions) or replaced by a rename (so a read sees
// one whole version). Every run must end normally with well-formed messages; a committed set is
// consistent in itself, and after a rename it carries one of the versions exactly.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "robustness/robustness_harness.h"

namespace robustness {
namespace {

class DataFileRace : public RobustnessTest {};

TEST_F(DataFileRace, RewrittenWhileTheFilterReadsIt) {
  const std::string versions[2] = {DataFile(80, 300000, 1), DataFile(259, 1500, 2)};
  const std::string state = StateXml();
  for (const bool by_rename : {false, true}) {
    SCOPED_TRACE(by_rename ? "replaced by a rename" : "rewritten in place");
    Prepare(state, versions[0]);
    std::atomic<bool> stop{false};
    std::thread companion([&] {
      const std::string staging = DataPath() + ".new";
      for (int turn = 1; !stop; ++turn) {
        const std::string& bytes = versions[turn % 2];
        const std::string& target = by_rename ? staging : DataPath();
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Written in pieces, so a reader can meet the file half written.
        for (size_t at = 0; fd >= 0 && at < bytes.size(); at += 8192) {
          if (write(fd, bytes.data() + at, std::min<size_t>(8192, bytes.size() - at)) < 0) break;
        }
        if (fd >= 0) close(fd);
        if (by_rename) rename(staging.c_str(), DataPath().c_str());
      }
    });
    int committed = 0;
    for (int run = 0; run < 15; ++run) {
      std::unique_ptr<FilterProcess> filter = Start();
      const FilterProcess::End end = filter->Wait();
      const Messages messages = ParseMessages(end.err);
      ExpectCleanEnd(end, messages, "run " + std::to_string(run));
      if (!messages.committed) continue;
      ++committed;
      const std::optional<std::string> payload = CarriedPayload(messages);
      ASSERT_TRUE(payload.has_value()) << "a committed set that does not add up";
      if (by_rename) {
        EXPECT_TRUE(*payload == PayloadOf(versions[0]) || *payload == PayloadOf(versions[1]))
            << "a payload of neither version (" << payload->size() << " bytes)";
      }
    }
    stop = true;
    companion.join();
    unlink((DataPath() + ".new").c_str());
    if (by_rename) {
      EXPECT_GT(committed, 0) << "no run saw a whole data file";
    }
    const StateCheck check = State(state, "yes");
    EXPECT_TRUE(check.ok) << check.report;
  }
}

}  // namespace
}  // namespace robustness
