// The data file rewritten by the companion while the filter reads it: in place (truncated and
// written again, so a read may see a mix of two versions) or replaced by a rename (so a read sees
// one whole version). Every run must end normally with well-formed messages; a committed set is
// consistent in itself, and after a rename it carries one of the versions exactly. Beside that,
// data files that are not what they seem: a planted link and a sparse file too large to send.
#include <fcntl.h>
#include <sys/stat.h>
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

// A link planted in the cache directory in place of the data file, to a private file with a passing
// header: nothing of that file reaches the messages, and the run ends as for a missing data file.
TEST_F(DataFileRace, PlantedLinkIsNotPublished) {
  const std::string secret_book = DataFile(80, 3000, 7);
  const std::string state = StateXml();
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    Prepare(state, secret_book);
    // The private file lies beside the data file (a hard link needs the same file system).
    const std::string secret = DataPath() + ".private";
    unlink(secret.c_str());
    ASSERT_EQ(rename(DataPath().c_str(), secret.c_str()), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(hard ? link(secret.c_str(), DataPath().c_str()) : symlink(secret.c_str(), DataPath().c_str()),
              0);

    const FilterProcess::End end = Start()->Wait();
    const Messages messages = ParseMessages(end.err);
    ExpectCleanEnd(end, messages, "planted link");
    EXPECT_FALSE(messages.committed);
    EXPECT_EQ(messages.header_lines, 0) << end.err.substr(0, 2000);
    EXPECT_TRUE(messages.data.empty()) << "data lines of the private file went out";
    unlink(DataPath().c_str());
    const FilterProcess::End missing = Start()->Wait();
    EXPECT_EQ(end.err, missing.err) << "not the output of a run without a data file";
    unlink(secret.c_str());
    const StateCheck check = State(state, "yes");
    EXPECT_TRUE(check.ok) << check.report;
  }
}

// A sparse data file of 1.6 GB (a few KiB on disk) at LineSize 259 needs more data lines than a
// set can name: it is refused by its size, with the output of any other refused data file.
TEST_F(DataFileRace, SparseBookIsRefusedLikeAnyRefusedBook) {
  const std::string state = StateXml();
  std::string bad_line_size = DataFile(80, 3000);
  bad_line_size[11] = 0;  // LineSize 0x00000000 refuses the file
  Prepare(state, bad_line_size);
  const FilterProcess::End refused = Start()->Wait();
  ExpectCleanEnd(refused, ParseMessages(refused.err), "refused LineSize");
  EXPECT_FALSE(ParseMessages(refused.err).committed);

  Prepare(state, DataFile(259, 1));
  ASSERT_EQ(truncate(DataPath().c_str(), off_t{256} + 1600000000), 0);
  const FilterProcess::End sparse = Start()->Wait();
  const Messages messages = ParseMessages(sparse.err);
  ExpectCleanEnd(sparse, messages, "sparse book");
  EXPECT_FALSE(messages.committed);
  EXPECT_EQ(sparse.err, refused.err);
  const StateCheck check = State(state, "yes");
  EXPECT_TRUE(check.ok) << check.report;
}

}  // namespace
}  // namespace robustness
