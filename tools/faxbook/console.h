// What the companion tool says to the user: error lines, exit statuses and text made safe for a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/exit_status.h"

namespace faxbook {

// Exit statuses of the tool: those of every tool, and one of faxbook's own.
using tools::kExitFailure;
using tools::kExitOk;
using tools::kExitUsage;
inline constexpr int kExitCancelled = 3;  // a sync ended by a cancel

// Prints "faxbook: message" on standard error; returns kExitFailure.
int Complain(const std::string& message);
// Prints "faxbook: message" and a hint to the command's help on standard error; returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);
// Prints "faxbook: warning: message" on standard error.
void Warn(const std::string& message);

// text as it may be shown on a terminal: valid UTF-8 is kept, control characters (C0, DEL, C1)
// become "?" and bytes that are not UTF-8 become U+FFFD, so nothing read from a file can move the
// cursor or send escape sequences.
std::string TerminalSafe(std::string_view text);

}  // namespace faxbook
