// Laying out the build's staged root from a test, as the stage target does.
#pragma once

namespace testing_support {

// Runs cmake/Stage.cmake for the build's FILTER_ROOT: the bundle with its lock file and the cache
// directory (with the sharing model's owner, group and mode when run as root). True when it
// succeeded; false when it failed, or when the build has no FILTER_ROOT and so nothing to stage.
bool StageBuildRoot();

}  // namespace testing_support
