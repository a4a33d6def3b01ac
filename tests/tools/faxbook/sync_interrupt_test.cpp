// Tests of faxbook sync's answer to the interrupt key, with real SIGINTs raised in the process.
#include "faxbook/sync_interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

namespace {

using faxbook::InterruptCount;

// Puts the default action back, so that a test's handler does not outlive it.
class SyncInterruptTest : public ::testing::Test {
 protected:
  void TearDown() override { signal(SIGINT, SIG_DFL); }
};

// Before the submission, outside a stretch: the process ends at once with the message and 130.
TEST_F(SyncInterruptTest, BeforeTheSubmissionTheProcessStopsAtOnce) {
  EXPECT_EXIT(
      {
        faxbook::InstallSyncInterrupt();
        raise(SIGINT);
        std::_Exit(0);  // not reached when the handler ends the process
      },
      ::testing::ExitedWithCode(faxbook::kExitInterrupted),
      "^faxbook: interrupted before the sync job was submitted; nothing was sent to the queue\n$");
}

// Inside a stretch the interrupt waits: it is counted and reported at its end, and after the end
// an interrupt stops the process again.
TEST_F(SyncInterruptTest, InsideAStretchTheInterruptWaitsForItsEnd) {
  faxbook::InstallSyncInterrupt();
  faxbook::BeginUninterruptible();
  raise(SIGINT);
  EXPECT_EQ(InterruptCount(), 1);
  EXPECT_TRUE(faxbook::EndUninterruptible());
  faxbook::BeginUninterruptible();
  EXPECT_FALSE(faxbook::EndUninterruptible()) << "a new stretch starts without the old interrupt";
  EXPECT_EXIT(
      {
        raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(faxbook::kExitInterrupted), "interrupted before the sync job was submitted");
}

// After the submission interrupts are only counted, one from the submission's stretch included.
TEST_F(SyncInterruptTest, AfterTheSubmissionInterruptsAreCounted) {
  faxbook::InstallSyncInterrupt();
  faxbook::BeginUninterruptible();
  raise(SIGINT);
  faxbook::AfterSubmit();
  EXPECT_EQ(InterruptCount(), 1);
  raise(SIGINT);
  raise(SIGINT);
  EXPECT_EQ(InterruptCount(), 3);
}

}  // namespace
