// The tick clock: sixtieths of a second since one second before its first reading.
#pragma once

#include <cstdint>

// A wall-clock reading in seconds and microseconds since the epoch.
struct WallClockReading {
  int64_t seconds = 0;
  int64_t microseconds = 0;
};

// The function the tick clock reads the wall clock through; tests replace it.
using WallClockSource = WallClockReading (*)();
// Installs a clock source (nullptr restores gettimeofday) and returns the previous one.
WallClockSource SetTickClockSource(WallClockSource source);
// Forgets the base second, so the next XTickCount starts a new base (tests only).
void ResetTickClockForTesting();

// Ticks of 1/60 s since the base second, which the first call sets to its second minus 1;
// computed in unsigned 32-bit arithmetic, wrapping after about 828 days.
uint32_t XTickCount();
