// The --version answer of the tools beside the filter.
#include "common/tool_version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/exit_status.h"
#include "installed/version.h"

namespace tools {

// Flushes at once, so a full or closed standard output is reported rather than lost at exit.
int PrintVersion(const char* tool) {
  if (std::printf("%s %s\n", tool, installed::kProjectVersion) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool, std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tools
