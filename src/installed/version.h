// The version of the system, made once by the build from the project version.
#pragma once

#include "build_settings.h"

namespace installed {

// The project version, as the tools print it for --version ("1.7.1").
inline constexpr const char kProjectVersion[] = FILTER_PROJECT_VERSION;
// The number the filter prints for its version directive: the project version's three digits (171).
inline constexpr int kFilterVersionNumber = FILTER_VERSION_NUMBER;

}  // namespace installed
