// What the tests of the tick clock reach besides XTickCount: the wall clock it reads and its base.
#pragma once

#include <cstdint>

#include "entry/tick_clock.h"

namespace entry {

// A wall-clock reading in seconds and microseconds since the epoch.
struct WallClockReading {
  int64_t seconds = 0;
  int64_t microseconds = 0;
};

// The function the tick clock reads the wall clock through.
using WallClockSource = WallClockReading (*)();
// Installs a clock source (nullptr restores gettimeofday) and returns the previous one.
WallClockSource SetTickClockSource(WallClockSource source);
// Forgets the base second, so the next XTickCount starts a new base.
void ResetTickClockForTesting();

}  // namespace entry
