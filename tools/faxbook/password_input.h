// The password of a CardDAV pull: from a private file, the FAXBOOK_PASSWORD variable or the terminal
// with echo off; never from the command line, and never shown.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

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
// meanwhile). The Error, worded by PasswordErrorText, when the file cannot be opened, examined or
// read (the call's errno), is a directory (kNotRegularFile), is readable or writable by others
// (kNotPrivate, its mode in the detail), holds a line longer than kMaxPasswordLength
// (kOutOfRange), the password is empty (kMalformed), or there is no terminal to ask on (step
// "open", with ENOTTY for a file that is not one) or its echo cannot be turned off.
platform::Result<std::string> ReadPassword(const PasswordSources& sources);

// The user's sentence for an Error of ReadPassword from sources: Describe's, naming the password
// file, standard input, FAXBOOK_PASSWORD or the terminal; for a file that others may read, how to
// make it private; for no terminal, the other two ways to give the password; for a terminal whose
// echo stays on, that the password is not asked for.
std::string PasswordErrorText(const PasswordSources& sources, const platform::Error& error);

}  // namespace faxbook
