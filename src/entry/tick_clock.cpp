// The tick clock: sixtieths of a second counted from one second before its first reading.
#include "entry/tick_clock.h"

#include <sys/time.h>

#include "entry/tick_clock_testing.h"

namespace entry {

namespace {

// The base second; 0 until the first XTickCount call sets it.
int64_t gPrivateTickCountBaseSec = 0;

// Reads the wall clock with gettimeofday (its result is not checked: it cannot fail here).
WallClockReading ReadTimeOfDay() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_usec)};
}

// The clock the tick count reads.
WallClockSource gPrivateClockSource = &ReadTimeOfDay;

}  // namespace

WallClockSource SetTickClockSource(WallClockSource source) {
  WallClockSource previous = gPrivateClockSource;
  gPrivateClockSource = source != nullptr ? source : &ReadTimeOfDay;
  return previous;
}

void ResetTickClockForTesting() { gPrivateTickCountBaseSec = 0; }

// The seconds are cut to their low 32 bits before the subtraction, so the count wraps as a 32-bit
// counter does; microseconds * 3 / 50000 are the sixtieths of the current second.
uint32_t XTickCount() {
  WallClockReading now = gPrivateClockSource();
  if (gPrivateTickCountBaseSec == 0) gPrivateTickCountBaseSec = now.seconds - 1;
  auto seconds = static_cast<uint32_t>(now.seconds);
  auto base = static_cast<uint32_t>(gPrivateTickCountBaseSec);
  auto fraction = static_cast<uint32_t>(now.microseconds) * 3u / 50000u;
  return (seconds - base) * 60u + fraction;
}

}  // namespace entry
