// The exit statuses that every tool beside the filter ends with.
#pragma once

namespace tools {

inline constexpr int kExitOk = 0;       // done
inline constexpr int kExitFailure = 1;  // something is wrong: input, files, scheduler, lock
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

}  // namespace tools
