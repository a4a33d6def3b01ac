// python3 as the tests' independent oracle: the one interpreter they run, and a way to run a script.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// The python3 every test runs (its plistlib is the independent reader and writer of property lists).
inline constexpr char kPython[] = "/usr/bin/python3";

// Runs python3 -c script with args (sys.argv[1:]) and waits for it.
ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args = {},
                        const ProcessOptions& options = {});

// The property-list oracle, tests/support/plist_oracle.py: plistlib's reading and writing of
// property lists, and the owned keys of a queue's entry in the state file (its docstring lists the
// subcommands).
inline constexpr char kPlistOracle[] = TEST_SOURCE_DIR "/tests/support/plist_oracle.py";

// Runs the oracle with subcommand and args and waits for it.
ProcessResult RunPlistOracle(const std::string& subcommand, const std::vector<std::string>& args = {},
                             const ProcessOptions& options = {});

}  // namespace testing_support
