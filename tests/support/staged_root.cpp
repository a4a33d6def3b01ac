// Laying out the build's staged root from a test: cmake in script mode on cmake/Stage.cmake.
#include "support/staged_root.h"

#include <string>

#include "installed/fixed_paths.h"
#include "support/process.h"

namespace testing_support {

bool StageBuildRoot() {
  if (installed::kFilterRoot[0] == '\0') return false;
  const std::string source_dir = TEST_SOURCE_DIR;
  const std::string binary_dir = TEST_BINARY_DIR;
  ProcessOptions options;
  options.timeout_seconds = 60;
  return RunProcess("/usr/bin/env",
                    {"cmake", std::string("-DFILTER_ROOT=") + installed::kFilterRoot,
                     "-DINFO_PLIST=" + binary_dir + "/bundle/Info.plist",
                     "-DRESOURCES_DIR=" + source_dir + "/resources", "-P", source_dir + "/cmake/Stage.cmake"},
                    options)
             .exit_status == 0;
}

}  // namespace testing_support
