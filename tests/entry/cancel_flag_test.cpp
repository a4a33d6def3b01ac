// Tests of the SIGTERM handler: a real signal sets the process-wide cancel flag.
#include "entry/cancel_flag.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace entry {

namespace {

TEST(CancelFlagTest, SigtermSetsTheFlag) {
  g_CancelFlag = 0;
  struct sigaction handler {
  }, previous{};
  handler.sa_handler = handlerCancelJob;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &handler, &previous), 0);

  EXPECT_EQ(g_CancelFlag, 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(g_CancelFlag, 1);
  // A second signal leaves it set.
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(g_CancelFlag, 1);

  sigaction(SIGTERM, &previous, nullptr);
  g_CancelFlag = 0;
}

}  // namespace

}  // namespace entry
