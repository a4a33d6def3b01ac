// The command line of one faxbook command: the tools' shared parser with faxbook's usage messages.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/command_line.h"

namespace faxbook {

using tools::OptionSpec;
using tools::ParsedArguments;

// Parses the arguments of command: prints usage on --help (*exit_status 0) and a usage error when
// the options are wrong or the number of positional arguments is not positional_count
// (*exit_status 2); nullopt in both cases.
std::optional<ParsedArguments> ParseCommandLine(const std::string& command, const char* usage,
                                                std::span<const std::string> args,
                                                std::span<const OptionSpec> known, size_t positional_count,
                                                int* exit_status);

// The --lock-wait SECONDS option (0 .. 3600, default 10); nullopt after a usage error (*exit_status 2).
std::optional<int> LockWaitOption(const std::string& command, const ParsedArguments& parsed,
                                  int* exit_status);

// The description of --lock-wait, for commands that touch the state file.
inline constexpr OptionSpec kLockWaitOption{"--lock-wait", true};

}  // namespace faxbook
