// Tests of the tick clock with an injected wall clock, and of its first reading on the real one.
#include <gtest/gtest.h>

#include <cstdint>

#include "entry/tick_clock_testing.h"

namespace entry {

namespace {

// The reading that the injected clock returns.
WallClockReading gNow;

// The clock source under test: returns gNow.
WallClockReading InjectedClock() { return gNow; }

class TickClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetTickClockSource(&InjectedClock);
    ResetTickClockForTesting();
  }
  void TearDown() override {
    SetTickClockSource(previous_);
    ResetTickClockForTesting();
  }
  // Ticks at the given wall-clock time.
  static uint32_t TicksAt(int64_t seconds, int64_t microseconds) {
    gNow = {seconds, microseconds};
    return XTickCount();
  }
  WallClockSource previous_ = nullptr;
};

TEST_F(TickClockTest, FractionOfTheFirstSecond) {
  struct Case {
    int64_t microseconds;
    uint32_t fraction;
  };
  const Case cases[] = {{0, 0},       {16666, 0},   {16667, 1},  {500000, 30},
                        {983333, 58}, {983334, 59}, {999999, 59}};
  for (const Case& c : cases) {
    ResetTickClockForTesting();
    // The base lies one second before the first reading.
    EXPECT_EQ(TicksAt(1700000000, c.microseconds), 60u + c.fraction) << c.microseconds << " us";
  }
}

TEST_F(TickClockTest, CountsFromTheFirstReading) {
  EXPECT_EQ(TicksAt(1700000000, 500000), 90u);
  EXPECT_EQ(TicksAt(1700000002, 750000), 225u);
  // The base stays where the first reading put it.
  EXPECT_EQ(TicksAt(1700000000, 500000), 90u);
  EXPECT_EQ(TicksAt(1700003600, 0), 60u + 3600u * 60u);
}

TEST_F(TickClockTest, UsesTheLow32BitsOfTheSeconds) {
  // The base is 2^32 - 2; three seconds later the seconds' low 32 bits have wrapped to 1.
  EXPECT_EQ(TicksAt((int64_t{1} << 32) - 1, 0), 60u);
  EXPECT_EQ(TicksAt((int64_t{1} << 32) + 1, 0), 180u);
  // The count itself wraps modulo 2^32: 71582789 s after the base gives 4294967340 ticks.
  ResetTickClockForTesting();
  EXPECT_EQ(TicksAt(1000, 0), 60u);
  EXPECT_EQ(TicksAt(999 + 71582789, 0), static_cast<uint32_t>(uint64_t{71582789} * 60u));
}

TEST_F(TickClockTest, FirstRealReadingIsWithinItsSecondSecond) {
  SetTickClockSource(nullptr);
  ResetTickClockForTesting();
  uint32_t first = XTickCount();
  EXPECT_GE(first, 60u);
  EXPECT_LE(first, 119u);
}

}  // namespace

}  // namespace entry
