// SIGTERM at many points of a sync: while the filter waits for the lock at its registration, at
// the stale-line read and at progress saves of both line passes, and at a sweep of moments of a
// running sync. Whatever the point, the filter ends with status 0, well-formed messages and no
// commit lines after the cancel, and its final save marks the end in a whole state file.
#include <signal.h>

#include <string>

#include "robustness/robustness_harness.h"

namespace robustness {
namespace {

class CancelPoints : public RobustnessTest {
 protected:
  // Waits for the end, checks it and the state file, and returns the messages.
  Messages EndCancelled(FilterProcess& filter, const std::string& state, const std::string& what) {
    const FilterProcess::End end = filter.Wait();
    const Messages messages = ParseMessages(end.err);
    ExpectCleanEnd(end, messages, what);
    EXPECT_FALSE(messages.committed) << what;
    EXPECT_EQ(messages.keywords.count("LineCount"), 0u) << what << ": commit lines after the cancel";
    StateCheck check = State(state, "yes");
    EXPECT_TRUE(check.ok) << what << ": " << check.report;
    last_owned_ = check.owned;
    return messages;
  }
  std::map<std::string, std::string> last_owned_;
};

// SIGTERM while the filter waits for the lock of an operation before the line passes: the wait
// goes on, and the first check of the passes ends the job after the header.
TEST_F(CancelPoints, DuringTheLockWaitsBeforeTheLines) {
  const std::string state = StateXml();
  for (const bool at_registration : {true, false}) {
    const char* what = at_registration ? "registration" : "stale-line read";
    SCOPED_TRACE(what);
    Prepare(state, DataFile(80, 3000));
    std::optional<HeldLock> lock;
    if (at_registration) lock.emplace(LockPath());
    std::unique_ptr<FilterProcess> filter = Start(SmallPipe(/*prefilled=*/!at_registration));
    if (!at_registration) {
      ASSERT_TRUE(filter->WaitBlockedWriting());  // the status line, after the registration
      lock.emplace(LockPath());
      filter->StartDraining();
    }
    ASSERT_TRUE(filter->WaitSleeping());
    filter->Signal(SIGTERM);
    lock.reset();
    const Messages messages = EndCancelled(*filter, state, what);
    EXPECT_EQ(messages.header_lines, 10);
    EXPECT_TRUE(messages.data.empty()) << "data lines after SIGTERM";
    EXPECT_EQ(last_owned_["LineIndex"], "0");
    EXPECT_EQ(last_owned_["RatioCount"], "0");
  }
}

// SIGTERM while a progress save waits for the lock, in the data-line pass and in the stale-line
// pass: the save completes, and no further line follows its RaioCount line.
TEST_F(CancelPoints, DuringAProgressSave) {
  std::string stale =
      "\t\t\t<key>ABSetNumber</key><integer>0</integer><key>LineMaxCount</key><integer>3000</integer>"
      "\n\t\t\t<key>DeleteLineInfo</key><array>";
  for (int i = 0; i < 3000; ++i) stale += "<integer>" + std::to_string(i) + "</integer>";
  stale += "</array>\n";
  struct Case {
    const char* what;
    std::string state;
    std::string data;
  };
  const Case cases[] = {{"data-line pass", StateXml(), DataFile(80, 150000)},
                        {"stale-line pass", StateXml(stale), DataFile(80, 100)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.state, c.data);
    HoldOldLines(0, 3000);  // the stale list's lines, held by the set being overwritten
    std::unique_ptr<FilterProcess> filter = Start(SmallPipe());
    ASSERT_TRUE(filter->WaitBlockedWriting());
    HeldLock lock(LockPath());
    // A second passes, so that the data-line pass makes its next save (the stale-line pass saves
    // every 50 blanked lines anyway).
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    filter->StartDraining();
    ASSERT_TRUE(filter->WaitSleeping());
    filter->Signal(SIGTERM);
    lock.Release();
    const Messages messages = EndCancelled(*filter, c.state, c.what);
    const std::string raio_prefix = "PPD: TK0ABRaioCount=";
    ASSERT_EQ(messages.last_line.rfind(raio_prefix, 0), 0u)
        << "a line after the save: " << messages.last_line;
    const int at = std::stoi(messages.last_line.substr(raio_prefix.size()));
    if (c.data.size() > 1000) {
      EXPECT_EQ(messages.data.size(), static_cast<size_t>(at)) << "data lines are 0 .. the RaioCount before";
      EXPECT_EQ(last_owned_["LineIndex"], std::to_string(at));
    } else {
      EXPECT_EQ(messages.blanked, static_cast<int>(messages.data.size()))
          << "data lines after a stale-line cancel";
      EXPECT_EQ(messages.blanked % 50, 0);
      EXPECT_EQ(last_owned_["LineIndex"], "0");
      EXPECT_EQ(last_owned_["RatioCount"], std::to_string(messages.blanked));
    }
  }
}

// SIGTERM at a sweep of moments (from when the filter catches it) of a sync that the test reads as it runs:
// either the set was committed whole before the signal was seen, or no commit line came at all.
TEST_F(CancelPoints, AtASweepOfMoments) {
  const std::string state = StateXml();
  const std::string data = DataFile(120, 400000);
  int committed = 0;
  for (int delay_us : {0, 200, 500, 1000, 2000, 4000, 8000, 15000, 30000, 60000, 120000, 250000, 500000}) {
    SCOPED_TRACE("SIGTERM after " + std::to_string(delay_us) + " us");
    Prepare(state, data);
    std::unique_ptr<FilterProcess> filter = Start();
    // Its standard error is drained only once the handler is seen: until then a full pipe holds
    // the filter, which could otherwise finish the whole sync while a loaded machine keeps this
    // test from looking.
    ASSERT_TRUE(filter->WaitCatchingSigterm());
    filter->StartDraining();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    filter->Signal(SIGTERM);
    const FilterProcess::End end = filter->Wait();
    const Messages messages = ParseMessages(end.err);
    ExpectCleanEnd(end, messages, "sweep");
    if (messages.committed) {
      ++committed;
      EXPECT_EQ(CarriedPayload(messages), PayloadOf(data));
    } else {
      EXPECT_EQ(messages.keywords.count("LineCount"), 0u) << "a partial commit";
    }
    StateCheck check = State(state, "yes");
    EXPECT_TRUE(check.ok) << check.report;
  }
  // Not every moment may fall after the commit, or the sweep tried nothing.
  EXPECT_LT(committed, 13);
}

}  // namespace
}  // namespace robustness
