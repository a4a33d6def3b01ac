// The --version answer of the tools beside the filter.
#pragma once

namespace tools {

// Prints "TOOL VERSION" (the project version, "faxbook 1.7.1") and a newline on standard output;
// returns kExitOk, or kExitFailure with a message on standard error when standard output cannot be
// written.
int PrintVersion(const char* tool);

}  // namespace tools
