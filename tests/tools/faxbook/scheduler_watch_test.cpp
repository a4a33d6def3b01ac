// Tests of the scheduler watch: answers come from a thread, a question that hangs never stalls the
// caller, a cancel is asked once, and the end does not wait for a hung question.
#include "faxbook/scheduler_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using faxbook::JobPhase;
using faxbook::JobStatus;
using faxbook::SchedulerWatch;
using std::chrono::milliseconds;

// A gate a question waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_wake;
  bool opened = false;
  std::atomic<int> passed{0};
  void Open() {
    const std::lock_guard<std::mutex> hold(mutex);
    opened = true;
    opened_wake.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> hold(mutex);
    opened_wake.wait(hold, [&] { return opened; });
    ++passed;
  }
};

// Waits (bounded) until done() holds.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// While the scheduler does not answer, the caller gets "no answer yet" at once; the answer shows
// once it comes.
TEST(SchedulerWatchTest, AHangingQuestionNeverStallsTheCaller) {
  const auto gate = std::make_shared<Gate>();
  SchedulerWatch watch(
      [gate] {
        gate->Pass();
        return JobStatus{JobPhase::kCompleted, "job-completed-successfully"};
      },
      [] { return std::string(); }, milliseconds(10));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(watch.Latest().number, 0u);
    std::this_thread::sleep_for(milliseconds(5));
  }
  gate->Open();
  ASSERT_TRUE(WaitFor([&] { return watch.Latest().number > 0; }));
  EXPECT_EQ(watch.Latest().status.phase, JobPhase::kCompleted);
  EXPECT_EQ(watch.Latest().status.reasons, "job-completed-successfully");
}

// The cancel is asked once, before the next question, and its answer is kept.
TEST(SchedulerWatchTest, ACancelIsAskedOnceAndItsAnswerKept) {
  std::atomic<int> cancels{0};
  std::atomic<int> questions{0};
  SchedulerWatch watch(
      [&] {
        ++questions;
        return JobStatus{JobPhase::kWaiting, ""};
      },
      [&] {
        ++cancels;
        return std::string("not allowed");
      },
      milliseconds(60000));
  ASSERT_TRUE(WaitFor([&] { return watch.Latest().number == 1; }));
  EXPECT_FALSE(watch.CancelAnswer().has_value());
  watch.RequestCancel();
  watch.RequestCancel();
  ASSERT_TRUE(WaitFor([&] { return watch.CancelAnswer().has_value(); }));
  EXPECT_EQ(*watch.CancelAnswer(), "not allowed");
  ASSERT_TRUE(WaitFor([&] { return watch.Latest().number == 2; })) << "a question follows the cancel";
  watch.AskNow();
  ASSERT_TRUE(WaitFor([&] { return watch.Latest().number == 3; })) << "AskNow does not wait for the interval";
  EXPECT_EQ(cancels.load(), 1);
}

// The watch ends without waiting for a question that hangs: its thread is left to the process.
TEST(SchedulerWatchTest, TheEndDoesNotWaitForAHangingQuestion) {
  const auto gate = std::make_shared<Gate>();
  const auto started = std::chrono::steady_clock::now();
  {
    SchedulerWatch watch(
        [gate] {
          gate->Pass();
          return JobStatus{};
        },
        [] { return std::string(); }, milliseconds(10));
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  gate->Open();  // the thread left behind finishes its question and ends
  ASSERT_TRUE(WaitFor([&] { return gate->passed.load() == 1; }));
}

}  // namespace
