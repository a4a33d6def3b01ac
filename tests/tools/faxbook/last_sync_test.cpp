// Tests of 'faxbook status' words for a queue's last sync, from the entry's keys.
#include "faxbook/last_sync.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using faxbook::DescribeLastSync;
using faxbook::LastSyncReport;
using platform::Dictionary;
using platform::Integer;
using platform::Value;

// An entry of the given keys; integers for the ones the companion and the filter store as
// integers, strings for the filter's counts, as they are in the state file.
Dictionary Entry(std::optional<int> job, std::optional<int> pid, std::optional<std::string> line_index,
                 std::optional<std::string> ratio_count, bool last_reply, std::optional<int> sync_job,
                 std::optional<int> sync_lines) {
  Dictionary entry;
  entry.Set("QueueName", Value(std::string("fax")));
  if (job) entry.Set("JobID", Value(Integer{*job}));
  if (pid) entry.Set("pid", Value(Integer{*pid}));
  if (line_index) entry.Set("LineIndex", Value(*line_index));
  if (ratio_count) entry.Set("RatioCount", Value(*ratio_count));
  if (last_reply) entry.Set("LastReply", Value(std::string("LastReply")));
  if (sync_job) entry.Set("SyncJobID", Value(Integer{*sync_job}));
  if (sync_lines) entry.Set("SyncDataLines", Value(Integer{*sync_lines}));
  return entry;
}

TEST(LastSyncTest, EachStateOfTheLastJobInWords) {
  struct Case {
    const char* name;
    Dictionary entry;
    std::optional<bool> filter_runs;  // what the process check says of pid 4242
    std::string job;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"no job yet", Entry({}, {}, {}, {}, false, {}, {}), false,
       "none has run yet (the filter has recorded no job for this queue)", ""},
      {"ended with every line", Entry(12, 4242, "4800", "4812", true, 12, 4800), false,
       "job 12 ended after writing every data line", "4,800 of 4,800 data lines, 12 old lines blanked"},
      {"ended early", Entry(12, 4242, "120", "120", true, 12, 4800), false,
       "job 12 ended early, cancelled or failed; the PPD keeps its last whole address book",
       "120 of 4,800 data lines"},
      {"ended before any line", Entry(12, 4242, "0", "0", true, 12, 4800), false,
       "job 12 ended before it wrote a line (a cancel request stood, or the data file or the PPD could not "
       "be "
       "used); the PPD keeps its last whole address book",
       "0 of 4,800 data lines"},
      {"ended, submitted by someone else: no total", Entry(13, 4242, "51", "51", true, 12, 4800), false,
       "job 13 ended", "51 data lines"},
      {"running", Entry(12, 4242, "2160", "2160", false, 12, 4800), true,
       "job 12 is running (filter process 4242)", "2,160 of 4,800 data lines"},
      {"stopped without its end mark", Entry(12, 4242, "2160", "2160", false, 12, 4800), false,
       "job 12 stopped without its end mark (the filter was killed, or the scheduler stopped it); the PPD "
       "keeps its last whole address book",
       "2,160 of 4,800 data lines"},
      {"sent, not taken up", Entry(11, 4242, {}, {}, false, 12, 4800), false,
       "job 12 was sent but the filter has not taken it up: it waits in the queue, or it ended before the "
       "filter started (cancelled, or the filter could not take the state file's lock)",
       ""},
      {"the first sync sent, not taken up", Entry({}, {}, {}, {}, false, 12, 4800), false,
       "job 12 was sent but the filter has not taken it up: it waits in the queue, or it ended before the "
       "filter started (cancelled, or the filter could not take the state file's lock)",
       ""},
      {"registered, no line yet, no filter", Entry(12, 4242, {}, {}, false, 12, 4800), false,
       "job 12 has no end mark and no filter at work: it ended before its first line (the filter was "
       "killed, or the scheduler stopped it)",
       ""},
      {"the process check cannot tell", Entry(12, 4242, "10", "10", false, 12, 4800), std::nullopt,
       "job 12 has no end mark yet; whether its filter still runs cannot be told", "10 of 4,800 data lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LastSyncReport report = DescribeLastSync(c.entry, [&](pid_t pid) {
      EXPECT_EQ(pid, 4242);
      return c.filter_runs;
    });
    EXPECT_EQ(report.job, c.job);
    EXPECT_EQ(report.lines, c.lines);
  }
}

// Keys of the wrong type count as absent; a LastReply of another value is no end mark.
TEST(LastSyncTest, WrongTypesCountAsAbsent) {
  Dictionary entry = Entry({}, {}, "7", "7", false, {}, {});
  entry.Set("JobID", Value(platform::Array{}));
  EXPECT_EQ(DescribeLastSync(entry, [](pid_t) { return std::optional<bool>(false); }).job,
            "none has run yet (the filter has recorded no job for this queue)");
  entry = Entry(5, {}, "7", "7", false, {}, {});
  entry.Set("LastReply", Value(std::string("lastreply")));
  EXPECT_EQ(DescribeLastSync(entry, [](pid_t) { return std::optional<bool>(true); }).job,
            "job 5 has no end mark yet; whether its filter still runs cannot be told")
      << "without a pid the process cannot be asked about";
}

// The process check: this test's own process is no filter, a process that has gone is none.
TEST(LastSyncTest, FilterProcessRunsReadsTheProcessName) {
  EXPECT_EQ(faxbook::FilterProcessRuns(getpid()), std::optional<bool>(false));
  EXPECT_EQ(faxbook::FilterProcessRuns(1), std::nullopt);
  EXPECT_EQ(faxbook::FilterProcessRuns(0x3FFFFFFF), std::optional<bool>(false));
}

}  // namespace
