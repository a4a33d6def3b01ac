// What the tests of the OS version probe reach besides its public functions: the component reader
// and the cache reset.
#pragma once

#include <string>

#include "entry/system_version.h"

namespace entry {

// One version component at *cursor: one or two digits followed by "." (skipped) or the end of
// the text (the cursor stays on the terminator). -1 when the cursor or text is missing, the
// first character is not a digit (cursor unchanged) or another character follows (cursor set to
// nullptr).
int convPP(const char** cursor);

// Forgets the cached answer and makes the next OSVersion read the file at path instead of the
// installed system version file; an empty path means the installed file again.
void ResetOSVersionForTesting(const std::string& path);

}  // namespace entry
