// The password of a CardDAV pull: from a private file, the FAXBOOK_PASSWORD variable or the terminal
// with echo off; never from the command line, and never shown.
#pragma once

#include <optional>
#include <string>

namespace faxbook {

// Where the password may come from, first given first taken.
struct PasswordSources {
  std::optional<std::string> file;      // --password-file: a path, or "-" for standard input
  std::optional<std::string> variable;  // the value of FAXBOOK_PASSWORD when it is set
  std::string prompt;                   // what the terminal prompt says
  std::string terminal = "/dev/tty";    // the terminal to ask on
};

// Longest password read.
inline constexpr size_t kMaxPasswordLength = 4096;

// The password: the first line of the file (a regular file must not be readable or writable by
// group or others), else the variable, else the line typed at the terminal after the prompt,
// with echo off and the terminal's mode restored afterwards (also when a signal ends the process
// meanwhile). nullopt with a reason in *error when the file is unsafe, unreadable, empty or
// longer than kMaxPasswordLength, the variable is empty, or there is no terminal to ask on.
std::optional<std::string> ReadPassword(const PasswordSources& sources, std::string* error);

}  // namespace faxbook
