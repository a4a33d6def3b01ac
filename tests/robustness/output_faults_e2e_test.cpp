// Standard error that does not take the filter's messages: closed from the start, or a pipe that
// its reader stops reading and then leaves, or while the filter is blocked on it, SIGTERM or
// SIGKILL. The filter must end normally (or by the SIGKILL), put its messages nowhere else, and
// leave a whole state file behind.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "robustness/robustness_harness.h"

namespace robustness {
namespace {

class OutputFaults : public RobustnessTest {};

// With descriptor 2 (and 0 and 1) closed, the files the filter opens take the low numbers; none
// of them may receive a message.
TEST_F(OutputFaults, ClosedStandardStreams) {
  const std::string state = StateXml();
  const std::string data = DataFile(80, 5000);
  struct Case {
    const char* what;
    bool close_stdin;
    bool close_stdout;
  };
  const Case cases[] = {{"standard error closed", false, false},
                        {"standard output and error closed", false, true},
                        {"all three closed", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(state, data);
    const std::string lock_before = ReadFileIfPresent(LockPath()).value_or("");
    ErrSetup setup;
    setup.closed = true;
    setup.close_stdin = c.close_stdin;
    setup.close_stdout = c.close_stdout;
    const FilterProcess::End end = Start(setup)->Wait();
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(end.term_signal, 0);
    StateCheck check = State(state, "yes");
    EXPECT_TRUE(check.ok) << check.report;
    // All lines were handed over, so the final save counts every data line.
    EXPECT_EQ(check.owned["LineIndex"], "105");
    EXPECT_EQ(ReadFileIfPresent(DataPath()), data);
    EXPECT_EQ(ReadFileIfPresent(LockPath()), lock_before);
    EXPECT_EQ(ReadFileIfPresent(CommandFile()), "#CUPS-COMMAND\nSyncContacts\n");
  }
}

// The reader stops reading, so the filter blocks on the full pipe in the middle of its data lines;
// then the reader goes away, or the filter gets SIGTERM (the reader reads on), or SIGKILL.
TEST_F(OutputFaults, BlockedOnAFullPipe) {
  const std::string state = StateXml();
  const std::string data = DataFile(200, 200000);
  enum class Then { kReaderGone, kSigterm, kSigkill };
  struct Case {
    const char* what;
    Then then;
  };
  const Case cases[] = {
      {"reader gone", Then::kReaderGone}, {"SIGTERM", Then::kSigterm}, {"SIGKILL", Then::kSigkill}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(state, data);
    std::unique_ptr<FilterProcess> filter = Start(SmallPipe());
    ASSERT_TRUE(filter->WaitBlockedWriting());
    switch (c.then) {
      case Then::kReaderGone:
        filter->CloseReader();
        break;
      case Then::kSigterm:
        filter->Signal(SIGTERM);
        filter->StartDraining();
        break;
      case Then::kSigkill:
        filter->Signal(SIGKILL);
        break;
    }
    const FilterProcess::End end = filter->Wait();
    StateCheck check = State(state, c.then == Then::kSigkill ? "any" : "yes");
    EXPECT_TRUE(check.ok) << check.report;
    if (c.then == Then::kSigkill) {
      EXPECT_EQ(end.term_signal, SIGKILL);
      continue;
    }
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(end.term_signal, 0);
    if (c.then == Then::kSigterm) {
      const Messages messages = ParseMessages(end.err);
      EXPECT_EQ(messages.problem, "") << end.err.substr(0, 2000);
      EXPECT_FALSE(messages.committed) << "committed after SIGTERM";
      EXPECT_EQ(messages.keywords.count("LineCount"), 0u) << "commit lines after SIGTERM";
      // At most the full pipe and one block (4096 bytes each) of 200-byte lines were out before it.
      EXPECT_LE(messages.data.size(), 8192u / 200 + 2) << "went on writing after SIGTERM";
    } else {
      // With the reader gone every line is dropped, but the job runs to its end.
      EXPECT_EQ(check.owned["LineIndex"], "1450");
    }
  }
}

}  // namespace
}  // namespace robustness
