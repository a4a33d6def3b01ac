// The tick clock: sixtieths of a second since one second before its first reading.
#pragma once

#include <cstdint>

namespace entry {

// Ticks of 1/60 s since the base second, which the first call sets to its second minus 1;
// computed in unsigned 32-bit arithmetic, wrapping after about 828 days.
uint32_t XTickCount();

}  // namespace entry
