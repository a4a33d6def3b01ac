// The commands of faxbook that talk to the scheduler or to servers (pull, register, sync, show,
// update) run in faxbook-net, the one program that loads libcups, libcurl and libldap, so that the
// other commands start without loading them.
#pragma once

#include <span>
#include <string>

namespace faxbook {

// Whether name is one of the commands faxbook-net runs.
bool IsNetCommand(const std::string& name);

// Replaces this process with faxbook-net (FILTER_FAXBOOK_NET_PROGRAM) run with args (the command's
// name first), its argv[0] "faxbook": the command's output and exit status are faxbook-net's.
// Returns only when the program cannot be run: kExitFailure, having said so on standard error.
int RunNetProgram(std::span<const std::string> args);

}  // namespace faxbook
