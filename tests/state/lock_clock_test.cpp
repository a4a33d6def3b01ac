// The lock's bounded wait against a time of day that is stepped back while it waits. This test
// binary's own definitions of the wall-clock calls and of usleep stand in for the C library's (the
// executable's symbols come first); they pass everything through until a test switches the step on.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "state/command_filter_lock.h"
#include "state_fixture.h"

namespace state {

namespace {

// Seconds the time of day goes back after its first reading; 0 leaves the clocks alone.
std::atomic<int> g_step_back_seconds{0};
std::atomic<bool> g_wall_clock_read{false};
// usleep calls while the step is on.
std::atomic<int> g_sleeps{0};

// The time of day, stepped back once it has been read (while a step is on).
timespec WallClock() {
  timespec now{};
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
  const int step = g_step_back_seconds.load();
  if (step != 0 && g_wall_clock_read.exchange(true)) now.tv_sec -= step;
  return now;
}

}  // namespace

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict /*tz*/) noexcept {
  const timespec now = WallClock();
  *tv = timeval{now.tv_sec, now.tv_nsec / 1000};
  return 0;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
  if (clock == CLOCK_REALTIME) {
    *ts = WallClock();
    return 0;
  }
  return static_cast<int>(syscall(SYS_clock_gettime, clock, ts));
}

extern "C" int usleep(useconds_t microseconds) {
  if (g_step_back_seconds.load() != 0) ++g_sleeps;
  const timespec span{static_cast<time_t>(microseconds / 1000000),
                      static_cast<long>(microseconds % 1000000) * 1000};
  return nanosleep(&span, nullptr);
}

namespace {

using state_test::LockHolder;
using state_test::RunInChild;
using state_test::StateFiles;

// With the time of day stepped back 40 s during a 1 s wait, the wait still ends after about 1 s of
// the monotonic clock: each sleep lasts at least 100 ms, so at most 11 of them.
TEST(CommandFilterLockClock, WaitIsMeasuredOnTheMonotonicClock) {
  StateFiles f;
  LockHolder holder(f.lock(), -1);
  const std::string lock = f.lock();
  const int status = RunInChild(
      [&lock] {
        g_step_back_seconds = 40;
        const int32_t handle = CommandFilterTryLock(1, lock);
        const int cause = errno;
        const int sleeps = g_sleeps.load();
        if (handle >= 0) return 1;
        if (cause != EWOULDBLOCK) return 2;
        return sleeps >= 1 && sleeps <= 11 ? 0 : 3;
      },
      30);
  EXPECT_EQ(status, 0) << "1: lock taken; 2: another cause; 3: too many tries; -1: the wait went on";
}

}  // namespace

}  // namespace state
